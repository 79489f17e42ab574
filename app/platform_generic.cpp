// SPDX-License-Identifier: GPL-3.0-or-later
// The system interface on Linux and other systems Qt covers by itself.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLocale>
#include <QWidget>

#include "app/platform.h"

namespace platform {

namespace {

// The object that carries announcements: a notification in a status bar,
// children of the window that are never on screen. Orca speaks a
// notification when it becomes showing, and one inside a status bar without
// the word "notification" before it. Qt 6.4's bridge sends name changes
// without their text, which Orca does not speak.
constexpr auto kStatusName = "ozone_status";
constexpr auto kNotificationName = "ozone_announcement";

QAccessibleInterface* announcementFactory(const QString&, QObject* object) {
    if (!object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (widget->objectName() == QLatin1String(kStatusName)) {
        return new QAccessibleWidget(widget, QAccessible::StatusBar);
    }
    if (widget->objectName() == QLatin1String(kNotificationName)) {
        return new QAccessibleWidget(widget, QAccessible::Notification);
    }
    return nullptr;
}

QWidget& notificationOf(QWidget& window) {
    const QString name = QString::fromLatin1(kNotificationName);
    if (auto* existing = window.findChild<QWidget*>(name)) {
        return *existing;
    }
    QAccessible::installFactory(&announcementFactory);
    auto* status = new QWidget(&window);
    status->setObjectName(QString::fromLatin1(kStatusName));
    status->hide();
    auto* notification = new QWidget(status);
    notification->setObjectName(name);
    return *notification;
}

}  // namespace

QString executablePath() { return QCoreApplication::applicationFilePath(); }

// Qt reads LC_ALL, LC_NUMERIC and LANG for the system locale.
QString decimalSeparator() { return QLocale::system().decimalPoint(); }

// These systems announce no change of the locale to a running program.
void watchRegionalSettings(QApplication&) {}

QString preferredFace() { return {}; }

// Qt 6.8's QAccessibleAnnouncementEvent, as bench/announcement_probe.py
// measured it with Orca 48: Qt's bridge sends object:announcement from the
// window, the politeness in its first detail (1 polite, 2 assertive). Orca
// reads no politeness and says the text alone, at once, as it says this
// notification, but without the word "notification" that Orca 48 puts
// before this one, and without keeping it in its list of notifications.
bool announce(QWidget& window, const QString& text) {
    if (!QAccessible::isActive()) {
        return false;
    }
    QWidget& notification = notificationOf(window);
    notification.setAccessibleName(text);
    QAccessibleEvent shown(&notification, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    return true;
}

// The notification object is made at the first announcement: hidden until
// then, it is nothing a screen reader sees.
void prepareAnnouncements(QWidget&) {}

// No start request reaches a program here; the window manager decides.
void showMainWindow(QWidget& window) { window.show(); }

}  // namespace platform
