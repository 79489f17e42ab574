// SPDX-License-Identifier: GPL-3.0-or-later
// What Qt's own announcement event (QAccessibleAnnouncementEvent, Qt 6.8)
// hands to the system, beside the program's announce(): one window with one
// field, and a key for each way of saying a text.
//
//   announcement_probe OWN_TEXT POLITE_TEXT ASSERTIVE_TEXT
//
//   F5  says OWN_TEXT through platform::announce(), as the program does;
//   F6  says POLITE_TEXT through a polite QAccessibleAnnouncementEvent;
//   F7  says ASSERTIVE_TEXT through an assertive one.
//
// Each event is posted for the window, as the program's announcements are.
// Each key prints one line on standard output: the key, the way, whether
// accessibility was active when it was posted and, for F5, what announce()
// gave. bench/announcement_probe.py drives it under Orca and under wine.
#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

#include "app/platform.h"

namespace {

void report(const char* key, const char* way, const QString& outcome) {
    std::printf("%s %s accessibility=%s%s%s\n", key, way, QAccessible::isActive() ? "on" : "off",
                outcome.isEmpty() ? "" : " ", qPrintable(outcome));
    std::fflush(stdout);  // read by the driver as it comes
}

void announceWithQt(QWidget& window, const QString& text,
                    QAccessible::AnnouncementPoliteness politeness) {
    QAccessibleAnnouncementEvent event(&window, text);
    event.setPoliteness(politeness);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList texts = application.arguments().mid(1);
    if (texts.size() != 3) {
        std::fprintf(stderr, "usage: announcement_probe OWN_TEXT POLITE_TEXT ASSERTIVE_TEXT\n");
        return 2;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Announcement probe"));
    auto* layout = new QVBoxLayout(&window);
    // Something to have the focus, as a field of the calculator has it when
    // a result is said.
    auto* field = new QLineEdit(QStringLiteral("2"), &window);
    field->setAccessibleName(QStringLiteral("Volume of saline"));
    layout->addWidget(field);

    const auto bind = [&window](Qt::Key key, auto say) {
        auto* shortcut = new QShortcut(QKeySequence(key), &window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &window, say);
    };
    bind(Qt::Key_F5, [&window, text = texts[0]] {
        const bool taken = platform::announce(window, text);
        report("F5", "own", taken ? QStringLiteral("announce=true") : QStringLiteral("announce=false"));
    });
    bind(Qt::Key_F6, [&window, text = texts[1]] {
        announceWithQt(window, text, QAccessible::AnnouncementPoliteness::Polite);
        report("F6", "qt-polite", {});
    });
    bind(Qt::Key_F7, [&window, text = texts[2]] {
        announceWithQt(window, text, QAccessible::AnnouncementPoliteness::Assertive);
        report("F7", "qt-assertive", {});
    });

    window.resize(320, 80);
    window.show();
    platform::prepareAnnouncements(window);
    report("shown", "-", {});
    return QApplication::exec();
}
