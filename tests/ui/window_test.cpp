// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a user drives it: start state, typing on both pages, the error
// box, field limits, resizing, keyboard order, the title, and the separator.
#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

#include "app/application.h"
#include "app/error_box.h"
#include "app/handler_error.h"
#include "designed_layout.h"
#include "ui/Unit1.h"
#include "ui/link_label.h"
#include "ui/result_announcer.h"

// Stands in for the browser: records every address the program asks to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

class WindowTest : public QObject {
    Q_OBJECT

private:
    TForm1* form = nullptr;
    QStringList errors;
    QStringList heard;  // what screen readers were given to say
    int alerts = 0;     // times the system's alert sounded
    QWidget elsewhere;  // another program's window, to switch to

    template <class T>
    T* control(const char* name) {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }
    QLineEdit* edit(const char* name) { return control<QLineEdit>(name); }
    QLabel* label(const char* name) { return control<QLabel>(name); }

    // The controls by what they hold, on each page.
    enum Page { WithoutStopping = 0, AfterStopping = 1 };
    QTabWidget* pages() { return control<QTabWidget>("PageControl1"); }
    QLineEdit* concentrationField(int page) { return edit(page == 0 ? "Edit1" : "Edit4"); }
    QLineEdit* volumeField(int page) { return edit(page == 0 ? "Edit2" : "Edit3"); }
    QLabel* result(int page) { return label(page == 0 ? "Label7" : "Label18"); }
    QLabel* separatorHint(int page) { return label(page == 0 ? "Label10" : "Label17"); }
    QList<QLineEdit*> fields() {
        return {concentrationField(WithoutStopping), volumeField(WithoutStopping),
                concentrationField(AfterStopping), volumeField(AfterStopping)};
    }
    int scaled(int designedPixels) { return qRound(designedPixels * form->layoutScale()); }

    // Makes a window the active one, as the user's click would, through the
    // platform, and waits until it is.
    static bool activate(QWidget* window) {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }

