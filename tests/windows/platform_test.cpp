// SPDX-License-Identifier: GPL-3.0-or-later
// The window on Windows itself: the separator follows the user's regional
// settings when Windows announces a change, the title comes from the running
// program's real path, and the layout's face is the Windows one when present.
#include <windows.h>

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <string>

#include "app/application.h"
#include "app/platform.h"
#include "ui/Unit1.h"

namespace {

std::wstring userDecimalSeparator() {
    wchar_t separator[LOCALE_NAME_MAX_LENGTH];
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator,
                                       LOCALE_NAME_MAX_LENGTH);
    return std::wstring(separator, length > 0 ? length - 1 : 0);
}

// What the regional settings of the control panel do: write the user's
// setting, then tell every top-level window.
void changeDecimalSeparator(const std::wstring& separator) {
    QVERIFY(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator.c_str()));
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>(L"intl"), SMTO_ABORTIFHUNG, 5000, &result);
}

}  // namespace

class PlatformTest : public QObject {
    Q_OBJECT

private:
    TForm1* form = nullptr;
    QStringList errors;
    std::wstring original;

    QLineEdit* edit(const char* name) { return form->findChild<QLineEdit*>(name); }
    QLabel* label(const char* name) { return form->findChild<QLabel*>(name); }

    void retype(QLineEdit* field, const QString& text) {
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

private slots:
    void init() {
        errors.clear();
        original = userDecimalSeparator();
        Application::instance()->setErrorReporter([this](const QString& m) { errors << m; });
        form = new TForm1;
        Application::instance()->setMainWindow(form);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    void cleanup() {
        changeDecimalSeparator(original);
        QCoreApplication::processEvents();
        delete form;
    }

    void separatorFollowsTheRegionalSettingsBroadcast() {
        changeDecimalSeparator(L".");
        QTRY_COMPARE(Application::instance()->decimalSeparator(), QChar(u'.'));
        retype(edit("Edit2"), QStringLiteral("1"));
        retype(edit("Edit1"), QStringLiteral("2.5"));
        QCOMPARE(label("Label7")->text(), QStringLiteral("0.5 mcg"));

        changeDecimalSeparator(L",");
        QTRY_COMPARE(Application::instance()->decimalSeparator(), QChar(u','));
        QCOMPARE(label("Label10")->text(), QStringLiteral("separator is: ,"));
        QCOMPARE(label("Label7")->text(), QStringLiteral("0.5 mcg"));  // nothing recomputed yet
        retype(edit("Edit1"), QStringLiteral("2,5"));
        QCOMPARE(label("Label7")->text(), QStringLiteral("0,5 mcg"));
        QVERIFY(errors.isEmpty());
        retype(edit("Edit1"), QStringLiteral("2.5"));
        QVERIFY(errors.contains(QStringLiteral("'2.' is not a valid floating point value")));

        // A separator of more than one character is not used: "." instead.
        changeDecimalSeparator(L"<>");
        QTRY_COMPARE(Application::instance()->decimalSeparator(), QChar(u'.'));
    }

    void onlyRegionalSettingsBroadcastsAreTakenAsLocaleChanges_data() {
        QTest::addColumn<int>("wParam");
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("taken");
        QTest::newRow("intl") << 0 << "intl" << true;
        QTest::newRow("every section") << 0 << QString() << true;
        QTest::newRow("work area") << int(SPI_SETWORKAREA) << QString() << false;
        QTest::newRow("colours") << 0 << "ImmersiveColorSet" << false;
        QTest::newRow("policy") << 0 << "Policy" << false;
    }
    void onlyRegionalSettingsBroadcastsAreTakenAsLocaleChanges() {
        QFETCH(int, wParam);
        QFETCH(QString, section);
        QFETCH(bool, taken);
        struct Counter : QObject {
            int changes = 0;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (watched == qApp && event->type() == QEvent::LocaleChange) ++changes;
                return false;
            }
        } counter;
        qApp->installEventFilter(&counter);
        const std::wstring text = section.toStdWString();
        DWORD_PTR result = 0;
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, static_cast<WPARAM>(wParam),
                            section.isNull() ? 0 : reinterpret_cast<LPARAM>(text.c_str()),
                            SMTO_ABORTIFHUNG, 5000, &result);
        QTest::qWait(200);
        qApp->removeEventFilter(&counter);
        QCOMPARE(counter.changes > 0, taken);
    }

    void titleComesFromTheRealPathOfTheProgram() {
        const QString path = platform::executablePath();
        QVERIFY2(path.contains(u'\\') && !path.contains(u'/'), qPrintable(path));
        QVERIFY(path.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive));
        QCOMPARE(QFileInfo(path).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        QCOMPARE(Application::instance()->title(), QStringLiteral("windows_platform_test"));
    }

    void layoutUsesTheWindowsFaceWhenPresent() {
        const bool windowsFace = QFontDatabase::hasFamily(QStringLiteral("Microsoft Sans Serif"));
        const QString expected =
            windowsFace ? QStringLiteral("Microsoft Sans Serif") : QStringLiteral("Liberation Sans");
        for (const char* name : {"Label22", "Label1", "Label5", "Label7"}) {
            const QFontInfo shown(label(name)->font());
            QCOMPARE(shown.family(), expected);  // the face itself, not a fallback
        }
        QVERIFY(QFontInfo(label("Label1")->font()).bold());
        QVERIFY(QFontInfo(label("Label5")->font()).bold());
        QVERIFY(!QFontInfo(label("Label22")->font()).bold());
    }
};

int main(int argc, char** argv) {
    Application app(argc, argv);
    PlatformTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "platform_test.moc"
