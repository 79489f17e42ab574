// SPDX-License-Identifier: GPL-3.0-or-later
// The window on Windows itself: the separator follows the user's regional
// settings when Windows announces a change, the title comes from the running
// program's real path, the layout's face is the Windows one when present,
// results reach UI Automation as notifications, and the window gets its icon.
#include "app/platform_windows.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <string>

#include "app/application.h"
#include "app/platform.h"
#include "ui/Unit1.h"
#include "ui/result_announcer.h"

namespace {

namespace uia = platform::windows;

// Stands in for UIAutomationCore: records what the program raises, and asks
// the raising provider what UI Automation would ask it.
struct Raised {
    QString text;
    QString activity;
    int kind;
    int processing;
    ProviderOptions options;
    HWND host;
};
QList<Raised> raised;
HWND hostAskedFor = nullptr;
bool clientsListen = true;

BOOL WINAPI fakeClientsAreListening() { return clientsListen; }

HRESULT WINAPI fakeHostProviderFromHwnd(HWND window, IRawElementProviderSimple** provider) {
    hostAskedFor = window;
    *provider = nullptr;
    return S_OK;
}

HRESULT WINAPI fakeRaiseNotificationEvent(IRawElementProviderSimple* provider,
                                          uia::NotificationKind kind,
                                          uia::NotificationProcessing processing, BSTR text,
                                          BSTR activity) {
    Raised entry{QString::fromWCharArray(text, static_cast<int>(SysStringLen(text))),
                 QString::fromWCharArray(activity, static_cast<int>(SysStringLen(activity))),
                 kind,
                 processing,
                 ProviderOptions{},
                 nullptr};
    provider->get_ProviderOptions(&entry.options);
    hostAskedFor = nullptr;
    IRawElementProviderSimple* host = nullptr;
    provider->get_HostRawElementProvider(&host);
    entry.host = hostAskedFor;
    raised << entry;
    return S_OK;
}

std::wstring userDecimalSeparator() {
    wchar_t separator[LOCALE_NAME_MAX_LENGTH];
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator,
                                       LOCALE_NAME_MAX_LENGTH);
    return std::wstring(separator, length > 0 ? length - 1 : 0);
}

// What the regional settings of the control panel do: write the user's
// setting, then tell every top-level window.
[[nodiscard]] bool changeDecimalSeparator(const std::wstring& separator) {
    if (!SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator.c_str())) {
        return false;
    }
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"),
                        SMTO_ABORTIFHUNG, 5000, &result);
    return true;
}

// Puts the user's decimal separator back as it was, however the test that
// changed it ends: a failed check leaves the function at once. The setting
// belongs to the user's account, not to the test.
class UserSeparatorGuard {
public:
    UserSeparatorGuard() : original_(userDecimalSeparator()) {}
    ~UserSeparatorGuard() {
        if (userDecimalSeparator() != original_ && !changeDecimalSeparator(original_)) {
            qWarning("could not restore the decimal separator");
        }
        // Until the program has taken it, for the tests after this one.
        const QChar expected = decimalSeparatorOf(QString::fromStdWString(original_));
        QTest::qWaitFor([&] { return Application::instance()->decimalSeparator() == expected; },
                        30000);
    }
    UserSeparatorGuard(const UserSeparatorGuard&) = delete;
    UserSeparatorGuard& operator=(const UserSeparatorGuard&) = delete;

private:
    const std::wstring original_;
};

}  // namespace

class PlatformTest : public QObject {
    Q_OBJECT

private:
    TForm1* form = nullptr;
    QStringList errors;

    QLineEdit* edit(const char* name) { return form->findChild<QLineEdit*>(name); }
    QLabel* label(const char* name) { return form->findChild<QLabel*>(name); }
    // The first page's controls by what they hold.
    QLineEdit* concentrationField() { return edit("Edit1"); }
    QLineEdit* volumeField() { return edit("Edit2"); }
    QLabel* result() { return label("Label7"); }