    // Replaces a field's text by typing, as a user does.
    void retype(QLineEdit* field, const QString& text) {
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        for (QChar c : text) {
            // keyClicks knows only Latin-1 keys; others arrive as text alone.
            if (c.unicode() < 0x80) {
                QTest::keyClick(field, c.toLatin1());
            } else {
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
            }
        }
    }

private slots:
    void init() {
        errors.clear();
        heard.clear();
        Application::instance()->setErrorReporter([this](const QString& m) { errors << m; });
        Application::instance()->setAnnouncer([this](QWidget&, const QString& text) {
            heard << text;
            return true;
        });
        alerts = 0;
        Application::instance()->setAlert([this] { ++alerts; });
        Application::instance()->setLocaleSource([] { return QLocale(QLocale::English); });
        form = new TForm1;
        form->setDecimalSeparator(u'.');
        Application::instance()->setMainWindow(form);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    void cleanup() {
        delete form;
        elsewhere.hide();
    }

    void startsOnTheFirstPageWithNothingComputed() {
        QCOMPARE(pages()->currentIndex(), 0);
        for (QLineEdit* field : fields()) {
            QCOMPARE(field->text(), QStringLiteral("0"));
            QCOMPARE(field->maxLength(), 5);
        }
        QCOMPARE(result(WithoutStopping)->text(), QStringLiteral("0 mcg"));
        QCOMPARE(result(AfterStopping)->text(), QStringLiteral("0 mcg"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Calculator of Doze of Ozone"));
        QCOMPARE(form->pos(), designed::kWindowPosition);
        QVERIFY(errors.isEmpty());
    }

    void typingRecomputes_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("concentration");
        QTest::addColumn<QString>("volume");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first page") << 0 << QChar(u'.') << "1000"
                                    << "0.2"
                                    << "40 mcg";
        QTest::newRow("first page, comma") << 0 << QChar(u',') << "3"
                                           << "0,1"
                                           << "0,06 mcg";
        QTest::newRow("first page, long result") << 0 << QChar(u'.') << "99999"
                                                 << "99999"
                                                 << "1999960000.2 mcg";
        QTest::newRow("first page, E form") << 0 << QChar(u'.') << "9E307"
                                            << "9E307"
                                            << "1.62E615 mcg";
        QTest::newRow("second page") << 1 << QChar(u'.') << "1000"
                                     << "0.2"
                                     << "26.8 mcg";
        QTest::newRow("second page, comma") << 1 << QChar(u',') << "3"
                                            << "0,1"
                                            << "0,0402 mcg";
        // A separator outside ASCII (Arabic) is read and written as typed.
        QTest::newRow("arabic separator") << 0 << QChar(u'\u066B') << QStringLiteral("1\u066B5")
                                          << "2" << QStringLiteral("0\u066B6 mcg");
    }
    void typingRecomputes() {
        QFETCH(int, page);
        QFETCH(QChar, separator);
        QFETCH(QString, concentration);
        QFETCH(QString, volume);
        QFETCH(QString, expected);
        form->setDecimalSeparator(separator);
        pages()->setCurrentIndex(page);
        QLineEdit* c = concentrationField(page);
        QLineEdit* v = volumeField(page);
        QLabel* shown = result(page);
        QLabel* other = result(1 - page);
        retype(c, concentration);
        retype(v, volume);
        QCOMPARE(shown->text(), expected);
        QCOMPARE(other->text(), QStringLiteral("0 mcg"));  // the other page is untouched
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'|')));
        // The label grows to the right from where it stands.
        QCOMPARE(shown->x(), scaled(designed::kResultLeft));
        QCOMPARE(shown->width(), shown->sizeHint().width());
        // Deleting recomputes too: an empty volume counts as 0.
        v->selectAll();
        QTest::keyClick(v, Qt::Key_Delete);
        QCOMPARE(shown->text(), QStringLiteral("0 mcg"));
    }

    void aFailedKeystrokeLeavesTheLabel_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("letter") << "5" << QChar(u'x') << "'5x' is not a valid floating point value";
        QTest::newRow("lone minus")
            << "" << QChar(u'-') << "'-' is not a valid floating point value";
        QTest::newRow("overflow") << "2E30" << QChar(u'9') << "Floating point overflow";
        QTest::newRow("other separator")
            << "1" << QChar(u',') << "'1,' is not a valid floating point value";
    }
    void aFailedKeystrokeLeavesTheLabel() {
        QFETCH(QString, before);
        QFETCH(QChar, key);
        QFETCH(QString, message);
        retype(volumeField(WithoutStopping), QStringLiteral("2"));
        retype(concentrationField(WithoutStopping), before);
        const QString shown = result(WithoutStopping)->text();
        QVERIFY(errors.isEmpty());
        QTest::keyClick(concentrationField(WithoutStopping), key.toLatin1());
        QCOMPARE(errors, QStringList{message});
        QCOMPARE(result(WithoutStopping)->text(), shown);
        QCOMPARE(concentrationField(WithoutStopping)->text(), before + key);
        // Every change of the other field reports the same error again.
        QTest::keyClick(volumeField(WithoutStopping), '0');
        QCOMPARE(errors, (QStringList{message, message}));
        QCOMPARE(result(WithoutStopping)->text(), shown);
    }

    // A result that no longer follows from the fields keeps its text, but
    // looks and reads not current until the page calculates again.
    void aResultThatNoLongerFollowsIsMarkedNotCurrent_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("inVolume");  // the failing key goes to the volume field
        QTest::addColumn<QString>("before");  // that field's text before it
        QTest::addColumn<char>("key");
        for (int page : {WithoutStopping, AfterStopping}) {
            QTest::addRow("page %d, a letter", page + 1) << page << true << "0.1" << 'a';
            QTest::addRow("page %d, the other separator", page + 1) << page << false << "1000" << ',';
            QTest::addRow("page %d, overflow", page + 1) << page << false << "2E30" << '8';
        }
    }
    void aResultThatNoLongerFollowsIsMarkedNotCurrent() {
        QFETCH(int, page);
        QFETCH(bool, inVolume);
        QFETCH(QString, before);
        QFETCH(char, key);
        pages()->setCurrentIndex(page);
        QLabel* shown = result(page);
        QLabel* other = result(page == WithoutStopping ? AfterStopping : WithoutStopping);
        QLineEdit* failing = inVolume ? volumeField(page) : concentrationField(page);
        QLineEdit* second = inVolume ? concentrationField(page) : volumeField(page);
        const auto description = [](QWidget* w) {
            return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description);
        };
        const auto notCurrent = [&](QLabel* label) {
            return label->font().strikeOut() || description(label).contains(u"Not current");
        };
        retype(second, inVolume ? QStringLiteral("1000") : QStringLiteral("0.1"));
        retype(failing, before);
        const QString dose = shown->text();
        const QImage current = shown->grab().toImage();
        QVERIFY(!notCurrent(shown));

        failing->end(false);
        QTest::keyClick(failing, key);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(shown->text(), dose);
        QVERIFY(shown->font().strikeOut());
        QVERIFY2(shown->grab().toImage() != current, "drawn as if current");
        QCOMPARE(description(shown),
                 QStringLiteral("Not current: the last change could not be calculated."));
        QCOMPARE(shown->toolTip(), description(shown));
        // Nothing of it can be selected, so nothing copied from it.
        QCOMPARE(shown->textInteractionFlags(), Qt::NoTextInteraction);
        QVERIFY(!notCurrent(other));

        // Changes of the other field fail again and keep it so; the next
        // result restores it, also when it shows the same text.
        second->end(false);
        QTest::keyClick(second, '0');
        QTest::keyClick(second, Qt::Key_Backspace);
        QCOMPARE(errors.size(), 3);
        QVERIFY(shown->font().strikeOut());
        QTest::keyClick(failing, Qt::Key_Backspace);
        QCOMPARE(errors.size(), 3);
        QCOMPARE(shown->text(), dose);
        QVERIFY(!notCurrent(shown));
        QCOMPARE(shown->grab().toImage(), current);
        QVERIFY(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    // The dose goes to the clipboard exactly as shown: by a key from
    // anywhere in the window, from the label's context menu, or by a
    // double-click that takes all of it. One that is not current does not.
    void theDoseIsCopiedWhole_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("route");
        for (int page : {WithoutStopping, AfterStopping}) {
            for (const char* route : {"Ctrl+Shift+C", "context menu", "double-click"}) {
                QTest::addRow("page %d, %s", page + 1, route) << page << QString::fromLatin1(route);
            }
        }
    }
    void theDoseIsCopiedWhole() {
        QFETCH(int, page);
        QFETCH(QString, route);
        QVERIFY(activate(form));
        pages()->setCurrentIndex(page);
        QLabel* shown = result(page);
        QClipboard* clipboard = QGuiApplication::clipboard();
        const auto copy = [&] {
            if (route == u"Ctrl+Shift+C") {
                // From the field being edited; the focus stays there.
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
                QCOMPARE(QApplication::focusWidget(), focus);
                return;
            }
            if (route == u"double-click") {
                QTest::mouseDClick(shown, Qt::LeftButton, {}, QPoint(4, shown->height() / 2));
                if (!shown->hasSelectedText()) {
                    return;
                }
                QCOMPARE(shown->selectedText(), shown->text());
            }
            QContextMenuEvent open(QContextMenuEvent::Mouse, QPoint(4, 4), shown->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(shown, &open);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                return;
            }
            QStringList names;
            QAction* selectAll = nullptr;
            QAction* copyAction = nullptr;
            for (QAction* action : menu->actions()) {
                const QString name = action->text().remove(u'&').section(u'\t', 0, 0);
                if (name.isEmpty()) continue;
                names << name;
                if (name == u"Select All") selectAll = action;
                if (name == u"Copy") copyAction = action;
            }
            QCOMPARE(names, (QStringList{QStringLiteral("Copy"), QStringLiteral("Select All")}));
            menu->close();
            if (route == u"context menu") selectAll->trigger();
            copyAction->trigger();
        };

        retype(concentrationField(page), QStringLiteral("3"));
        retype(volumeField(page), QStringLiteral("0.1"));
        const QString dose = shown->text();
        QVERIFY(dose.endsWith(u" mcg"));
        // The label says how to copy it.
        QVERIFY(shown->toolTip().contains(u"Ctrl+Shift+C"));
        QVERIFY(QAccessible::queryAccessibleInterface(shown)
                    ->text(QAccessible::Description)
                    .contains(u"Ctrl+Shift+C"));
        clipboard->setText(QStringLiteral("before"));
        heard.clear();
        copy();
        QCOMPARE(clipboard->text(), dose);
        QCOMPARE(alerts, 0);
        if (route == u"Ctrl+Shift+C") {
            QCOMPARE(heard, QStringList{QStringLiteral("Copied: ") + dose});
        }

        // Not current: nothing copied, the alert and a note instead.
        retype(volumeField(page), QStringLiteral("x"));
        clipboard->setText(QStringLiteral("before"));
        heard.clear();
        copy();
        if (auto* menu = QApplication::activePopupWidget()) menu->close();
        QCOMPARE(clipboard->text(), QStringLiteral("before"));
        QCOMPARE(shown->selectedText(), QString());
        if (route != u"double-click") {
            const QString note = QStringLiteral("Not copied: the dose shown is not current.");
            QCOMPARE(alerts, 1);
            QCOMPARE(heard, QStringList{note});
            QVERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), note);
            QToolTip::hideText();
        }
        QVERIFY2(errors.size() == 1, qPrintable(errors.join(u'|')));
    }

    // The link's blue where it reads on the window's face, a readable blue
    // where it does not.
    void readableLinkColour_data() {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("paletteLink");
        QTest::addColumn<QColor>("expected");  // invalid: any blue of enough contrast
        const QColor blue(0, 0, 255);
        QTest::newRow("light face keeps pure blue") << QColor(0xef, 0xef, 0xef) << QColor(0, 0, 255) << blue;
        QTest::newRow("white") << QColor(Qt::white) << QColor(0x2a, 0x82, 0xda) << blue;
        QTest::newRow("dark face takes a readable palette link")
            << QColor(0x35, 0x35, 0x35) << QColor(0x8a, 0xb4, 0xf8) << QColor(0x8a, 0xb4, 0xf8);
        QTest::newRow("dark face, palette link too dark")
            << QColor(0x30, 0x30, 0x30) << QColor(0x1b, 0x6a, 0xcb) << QColor();
        QTest::newRow("black, no link colour") << QColor(Qt::black) << QColor() << QColor();
        QTest::newRow("dark blue face") << QColor(0, 0, 0x60) << QColor(0, 0, 0x80) << QColor();
    }
    void readableLinkColour() {
        QFETCH(QColor, background);
        QFETCH(QColor, paletteLink);
        QFETCH(QColor, expected);
        const QColor colour = ::readableLinkColour(QColor(0, 0, 255), paletteLink, background);
        QVERIFY2(contrastRatio(colour, background) >= 4.5,
                 qPrintable(colour.name() + QString::number(contrastRatio(colour, background))));
        if (expected.isValid()) {
            QCOMPARE(colour, expected);
        } else {
            // Still a blue: the designed hue.
            QCOMPARE(colour.hslHue(), 240);
        }
    }
    // The window under a dark palette, and back under the light one.
    void theLinkReadsOnADarkPalette() {
        const QPalette light = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
        QPalette dark = QApplication::style()->standardPalette();
        for (const auto& [role, colour] :
             {std::pair{QPalette::Window, QColor(0x35, 0x35, 0x35)},
              {QPalette::Button, QColor(0x35, 0x35, 0x35)},
              {QPalette::WindowText, QColor(0xee, 0xee, 0xee)},
              {QPalette::Text, QColor(0xee, 0xee, 0xee)},
              {QPalette::Base, QColor(0x20, 0x20, 0x20)},
              {QPalette::Link, QColor(0x1b, 0x6a, 0xcb)}}) {
            dark.setColor(role, colour);
        }
        QLabel* link = label("Label21");
        const auto colourOf = [&] { return link->palette().color(QPalette::WindowText); };
        const auto face = [&] { return form->palette().color(QPalette::Window); };
        QCOMPARE(colourOf(), QColor(0, 0, 255));
        QApplication::setPalette(dark);
        QTRY_COMPARE(face(), QColor(0x35, 0x35, 0x35));
        QVERIFY2(contrastRatio(colourOf(), face()) >= 4.5, qPrintable(colourOf().name()));
        QCOMPARE(colourOf().hslHue(), 240);
        // What is drawn: the link's pixels are that colour's, not pure blue.
        const QImage drawn = link->grab().toImage();
        bool pureBlue = false;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                pureBlue = pureBlue || drawn.pixelColor(x, y) == QColor(0, 0, 255);
        QVERIFY(!pureBlue);
        QApplication::setPalette(light);
        QTRY_COMPARE(colourOf(), QColor(0, 0, 255));
    }

    void errorBoxAppendsAFullStop_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Floating point overflow"
                                << "Floating point overflow.";
        QTest::newRow("apostrophe") << "'x' is"
                                    << "'x' is.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("blank") << "Done "
                               << "Done ";
        QTest::newRow("bracket") << "(x)"
                                 << "(x)";
        QTest::newRow("exclamation") << "x!"
                                     << "x!";
        QTest::newRow("slash") << "a/"
                               << "a/.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void errorBoxAppendsAFullStop() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorBoxText(message), shown);
    }

    void theRealErrorBoxGivesTheFocusBack() {
        Application* app = Application::instance();
        app->setErrorReporter({});
        QVERIFY(activate(form));
        QLineEdit* field = concentrationField(WithoutStopping);
        retype(field, QStringLiteral("5"));
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        bool modal = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = static_cast<int>(box->buttons().size());
            modal = box->windowModality() == Qt::ApplicationModal && box->parent() == form;
            box->button(QMessageBox::Ok)->click();
        });
        QTest::keyClicks(field, QStringLiteral("x"));
        QCOMPARE(text, QStringLiteral("'5x' is not a valid floating point value."));
        QCOMPARE(caption, app->title());
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, 1);
        QVERIFY(modal);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QStringLiteral("5x"));
        QVERIFY(!field->hasSelectedText());
        QCOMPARE(result(WithoutStopping)->text(), QStringLiteral("0 mcg"));
    }

    void fieldsHoldAtMostFiveCharacters() {
        for (int page : {WithoutStopping, AfterStopping}) {
            pages()->setCurrentIndex(page);
            for (QLineEdit* field : {concentrationField(page), volumeField(page)}) {
                retype(field, QStringLiteral("123456"));
                QCOMPARE(field->text(), QStringLiteral("12345"));
                field->selectAll();
                QGuiApplication::clipboard()->setText(QStringLiteral("98765"));
                field->paste();
                QCOMPARE(field->text(), QStringLiteral("98765"));
            }
        }
        // A key past the fifth character is refused as it always was, without a sound.
        QCOMPARE(alerts, 0);
    }

    // Text that comes in at once, by any of the ways a user has, goes in
    // whole or not at all: cut to five characters it would be a wrong number
    // that looks right, and a control character would reach the calculation,
    // which reads U+001F as a separator outside ASCII. Refused, the field is
    // as it was, nothing is calculated, and the system's alert sounds.
    void textGoesInWholeOrNotAtAll_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("text");  // inserted over the whole of before
        QTest::addColumn<QString>("after");
        const QString refused;  // stands for: after == before, with the alert
        QTest::addColumn<QString>("why");  // the refusal's note, after the field's name
        struct Row {
            const char* name;
            QString before;
            QString text;
            QString after;
            const char* why = "";
        };
        const char* tooLong = "the text would make more than 5 characters.";
        const char* control = "the text holds a control character.";
        const Row rows[] = {
            {"too long", "12345", "98765432", refused, tooLong},
            {"a leading space makes six", "0", " 0.025", refused, tooLong},
            {"six into an empty field", "", "987654", refused, tooLong},
            {"control character for the separator", "0", u'1' + QString(QChar(0x1f)) + u'5',
             refused, control},
            {"a line's end copied with the number", "0", QStringLiteral("2\n"), refused, control},
            {"a spreadsheet cell", "0", QStringLiteral("1500\n"), refused, control},
            {"a tab", "", QStringLiteral("\t2"), refused, control},
            {"five fit", "", QStringLiteral("0\u066B025"), QStringLiteral("0\u066B025")},
        };
        for (int page : {WithoutStopping, AfterStopping}) {
            for (const char* route : {"Ctrl+V", "context menu", "paste()", "drop", "accessible"}) {
                for (const Row& row : rows) {
                    QTest::addRow("page %d, %s, %s", page + 1, route, row.name)
                        << page << QString::fromLatin1(route) << row.before << row.text
                        << (row.after.isNull() ? row.before : row.after)
                        << QString::fromLatin1(row.why);
                }
            }
        }
    }
    void textGoesInWholeOrNotAtAll() {
        QFETCH(int, page);
        QFETCH(QString, route);
        QFETCH(QString, before);
        QFETCH(QString, text);
        QFETCH(QString, after);
        QFETCH(QString, why);
        const bool taken = after != before;
        // The separator that U+001F stands in for.
        form->setDecimalSeparator(u'\u066B');
        pages()->setCurrentIndex(page);
        retype(volumeField(page), QStringLiteral("2"));
        QLineEdit* field = concentrationField(page);
        retype(field, before);
        const QString result = this->result(page)->text();
        int changes = 0;
        connect(field, &QLineEdit::textChanged, this, [&] { ++changes; });
        // A drop inserts where it falls and keeps the text selected; the others
        // replace the selection, here the whole text.
        field->selectAll();
        if (route == u"drop") {
            QMimeData data;
            data.setText(text);
            const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
            QDragEnterEvent enter(QPoint(1, 1), actions, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(field, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(1, 1), actions, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(field, &drop);
            // The drag's source is told whether it may delete what moved.
            QCOMPARE(drop.isAccepted(), taken);
        } else if (route == u"accessible") {
            QAccessible::queryAccessibleInterface(field)->editableTextInterface()->replaceText(
                0, static_cast<int>(before.size()), text);
        } else {
            QGuiApplication::clipboard()->setText(text);
            if (route == u"Ctrl+V") {
                QTest::keySequence(field, QKeySequence::Paste);
            } else if (route == u"paste()") {
                field->paste();
            } else {
                QContextMenuEvent open(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                       field->mapToGlobal(QPoint(1, 1)));
                QApplication::sendEvent(field, &open);
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu);
                const QList<QAction*> actions = menu->actions();
                const auto paste = std::find_if(actions.begin(), actions.end(), [](QAction* a) {
                    return a->text().startsWith(QLineEdit::tr("&Paste"));
                });
                QVERIFY(paste != actions.end());
                menu->close();
                (*paste)->trigger();
            }
        }
        QCOMPARE(field->text(), after);
        QCOMPARE(alerts, taken ? 0 : 1);
        QCOMPARE(changes, taken ? 1 : 0);
        if (!taken) {
            QCOMPARE(this->result(page)->text(), result);
            // Said by the field, and to screen readers, not by the alert alone.
            const QString note = QStringLiteral("Not pasted into Concentration o3: ") + why;
            QVERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), note);
            QCOMPARE(heard.filter(QStringLiteral("Not pasted")), QStringList{note});
        } else {
            QVERIFY(heard.filter(QStringLiteral("Not pasted")).isEmpty());
        }
        QToolTip::hideText();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'|')));
    }

    // Keys: one past the fifth character is refused silently, as a line edit
    // does; one whose text holds a control character after a printable one,
    // which a line edit takes, is refused whole like a paste. A key that
    // gives a control character alone is no typing at all.
    void keysPastTheLimitOrWithAControlCharacter_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<int>("alerted");
        for (int page : {WithoutStopping, AfterStopping}) {
            QTest::addRow("page %d, sixth character", page + 1) << page << "12345"
                                                                << "6" << 0;
            QTest::addRow("page %d, two keys' text past the fifth", page + 1) << page << "1234"
                                                                              << "56" << 0;
            QTest::addRow("page %d, U+001F after a digit", page + 1)
                << page << "1" << QStringLiteral("5\x1f") << 1;
            QTest::addRow("page %d, U+001F alone", page + 1)
                << page << "1" << QStringLiteral("\x1f") << 0;
        }
    }
    void keysPastTheLimitOrWithAControlCharacter() {
        QFETCH(int, page);
        QFETCH(QString, before);
        QFETCH(QString, keyText);
        QFETCH(int, alerted);
        form->setDecimalSeparator(u'\u066B');
        pages()->setCurrentIndex(page);
        QLineEdit* field = concentrationField(page);
        retype(field, before);
        field->end(false);
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, keyText, Qt::NoModifier);
        QCOMPARE(field->text(), before);
        QCOMPARE(alerts, alerted);
        QCOMPARE(heard.filter(QStringLiteral("Not pasted")).size(), alerted);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'|')));
        // Keys that fit still go in.
        field->setText(QStringLiteral("1"));
        field->end(false);
        QTest::keyClick(field, '5');
        QCOMPARE(field->text(), QStringLiteral("15"));
    }

    void resizingKeepsThePagesAtTheBottom() {
        QTabWidget* tabs = pages();
        const int height = scaled(designed::kPageHeight);
        const QPoint title = label("Label1")->pos();
        const QPoint link = label("Label21")->pos();
        for (const QSize size : {QSize(1000, 700), designed::kClientSize, QSize(900, 600)}) {
            form->resize(size);
            QTRY_COMPARE(tabs->parentWidget()->size(), size);
            QCOMPARE(tabs->height(), height);
            QCOMPARE(tabs->width(), size.width());
            QCOMPARE(tabs->geometry().bottom() + 1, size.height());
            QCOMPARE(label("Label1")->pos(), title);
            QCOMPARE(label("Label21")->pos(), link);
        }
        // Smaller than the controls' extent: the window scrolls instead of squeezing.
        form->resize(500, 300);
        QTRY_VERIFY(tabs->parentWidget()->height() >=
                    scaled(designed::kControlsExtent.height()) - 1);
        QCOMPARE(tabs->height(), height);
    }

    void keyboardOrderFollowsEachPage() {
        QVERIFY(activate(form));
        QTabWidget* tabs = pages();
        QTabBar* strip = tabs->tabBar();
        QTRY_COMPARE(QApplication::focusWidget(), strip);
        const auto tab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };
        tab();
        QCOMPARE(QApplication::focusWidget(), concentrationField(WithoutStopping));
        // Entered by Tab: the whole text selected.
        QCOMPARE(concentrationField(WithoutStopping)->selectedText(), QStringLiteral("0"));
        tab();
        QCOMPARE(QApplication::focusWidget(), volumeField(WithoutStopping));
        // The link after the visible page's fields, then round to the tabs.
        tab();
        QCOMPARE(QApplication::focusWidget(), label("Label21"));
        tab();
        QCOMPARE(QApplication::focusWidget(), strip);

        tabs->setCurrentIndex(AfterStopping);
        strip->setFocus(Qt::OtherFocusReason);
        const QList<QWidget*> second{volumeField(AfterStopping), concentrationField(AfterStopping),
                                     control<QPlainTextEdit>("Memo1"), label("Label21"), strip};
        for (QWidget* next : second) {
            tab();
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Shift+Tab goes back the same way.
        for (auto back = second.rbegin() + 1; back != second.rend(); ++back) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), *back);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), strip);
    }

    // Typing at once goes to the tabs: the style must show that they have
    // the focus, as it does once the keyboard moved it. Likewise the link.
    // In every style the platform has: Fusion and Windows everywhere, and
    // Windows' own styles there.
    void theFocusShowsFromTheStart_data() {
        QTest::addColumn<QString>("style");
        for (const QString& style : QStyleFactory::keys()) {
            QTest::newRow(qPrintable(style)) << style;
        }
    }
    void theFocusShowsFromTheStart() {
        QFETCH(QString, style);
        const QString original = QApplication::style()->name();
        const auto restore = qScopeGuard([&] { QApplication::setStyle(original); });
        QApplication::setStyle(style);
        delete form;
        form = new TForm1;
        form->setDecimalSeparator(u'.');
        Application::instance()->setMainWindow(form);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QVERIFY(activate(form));
        QTabBar* strip = pages()->tabBar();
        QTRY_COMPARE(QApplication::focusWidget(), strip);
        const QImage focused = strip->grab().toImage();
        QTest::mouseClick(concentrationField(WithoutStopping), Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), concentrationField(WithoutStopping));
        QVERIFY2(strip->grab().toImage() != focused, "the tabs look the same without the focus");

        // The link's frame is drawn around it, on the window.
        QLabel* link = label("Label21");
        const auto around = [link] {
            return link->parentWidget()->grab(link->geometry().adjusted(-3, -3, 3, 3)).toImage();
        };
        const QImage plain = around();
        QTest::keyClick(concentrationField(WithoutStopping), Qt::Key_Tab);
        QTest::keyClick(volumeField(WithoutStopping), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), link);
        QVERIFY2(around() != plain, "the link looks the same with the focus");
        QTest::keyClick(link, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), strip);
        QCOMPARE(around(), plain);
    }

    void titleFollowsTheExecutableName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("linux") << "/usr/bin/ozone-dose"
                               << "ozone-dose";
        QTest::newRow("windows") << "C:\\Apps\\OZONE-Dose.exe"
                                 << "Ozone-dose";
        QTest::newRow("two dots") << "/opt/Dose.Calc.bin"
                                  << "Dose";
        QTest::newRow("no extension") << "Project1"
                                      << "Project1";
        QTest::newRow("dot folder") << "/home/a.b/CALC"
                                    << "Calc";
        QTest::newRow("single letter") << "/x/Q.exe"
                                       << "Q";
    }
    void titleFollowsTheExecutableName() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(applicationTitle(path), title);
    }

    void localeChangeSwitchesTheSeparatorFromTheNextKeystroke() {
        Application* app = Application::instance();
        retype(volumeField(WithoutStopping), QStringLiteral("1"));
        retype(concentrationField(WithoutStopping), QStringLiteral("2.5"));
        QCOMPARE(result(WithoutStopping)->text(), QStringLiteral("0.5 mcg"));

        app->setLocaleSource([] { return QLocale(QLocale::German, QLocale::Germany); });
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(app, &change);
        QCOMPARE(app->decimalSeparator(), QChar(u','));
        QCOMPARE(separatorHint(WithoutStopping)->text(), QStringLiteral("separator is: ,"));
        QCOMPARE(separatorHint(AfterStopping)->text(), QStringLiteral("separator is: ,"));
        QCOMPARE(result(WithoutStopping)->text(),
                 QStringLiteral("0.5 mcg"));  // nothing recomputed yet

        retype(concentrationField(WithoutStopping), QStringLiteral("2,5"));
        QCOMPARE(result(WithoutStopping)->text(), QStringLiteral("0,5 mcg"));
        errors.clear();
        retype(concentrationField(WithoutStopping), QStringLiteral("2.5"));
        QVERIFY(errors.contains(QStringLiteral("'2.' is not a valid floating point value")));
    }

    void anErrorEscapingAnEventHandlerIsReportedAndTheLoopGoesOn() {
        struct Throwing : QObject {
            bool event(QEvent* e) override {
                if (e->type() == QEvent::User) throw HandlerError("Floating point overflow");
                return QObject::event(e);
            }
        } receiver;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &event);
        QCOMPARE(errors, QStringList{QStringLiteral("Floating point overflow")});
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QCOMPARE(errors.size(), 2);
    }

    void separatorOfTheLocale() {
        QCOMPARE(decimalSeparatorOf(QLocale(QLocale::English)), QChar(u'.'));
        QCOMPARE(decimalSeparatorOf(QLocale(QLocale::French)), QChar(u','));
    }

    void picturesShowTheirStoryInEveryResolution_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("factor");
        QTest::addColumn<QPoint>("sky");     // phase I, under the rising curve
        QTest::addColumn<QPoint>("yellow");  // phase II
        QTest::addColumn<QPoint>("other");   // the distinguishing point of phase II
        QTest::addColumn<QColor>("otherColour");
        const QColor sky(0, 191, 254), white(255, 255, 255);
        // Continued: yellow in the lower right of phase II, sky blue in its upper left.
        // The first frame's picture is compiled in decoded, from this file.
        QTest::newRow("continued") << OZONE_ASSETS_DIR "/diagram-continued.png" << 1
                                   << QPoint(90, 120) << QPoint(190, 155) << QPoint(120, 62) << sky;
        QTest::newRow("continued@2x") << ":/diagram-continued@2x.png" << 2 << QPoint(90, 120)
                                      << QPoint(190, 155) << QPoint(120, 62) << sky;
        // Stopped: yellow under the falling curve, white above "II".
        QTest::newRow("stopped") << ":/diagram-stopped.png" << 1 << QPoint(90, 120)
                                 << QPoint(180, 150) << QPoint(170, 60) << white;
        QTest::newRow("stopped@2x") << ":/diagram-stopped@2x.png" << 2 << QPoint(90, 120)
                                    << QPoint(180, 150) << QPoint(170, 60) << white;
    }
    void picturesShowTheirStoryInEveryResolution() {
        QFETCH(QString, file);
        QFETCH(int, factor);
        QFETCH(QPoint, sky);
        QFETCH(QPoint, yellow);
        QFETCH(QPoint, other);
        QFETCH(QColor, otherColour);
        const QImage image(file);
        QCOMPARE(image.size(), designed::kPictureSize * factor);
        const auto at = [&](QPoint p) { return image.pixelColor(p * factor); };
        QCOMPARE(at(sky), QColor(0, 191, 254));
        QCOMPARE(at(yellow), QColor(254, 254, 0));
        QCOMPARE(at(other), otherColour);
        QCOMPARE(at(QPoint(235, 240)), QColor(255, 255, 255));  // white background
    }

    void theDecodedPictureIsThePngPixelForPixel() {
        const QImage drawn = QImage(QStringLiteral(OZONE_ASSETS_DIR "/diagram-continued.png"))
                                 .convertToFormat(QImage::Format_RGB32);
        QVERIFY(!drawn.isNull());
        const QImage shown = picture(QStringLiteral("diagram-continued")).toImage();
        QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), drawn);
        QCOMPARE(label("Image2")->pixmap().toImage().convertToFormat(QImage::Format_RGB32), drawn);
    }

    void picturesSitUnscaledAtTheTopLeftOfTheirPages() {
        const QPoint place(scaled(designed::kPicturePosition.x()),
                           scaled(designed::kPicturePosition.y()));
        QVERIFY(label("Image1")->pixmap().isNull());  // decoded when its page is first shown
        pages()->setCurrentIndex(1);
        for (const QSize size : {designed::kClientSize, QSize(1200, 800)}) {
            form->resize(size);
            QTRY_COMPARE(pages()->parentWidget()->size(), size);
            for (const char* name : {"Image2", "Image1"}) {
                QLabel* image = label(name);
                QCOMPARE(image->pos(), place);
                QCOMPARE(image->size(), designed::kPictureSize);
                QCOMPARE(image->pixmap().deviceIndependentSize().toSize(), designed::kPictureSize);
                QVERIFY(!image->hasScaledContents());
            }
        }
        QCOMPARE(label("Image2")->parentWidget()->objectName(), QStringLiteral("TabSheet1"));
        QCOMPARE(label("Image1")->parentWidget()->objectName(), QStringLiteral("TabSheet2"));
        QCOMPARE(picture(QStringLiteral("diagram-stopped")).size(), designed::kPictureSize);
        const QList<QSize> sizes = applicationIcon().availableSizes();
        for (int side : {16, 32, 48, 256}) {
            QVERIFY(sizes.contains(QSize(side, side)));
        }
    }

    void theLinkOpensTheSiteOncePerClick() {
        UrlRecorder browser;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QLabel* link = label("Label21");
        QCOMPARE(link->text(), QStringLiteral("www.isco3.org"));
        QVERIFY(link->font().bold() && link->font().underline());
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.isco3.org"))});
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(browser.opened.size(), 2);
        QTest::mouseClick(link, Qt::RightButton);
        QTest::mouseClick(label("Label25"), Qt::LeftButton);
        QTest::mouseClick(label("Label1"), Qt::LeftButton);
        QCOMPARE(browser.opened.size(), 2);
        // From the keyboard: Enter, the keypad's Enter and Space open it,
        // once a press; other keys do nothing.
        link->setFocus(Qt::TabFocusReason);
        QTest::keyClick(link, Qt::Key_Return);
        QTest::keyClick(link, Qt::Key_Enter);
        QTest::keyClick(link, Qt::Key_Space);
        QTest::keyClick(link, Qt::Key_A);
        QCOMPARE(browser.opened.size(), 5);
        // Screen readers see a link named by its text, with a press action.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link);
        QCOMPARE(accessible->role(), QAccessible::Link);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("www.isco3.org"));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(browser.opened.size(), 6);
        QVERIFY(errors.isEmpty());
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    // Bold labels are drawn bold, and the longest line fits its designed width.
    void boldStaysBoldAndTheTextKeepsItsWidth() {
        // How thick the strokes are: the pixels the text visibly darkens, per
        // column its ink spans. The sum of ink cannot tell: some engines
        // smooth bold and not regular text (wine's GDI at 10 and 11 px), and
        // a solid thin stroke holds more ink than a smoothed thick one. A
        // bold made by stretching the regular face is no thicker: it spreads
        // the same strokes over more columns.
        const auto thickness = [](QLabel* label) {
            const QImage image = label->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
            int background = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    background = std::max(background, qGray(image.pixel(x, y)));
                }
            }
            int inked = 0;
            int left = image.width();
            int right = -1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qGray(image.pixel(x, y)) < background - 8) {
                        ++inked;
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
            }
            return right < left ? 0.0 : double(inked) / (right - left + 1);
        };
        const auto drawnWith = [](QLabel* label) {
            const QFontInfo info(label->font());
            return QStringLiteral("%1, %2 px").arg(info.family()).arg(info.pixelSize());
        };
        for (const char* name : {"Label5", "Label21", "Label1"}) {
            QLabel* bold = label(name);
            QVERIFY(bold->font().bold());
            QLabel regular(bold->text());
            QFont font = bold->font();
            font.setBold(false);
            regular.setFont(font);
            regular.setPalette(bold->palette());
            regular.adjustSize();
            QVERIFY2(thickness(bold) > thickness(&regular) * 1.05,
                     qPrintable(QStringLiteral("%1 in %2: strokes %3 px thick, regular %4 px")
                                    .arg(QLatin1String(name), drawnWith(bold))
                                    .arg(thickness(bold))
                                    .arg(thickness(&regular))));
        }
        QVERIFY(label("Label22")->width() <= scaled(designed::kLongestLineWidth));
    }

    void labelsTakeTheSizeOfTheirText() {
        // The second page's once it is shown; the others from the start.
        const auto labelsOn = [](QWidget* parent) {
            QList<QLabel*> labels = parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
            labels.removeIf([](QLabel* label) { return label->text().isEmpty(); });
            return labels;
        };
        const QList<QLabel*> shown =
            labelsOn(pages()->parentWidget()) + labelsOn(pages()->widget(0));
        QVERIFY(shown.size() > 10);
        for (QLabel* label : shown) {
            QCOMPARE(label->size(), label->sizeHint());
        }
        pages()->setCurrentIndex(1);
        const QList<QLabel*> second = labelsOn(pages()->widget(1));
        QVERIFY(second.size() > 5);
        for (QLabel* label : second) {
            QCOMPARE(label->size(), label->sizeHint());
        }
    }

    void buildingTheWindowLeavesTheApplicationFontAsItWas() {
        // The window is built with its designed font as the application's:
        // the face and size the layout gives it, so that no control lays its
        // text out in another first.
        QWidget designed;
        Ui::TForm1().setupUi(&designed);
        QCOMPARE(designed.font().families().value(0), QString::fromLatin1(TForm1::kDesignedFace));
        QCOMPARE(designed.font().pointSizeF(), double(TForm1::kDesignedPointSize));
        // Another window's font, and what is built after, keep the
        // application's; the window's controls keep the window's.
        const QFont original = QApplication::font();
        QFont own = original;
        own.setPointSize(own.pointSize() + 5);
        own.setFamilies({QStringLiteral("DejaVu Serif")});
        QApplication::setFont(own);
        const auto restore = qScopeGuard([&] { QApplication::setFont(original); });
        QLabel before(QStringLiteral("before"));
        TForm1 second;
        QLabel after(QStringLiteral("after"));
        QCOMPARE(QApplication::font(), own);
        QCOMPARE(before.font(), own);
        QCOMPARE(after.font(), own);
        for (const char* name : {"Label2", "Label11"}) {
            QCOMPARE(second.findChild<QLabel*>(QLatin1String(name))->font().family(),
                     form->findChild<QLabel*>(QLatin1String(name))->font().family());
        }
    }

    void memoShowsItsThreeLinesAsWritten() {
        auto* memo = control<QPlainTextEdit>("Memo1");
        pages()->setCurrentIndex(1);
        const auto linesPerBlock = [memo] {
            QList<int> lines;
            for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) {
                lines << b.layout()->lineCount();
            }
            return lines;
        };
        // Laid out once the page is shown.
        QTRY_COMPARE(linesPerBlock(), (QList<int>{1, 1, 1}));
        QVERIFY(memo->toPlainText().split(u'\n').at(1).endsWith(u"exponential "));
        // Text that really is wider than the memo still wraps at word breaks.
        QFont larger = memo->font();
        larger.setPixelSize(memo->fontInfo().pixelSize() * 3 / 2);
        memo->setFont(larger);
        QTRY_VERIFY(linesPerBlock().size() == 3 && linesPerBlock().at(0) > 1 &&
                    linesPerBlock().at(1) > 1);
    }

    // The icon is no part of the first frame: it comes once that frame is
    // painted, or at once for a window that starts minimised and paints none.
    void theIconComesAfterTheFirstFrameOrAtOnceWhenMinimised_data() {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("shown") << false;
        QTest::newRow("minimised") << true;
    }
    void theIconComesAfterTheFirstFrameOrAtOnceWhenMinimised() {
        QFETCH(bool, minimised);
        QApplication::setWindowIcon(QIcon());
        TForm1 window;
        if (minimised) {
            window.showMinimized();
        } else {
            window.show();
        }
        setWindowIconAfterFirstFrame(window);
        if (minimised) {
            QVERIFY(!QApplication::windowIcon().isNull());
        } else {
            QVERIFY(QApplication::windowIcon().isNull());
            QTRY_VERIFY(!QApplication::windowIcon().isNull());
        }
        const QList<QSize> sizes = window.windowIcon().availableSizes();
        for (int side : {16, 32, 48, 256}) {
            QVERIFY(sizes.contains(QSize(side, side)));
        }
    }

    void reachablePosition_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("place");
        const QRect screen(0, 0, 1280, 1024);
        QTest::newRow("fits") << designed::kFrame << screen << designed::kWindowPosition;
        QTest::newRow("fits exactly") << QRect(499, 490, 781, 534) << screen << QPoint(499, 490);
        QTest::newRow("past the right edge")
            << designed::kFrame << QRect(0, 0, 853, 683) << QPoint(72, 120);
        QTest::newRow("past the bottom, above a panel")
            << designed::kFrame << QRect(0, 0, 1280, 620) << QPoint(257, 86);
        QTest::newRow("left of a side panel")
            << QRect(20, 120, 781, 534) << QRect(48, 0, 1232, 1024) << QPoint(48, 120);
        QTest::newRow("wider than the area")
            << designed::kFrame << QRect(0, 0, 640, 1024) << QPoint(0, 120);
        QTest::newRow("larger than the area")
            << designed::kFrame << QRect(0, 30, 640, 480) << QPoint(0, 30);
        QTest::newRow("second screen")
            << QRect(1537, 120, 781, 534) << QRect(1280, 0, 1024, 768) << QPoint(1523, 120);
    }
    void reachablePosition() {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, place);
        QCOMPARE(::reachablePosition(frame, available), place);
    }

    // Run once per configured screen (OZONE_TEST_SCREEN names it): the window
    // opens where all of it can be reached, and keeps its size.
    void opensWhereItCanBeReached() {
        const QByteArray screen = qgetenv("OZONE_TEST_SCREEN");
        if (screen.isEmpty()) {
            QSKIP("needs a configured screen");
        }
        const QRect area = form->screen()->availableGeometry();
        // The window is placed on its first show, paints and activation:
        // wait for where it belongs, then look at all of it.
        QPoint expected;
        if (screen == "designed") {
            expected = designed::kWindowPosition;
        } else if (screen == "dense") {
            // Moved no further than needed: its right edge on the area's.
            expected = QPoint(area.right() + 1 - form->frameGeometry().width(),
                              designed::kWindowPosition.y());
        } else if (screen == "small") {
            expected = area.topLeft();
        } else {
            QFAIL("unknown OZONE_TEST_SCREEN");
        }
        QTRY_COMPARE(form->frameGeometry().topLeft(), expected);
        QCOMPARE(form->size(), designed::kClientSize);
        if (screen == "dense") {
            const QRect frame = form->frameGeometry();
            QVERIFY(frame.right() > 853 / 2);  // 1280 px at 1.5 device pixels a pixel
            QVERIFY(area.contains(frame));
        }
    }

    void screenReadersHearTheCaptionsAndTheCurrentDose() {
        const auto name = [](QWidget* w) {
            return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
        };
        QCOMPARE(name(concentrationField(WithoutStopping)), QStringLiteral("Concentration o3"));
        QCOMPARE(name(volumeField(WithoutStopping)), QStringLiteral("Volume of saline"));
        QCOMPARE(name(concentrationField(AfterStopping)), QStringLiteral("Concentration o3"));
        QCOMPARE(name(volumeField(AfterStopping)), QStringLiteral("Volume of saline"));
        retype(concentrationField(WithoutStopping), QStringLiteral("1000"));
        retype(volumeField(WithoutStopping), QStringLiteral("1"));
        QCOMPARE(name(result(WithoutStopping)), QStringLiteral("200 mcg"));
        QVERIFY(result(WithoutStopping)->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    // Each step: "c:text" or "v:text" clicks the concentration or volume
    // field of the page shown and types text at once (no event loop in
    // between, as a quick typist), "tab" presses Tab, "pause" waits until no
    // result waits to be said, "page2" shows the second page, "close" closes
    // the window; "x" and "backspace" press those keys in the field with the
    // focus; "away" activates another window (Alt+Tab) and "back" this one;
    // "menu" opens the context menu on the field with the focus and "menu
    // closed" closes it; "past the pause" waits twice the pause.
    void resultsAreSaidOnceAfterAPause_data() {
        QTest::addColumn<QStringList>("steps");
        // Said right after the last step, once the calls it queued have run
        // (the pause does not run out in between: no timer fires).
        QTest::addColumn<QStringList>("atOnce");
        QTest::addColumn<QStringList>("afterPause");  // said once the user pauses
        const QString zero = QStringLiteral("The Doze is 0 mcg");
        const QString twenty = QStringLiteral("The Doze is 20 mcg");
        QTest::newRow("after a pause, not on each key")
            << QStringList{"v:2", "pause", "c:99999"} << QStringList{zero}
            << QStringList{zero, QStringLiteral("The Doze is 39999.6 mcg")};
        QTest::newRow("the same text is not said again")
            << QStringList{"v:2", "pause", "c:50", "pause", "c:50"} << QStringList{zero, twenty}
            << QStringList{zero, twenty};
        QTest::newRow("said again after another result")
            << QStringList{"v:2", "pause", "c:50", "pause", "c:5", "pause", "c:50"}
            << QStringList{zero, twenty, QStringLiteral("The Doze is 2 mcg")}
            << QStringList{zero, twenty, QStringLiteral("The Doze is 2 mcg"), twenty};
        QTest::newRow("a failed calculation withdraws the result before it")
            << QStringList{"v:2", "pause", "c:5x"} << QStringList{zero} << QStringList{zero};
        QTest::newRow("leaving the field by Tab says it at once")
            << QStringList{"v:2", "tab"} << QStringList{zero} << QStringList{zero};
        QTest::newRow("leaving it by a click on the other field says it at once")
            << QStringList{"c:50", "v:2"} << QStringList{zero} << QStringList{zero, twenty};
        QTest::newRow("second page, its own result")
            << QStringList{"page2", "v:2", "c:50"} << QStringList{zero}
            << QStringList{zero, QStringLiteral("The Doze is 13.4 mcg")};
        QTest::newRow("each page keeps what it said last")
            << QStringList{"v:2", "pause", "page2", "v:2", "tab"} << QStringList{zero, zero}
            << QStringList{zero, zero};
        QTest::newRow("a mended error says the result again")
            << QStringList{"v:2", "c:50", "pause", "x", "backspace"} << QStringList{zero, twenty}
            << QStringList{zero, twenty, twenty};
        QTest::newRow("Alt+Tab away and back within the pause: said after it")
            << QStringList{"v:2", "away", "back"} << QStringList{} << QStringList{zero};
        QTest::newRow("Alt+Tab away past the pause: said once back")
            << QStringList{"v:2", "away", "past the pause", "back"} << QStringList{}
            << QStringList{zero};
        QTest::newRow("a context menu keeps it until it closes")
            << QStringList{"v:2", "menu", "past the pause", "menu closed"} << QStringList{}
            << QStringList{zero};
        QTest::newRow("closing the window drops the result waiting")
            << QStringList{"v:2", "close"} << QStringList{} << QStringList{};
        QTest::newRow("closing drops a left field's result not yet said")
            << QStringList{"c:50", "v:2", "close"} << QStringList{} << QStringList{};
    }
    void resultsAreSaidOnceAfterAPause() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, atOnce);
        QFETCH(QStringList, afterPause);
        QVERIFY(activate(form));
        const QList<ResultAnnouncer*> announcers = form->findChildren<ResultAnnouncer*>();
        QCOMPARE(announcers.size(), 2);
        const auto pause = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(std::none_of(announcers.begin(), announcers.end(),
                                                  [](auto* a) { return a->pending(); }),
                                     10000);
        };
        for (const QString& step : steps) {
            if (step == u"pause") {
                pause();
            } else if (step == u"tab") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            } else if (step == u"page2") {
                pages()->setCurrentIndex(AfterStopping);
            } else if (step == u"close") {
                form->close();
            } else if (step == u"x") {
                QTest::keyClick(QApplication::focusWidget(), 'x');
            } else if (step == u"backspace") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
            } else if (step == u"away") {
                elsewhere.show();
                QVERIFY(activate(&elsewhere));
                QCOMPARE(QApplication::focusWidget(), nullptr);
            } else if (step == u"back") {
                QVERIFY(activate(form));
                QVERIFY(QApplication::focusWidget());
            } else if (step == u"menu") {
                QWidget* field = QApplication::focusWidget();
                QContextMenuEvent open(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                       field->mapToGlobal(QPoint(1, 1)));
                QApplication::sendEvent(field, &open);
                QVERIFY(QApplication::activePopupWidget());
            } else if (step == u"menu closed") {
                QApplication::activePopupWidget()->close();
                QVERIFY(QApplication::focusWidget());
            } else if (step == u"past the pause") {
                const QStringList before = heard;
                QTest::qWait(2 * static_cast<int>(ResultAnnouncer::kPause.count()));
                QCOMPARE(heard, before);
            } else {
                const int page = pages()->currentIndex();
                retype(step.startsWith(u'c') ? concentrationField(page) : volumeField(page),
                       step.mid(2));
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(heard, atOnce);
        pause();
        QCOMPARE(heard, afterPause);
        QCOMPARE(errors.isEmpty(), !steps.join(u' ').contains(u'x'));
    }

    // Leaving a field says its result after the focus has moved: screen
    // readers hear the next field first, and what was said before the focus
    // moved would be cut short by it.
    void leavingAFieldSaysItsResultAfterTheFocusMoved_data() {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("by Tab") << true;
        QTest::newRow("by a click") << false;
    }
    void leavingAFieldSaysItsResultAfterTheFocusMoved() {
        QFETCH(bool, byTab);
        QVERIFY(activate(form));
        retype(concentrationField(WithoutStopping), QStringLiteral("50"));
        QStringList order;
        Application::instance()->setAnnouncer([&](QWidget&, const QString& text) {
            order << text;
            return true;
        });
        const auto focus = connect(qApp, &QApplication::focusChanged, this,
                                   [&](QWidget*, QWidget* now) { order << now->objectName(); });
        const auto stopListening = qScopeGuard([&] {
            disconnect(focus);
            Application::instance()->setAnnouncer({});
        });
        if (byTab) {
            QTest::keyClick(concentrationField(WithoutStopping), Qt::Key_Tab);
        } else {
            volumeField(WithoutStopping)->setFocus(Qt::MouseFocusReason);
        }
        QCOMPARE(order, QStringList{volumeField(WithoutStopping)->objectName()});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(order, (QStringList{volumeField(WithoutStopping)->objectName(),
                                     QStringLiteral("The Doze is 0 mcg")}));
    }

    // Entering a field by Tab selects its text after the focus has moved, so
    // that screen readers hear the field first and then its selected text,
    // not the text out of place before the field's name.
    void aFieldEnteredByTabIsFocusedBeforeItsTextIsSelected() {
        QVERIFY(activate(form));
        QTabBar* strip = pages()->tabBar();
        strip->setFocus(Qt::OtherFocusReason);
        QStringList order;
        QLineEdit* field = concentrationField(WithoutStopping);
        const auto focus = connect(qApp, &QApplication::focusChanged, this,
                                   [&](QWidget*, QWidget* now) { order << now->objectName(); });
        const auto selection = connect(field, &QLineEdit::selectionChanged, this, [&] {
            order << QStringLiteral("selected %1").arg(field->selectedText());
        });
        QTest::keyClick(strip, Qt::Key_Tab);
        disconnect(focus);
        disconnect(selection);
        QCOMPARE(order, (QStringList{field->objectName(), QStringLiteral("selected 0")}));
    }

    // What screen readers read out of the fields and the path to them.
    void fieldsTellTheirTextAndThePagesNoStrayContainer() {
        retype(concentrationField(WithoutStopping), QStringLiteral("1000"));
        QAccessibleInterface* field =
            QAccessible::queryAccessibleInterface(concentrationField(WithoutStopping));
        QAccessibleTextInterface* text = field->textInterface();
        QVERIFY(text);
        QCOMPARE(field->text(QAccessible::Value), QStringLiteral("1000"));
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("1000"));
        QVERIFY(field->state().editable && field->state().focusable);
        // One run of (no) attributes over the whole text, from every offset:
        // an empty run makes Orca leave the text out.
        for (int offset : {0, 2, 4}) {
            int start = -1, end = -1;
            text->attributes(offset, &start, &end);
            QCOMPARE(start, 0);
            QCOMPARE(end, 4);
        }
        concentrationField(WithoutStopping)->setSelection(1, 2);
        int start = -1, end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(text->selectionCount(), 1);
        QCOMPARE(QPair(start, end), QPair(1, 3));
        QVERIFY(text->characterRect(1).isValid());
        QVERIFY(text->characterRect(2).x() > text->characterRect(1).x());
        // Qt places a character's rectangle from where the text starts, not
        // from the field's edge, so it does not map back once glyphs are
        // narrower than the field's margin. A point on the third character,
        // where the field draws it, gives the third offset.
        QLineEdit* edit = concentrationField(WithoutStopping);
        edit->setCursorPosition(2);
        const QPoint third =
            edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() + QPoint(2, 0);
        QCOMPARE(text->offsetAtPoint(edit->mapToGlobal(third)), 2);

        // Between the tab widget and the field, every container is named or
        // plain layout: none for a screen reader to say ("layered pane").
        QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(pages());
        for (QAccessibleInterface* up = field->parent(); up && up->object() != tabs->object();
             up = up->parent()) {
            QVERIFY2(!up->text(QAccessible::Name).isEmpty() || up->role() == QAccessible::Client,
                     qPrintable(up->object()->objectName()));
        }
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application app(argc, argv);
    // A modal dialog that a test did not expect would wait forever: fail instead.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            qWarning("unexpected modal dialog: %s", qPrintable(modal->windowTitle()));
            modal->close();
            QCoreApplication::exit(1);
            std::exit(1);
        }
    });
    watchdog.start(5000);
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