    void retype(QLineEdit* field, const QString& text) {
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

private slots:
    void init() {
        errors.clear();
        Application::instance()->setErrorReporter([this](const QString& m) { errors << m; });
        form = new TForm1;
        Application::instance()->setMainWindow(form);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    void cleanup() {
        uia::setUiaFunctions(uia::systemUiaFunctions());
        delete form;
    }

    void separatorFollowsTheRegionalSettingsBroadcast() {
        const UserSeparatorGuard restore;
        QVERIFY(changeDecimalSeparator(L"."));
        QTRY_COMPARE(Application::instance()->decimalSeparator(), QChar(u'.'));
        retype(volumeField(), QStringLiteral("1"));
        retype(concentrationField(), QStringLiteral("2.5"));
        QCOMPARE(result()->text(), QStringLiteral("0.5 mcg"));

        QVERIFY(changeDecimalSeparator(L","));
        QTRY_COMPARE(Application::instance()->decimalSeparator(), QChar(u','));
        QCOMPARE(label("Label10")->text(), QStringLiteral("separator is: ,"));
        QCOMPARE(result()->text(), QStringLiteral("0.5 mcg"));  // nothing recomputed yet
        retype(concentrationField(), QStringLiteral("2,5"));
        QCOMPARE(result()->text(), QStringLiteral("0,5 mcg"));
        QVERIFY(errors.isEmpty());
        retype(concentrationField(), QStringLiteral("2.5"));
        QVERIFY(errors.contains(QStringLiteral("'2.' is not a valid floating point value")));

        // A separator of more than one character is not used: "." instead.
        QVERIFY(changeDecimalSeparator(L"<>"));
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
        // Counts the locale changes the program takes, up to a sentinel: a
        // broadcast of its own, sent after the one under test, that reaches
        // the windows after it. The change, if taken, is queued before the
        // sentinel's event, so when that arrives the count is complete.
        static const UINT sentinel = RegisterWindowMessageW(L"OzoneDoseTestSentinel");
        constexpr auto kSentinelEvent = QEvent::User;
        struct Counter : QObject, QAbstractNativeEventFilter {
            int changes = 0;
            bool sentinelSeen = false;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (watched == qApp && event->type() == QEvent::LocaleChange) ++changes;
                return false;
            }
            bool event(QEvent* event) override {
                if (event->type() == kSentinelEvent) sentinelSeen = true;
                return QObject::event(event);
            }
            bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
                if (static_cast<MSG*>(message)->message == sentinel && !sentinelPosted) {
                    sentinelPosted = true;
                    QCoreApplication::postEvent(this, new QEvent(kSentinelEvent));
                }
                return false;
            }
            bool sentinelPosted = false;
        } counter;
        qApp->installEventFilter(&counter);
        qApp->installNativeEventFilter(&counter);
        const std::wstring text = section.toStdWString();
        DWORD_PTR result = 0;
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, static_cast<WPARAM>(wParam),
                            section.isNull() ? 0 : reinterpret_cast<LPARAM>(text.c_str()),
                            SMTO_ABORTIFHUNG, 5000, &result);
        SendMessageTimeoutW(HWND_BROADCAST, sentinel, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
        QTRY_VERIFY_WITH_TIMEOUT(counter.sentinelSeen, 30000);
        qApp->removeNativeEventFilter(&counter);
        qApp->removeEventFilter(&counter);
        QCOMPARE(counter.changes > 0, taken);
    }

    // The page's result, once the user pauses, as a polite notification from
    // a provider of the program's own that stands for the window.
    void resultsReachUiAutomationAsNotifications_data() {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a screen reader listens")
            << true << QStringList{"The Doze is 0 mcg", "The Doze is 20 mcg"};
        QTest::newRow("no client listens") << false << QStringList{};
    }
    void resultsReachUiAutomationAsNotifications() {
        QFETCH(bool, listening);
        QFETCH(QStringList, expected);
        raised.clear();
        clientsListen = listening;
        uia::setUiaFunctions(
            {&fakeClientsAreListening, &fakeHostProviderFromHwnd, &fakeRaiseNotificationEvent});
        QApplication::setActiveWindow(form);
        QVERIFY(QTest::qWaitForWindowActive(form));
        retype(volumeField(), QStringLiteral("2"));
        // Clicking the other field leaves this one: its 0 mcg is said at once.
        retype(concentrationField(), QStringLiteral("50"));
        QCOMPARE(result()->text(), QStringLiteral("20 mcg"));
        QTRY_VERIFY_WITH_TIMEOUT(!form->findChild<ResultAnnouncer*>("doseAnnouncer")->pending(),
                                 10000);
        QStringList texts;
        for (const Raised& entry : raised) {
            texts << entry.text;
            QCOMPARE(entry.kind, int(uia::NotificationKind_Other));
            QCOMPARE(entry.processing, int(uia::NotificationProcessing_All));
            QVERIFY(entry.options & ProviderOptions_ServerSideProvider);
            QCOMPARE(entry.host, reinterpret_cast<HWND>(form->winId()));
            QVERIFY(!entry.activity.isEmpty());
        }
        QCOMPARE(texts, expected);
    }

    // Without UiaRaiseNotificationEvent (before Windows 10 1709, wine 8) or
    // without UI Automation at all, the program computes and announces nothing.
    void theProgramComputesWithoutTheNotificationFunction_data() {
        QTest::addColumn<bool>("system");
        QTest::newRow("this system's functions") << true;
        QTest::newRow("none") << false;
    }
    void theProgramComputesWithoutTheNotificationFunction() {
        QFETCH(bool, system);
        uia::setUiaFunctions(system ? uia::systemUiaFunctions() : uia::UiaFunctions{});
        retype(volumeField(), QStringLiteral("4"));
        retype(concentrationField(), QStringLiteral("10"));
        QCOMPARE(result()->text(), QStringLiteral("8 mcg"));
        volumeField()->setFocus(Qt::MouseFocusReason);  // leaving says it at once
        QCOMPARE(result()->text(), QStringLiteral("8 mcg"));
        QVERIFY(errors.isEmpty());
    }

    // The window's own icon, for its title bar and the taskbar, reaches the
    // native window in both start states: after the first frame, or at once
    // for a window that starts minimised and draws none.
    void theNativeWindowGetsItsIconInEveryStartState_data() {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("shown") << false;
        QTest::newRow("minimised") << true;
    }
    void theNativeWindowGetsItsIconInEveryStartState() {
        QFETCH(bool, minimised);
        QApplication::setWindowIcon(QIcon());  // as at start: no icon yet
        TForm1 window;
        if (minimised) {
            window.showMinimized();
        } else {
            window.show();
        }
        const auto native = reinterpret_cast<HWND>(window.winId());
        QCOMPARE(SendMessageW(native, WM_GETICON, ICON_BIG, 0), LRESULT{0});
        setWindowIconAfterFirstFrame(window);
        QTRY_VERIFY(SendMessageW(native, WM_GETICON, ICON_BIG, 0) != 0);
        QVERIFY(SendMessageW(native, WM_GETICON, ICON_SMALL, 0) != 0);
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
        const QString expected = windowsFace ? QStringLiteral("Microsoft Sans Serif")
                                             : QStringLiteral("Liberation Sans");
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
