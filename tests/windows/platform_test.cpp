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
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include <uiautomationclient.h>

#include "app/application.h"
#include "app/platform.h"
#include "ui/Unit1.h"
#include "ui/result_announcer.h"

namespace {

namespace uia = platform::windows;

// Stands in for UIAutomationCore: records what the program raises and
// disconnects, and asks the providers what UI Automation would ask them.
struct Raised {
    QString text;
    QString activity;
    int kind;
    int processing;
    IRawElementProviderSimple* provider;
};
QList<Raised> raised;
HRESULT raiseAnswer = S_OK;
bool clientsListen = true;
// Whether the fake raise keeps each provider it is given, as UI Automation
// does until it is done with it.
bool keepProviders = false;
QList<IRawElementProviderSimple*> kept;
// UI Automation asks for a provider's host from its own threads.
std::atomic<HWND> hostAskedFor = nullptr;
struct Disconnected {
    IRawElementProviderSimple* provider;
    bool windowAlive;  // whether the provider's window still existed
    // Whether the window still handed the provider out: UI Automation's
    // WM_GETOBJECT, sent to it from within the disconnection, as the
    // apartment delivers sent messages during the COM calls it makes.
    bool handedOut;
};
QList<Disconnected> disconnected;
// What was disconnected when everything was, at the program's end.
QList<QList<IRawElementProviderSimple*>> disconnectedAll;
struct Returned {
    HWND window;
    IRawElementProviderSimple* provider;
    WPARAM wParam;
    LPARAM lParam;
};
QList<Returned> returned;

// The object id of WM_GETOBJECT that asks for a UI Automation provider.
constexpr LPARAM kUiaRootObjectId = -25;

BOOL WINAPI fakeClientsAreListening() { return clientsListen; }

HRESULT WINAPI fakeHostProviderFromHwnd(HWND window, IRawElementProviderSimple** provider) {
    hostAskedFor = window;
    *provider = nullptr;
    return S_OK;
}

// The window a provider stands on, as UI Automation learns it: from its host.
HWND windowOf(IRawElementProviderSimple* provider) {
    hostAskedFor = nullptr;
    IRawElementProviderSimple* host = nullptr;
    provider->get_HostRawElementProvider(&host);
    return hostAskedFor;
}

HRESULT WINAPI fakeRaiseNotificationEvent(IRawElementProviderSimple* provider,
                                          uia::NotificationKind kind,
                                          uia::NotificationProcessing processing, BSTR text,
                                          BSTR activity) {
    raised << Raised{QString::fromWCharArray(text, static_cast<int>(SysStringLen(text))),
                     QString::fromWCharArray(activity, static_cast<int>(SysStringLen(activity))),
                     kind, processing, provider};
    if (keepProviders) {
        provider->AddRef();
        kept << provider;
    }
    return raiseAnswer;
}

HRESULT WINAPI fakeDisconnectProvider(IRawElementProviderSimple* provider) {
    const HWND window = windowOf(provider);
    const qsizetype before = returned.size();
    SendMessageW(window, WM_GETOBJECT, 0, kUiaRootObjectId);
    disconnected << Disconnected{provider, IsWindow(window) != FALSE, returned.size() > before};
    return S_OK;
}

HRESULT WINAPI fakeDisconnectAllProviders() {
    QList<IRawElementProviderSimple*> providers;
    for (const Disconnected& entry : disconnected) {
        providers << entry.provider;
    }
    disconnectedAll << providers;
    return S_OK;
}

// Records what the window answers WM_GETOBJECT with, and hands it on to the
// system's function.
LRESULT WINAPI recordingReturnRawElementProvider(HWND window, WPARAM wParam, LPARAM lParam,
                                                 IRawElementProviderSimple* provider) {
    if (provider) {
        returned << Returned{window, provider, wParam, lParam};
    }
    const auto system = uia::systemUiaFunctions().returnRawElementProvider;
    return system ? system(window, wParam, lParam, provider) : 0;
}

uia::UiaFunctions fakeUia() {
    return {&fakeClientsAreListening,    &fakeHostProviderFromHwnd,
            &fakeRaiseNotificationEvent, &recordingReturnRawElementProvider,
            &fakeDisconnectProvider,     &fakeDisconnectAllProviders};
}

// The native windows inside a window. Qt draws its widgets itself, without
// windows of their own.
QList<HWND> nativeChildren(HWND parent) {
    QList<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) {
            reinterpret_cast<QList<HWND>*>(list)->append(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

// A property's value as text: its type, then the value.
QString describe(const VARIANT& value) {
    switch (value.vt) {
        case VT_EMPTY:
            return QStringLiteral("empty");
        case VT_BOOL:
            return value.boolVal ? QStringLiteral("bool true") : QStringLiteral("bool false");
        case VT_I4:
            return QStringLiteral("int %1").arg(value.lVal);
        case VT_BSTR:
            return QStringLiteral("text ") +
                   QString::fromWCharArray(value.bstrVal,
                                           static_cast<int>(SysStringLen(value.bstrVal)));
        default:
            return QStringLiteral("type %1").arg(value.vt);
    }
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
        if (!QTest::qWaitFor(
                [&] { return Application::instance()->decimalSeparator() == expected; }, 30000)) {
            qWarning("the program did not take the restored decimal separator");
        }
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

    HWND formWindow() { return reinterpret_cast<HWND>(form->winId()); }

    // A new window, shown while functions stand for UI Automation: its
    // notification source is made as it is shown.
    void reopenWith(const uia::UiaFunctions& functions) {
        delete form;
        uia::setUiaFunctions(functions);
        form = new TForm1;
        Application::instance()->setMainWindow(form);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }

private slots:
    void init() {
        errors.clear();
        raised.clear();
        disconnected.clear();
        disconnectedAll.clear();
        returned.clear();
        raiseAnswer = S_OK;
        clientsListen = true;
        keepProviders = false;
        Application::instance()->setErrorReporter([this](const QString& m) { errors << m; });
        // The window's notification source is made as it is shown, with the
        // fakes' host function in its provider.
        uia::setUiaFunctions(fakeUia());
        form = new TForm1;
        Application::instance()->setMainWindow(form);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    void cleanup() {
        delete form;
        form = nullptr;
        for (IRawElementProviderSimple* provider : std::exchange(kept, {})) {
            provider->Release();
        }
        uia::setUiaFunctions(uia::systemUiaFunctions());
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
    // a provider of the program's own, the same each time, on a child window
    // of the program's window.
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
        clientsListen = listening;
        uia::setUiaFunctions(fakeUia());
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
            QVERIFY(!entry.activity.isEmpty());
            QCOMPARE(entry.provider, raised.front().provider);
            ProviderOptions options{};
            QCOMPARE(entry.provider->get_ProviderOptions(&options), S_OK);
            QVERIFY(options & ProviderOptions_ServerSideProvider);
            QCOMPARE(GetParent(windowOf(entry.provider)), formWindow());
        }
        QCOMPARE(texts, expected);
    }

    // What announcements come from: a window of one pixel inside the
    // program's window, there for nothing else, which the mouse passes
    // through. It is made as the window is shown, before the first
    // announcement; the next announcement comes from it again.
    void notificationsComeFromAOnePixelChildWindow() {
        const QList<HWND> made = nativeChildren(formWindow());
        QCOMPARE(made.size(), 1);
        QVERIFY(platform::announce(*form, QStringLiteral("The Doze is 8 mcg")));
        QCOMPARE(raised.size(), 1);
        const HWND child = windowOf(raised[0].provider);
        QCOMPARE(made, QList<HWND>{child});
        QCOMPARE(nativeChildren(formWindow()), QList<HWND>{child});
        QCOMPARE(GetParent(child), formWindow());

        const LONG style = GetWindowLongW(child, GWL_STYLE);
        QVERIFY(style & WS_CHILD);
        QVERIFY(!(style & WS_POPUP));
        QVERIFY(style & WS_DISABLED);
        QVERIFY(IsWindowVisible(child));
        RECT area{};
        QVERIFY(GetWindowRect(child, &area));
        QCOMPARE(area.right - area.left, 1L);
        QCOMPARE(area.bottom - area.top, 1L);
        // A click on its pixel lands in the program's window.
        QCOMPARE(WindowFromPoint(POINT{area.left, area.top}), formWindow());
        QCOMPARE(SendMessageW(child, WM_NCHITTEST, 0, MAKELPARAM(area.left, area.top)),
                 LRESULT{HTTRANSPARENT});

        QVERIFY(platform::announce(*form, QStringLiteral("The Doze is 9 mcg")));
        QCOMPARE(raised.size(), 2);
        QCOMPARE(raised[1].provider, raised[0].provider);
        QCOMPARE(nativeChildren(formWindow()), QList<HWND>{child});
    }

    // UI Automation holds the provider and calls it from its own threads
    // after the raise has returned. The provider lives on while it is held,
    // answers from any thread, is disconnected while its window still
    // exists, and is deleted when the last holder lets go.
    void aProviderHeldByUiAutomationLivesOnAndGoesWithItsWindow() {
        keepProviders = true;
        uia::setUiaFunctions(fakeUia());
        QVERIFY(platform::announce(*form, QStringLiteral("The Doze is 8 mcg")));
        QCOMPARE(kept.size(), 1);
        IRawElementProviderSimple* provider = kept.takeFirst();
        auto releaseOnFailure = qScopeGuard([&] { provider->Release(); });

        HWND host = nullptr;
        ProviderOptions options{};
        VARIANT process;
        std::thread([&] {
            host = windowOf(provider);
            provider->get_ProviderOptions(&options);
            provider->GetPropertyValue(UIA_ProcessIdPropertyId, &process);
        }).join();
        QCOMPARE(GetParent(host), formWindow());
        QVERIFY(options & ProviderOptions_ServerSideProvider);
        QCOMPARE(describe(process), QStringLiteral("int %1").arg(GetCurrentProcessId()));
        provider->AddRef();
        QVERIFY(provider->Release() >= 2);  // the program holds it too

        delete form;
        form = nullptr;
        QVERIFY(!IsWindow(host));
        QCOMPARE(disconnected.size(), 1);
        QCOMPARE(disconnected[0].provider, provider);
        QVERIFY(disconnected[0].windowAlive);
        QVERIFY(!disconnected[0].handedOut);
        releaseOnFailure.dismiss();
        QCOMPARE(provider->Release(), ULONG{0});  // deleted
    }

    // What UI Automation asks the provider, from a thread of its own.
    void theProviderAnswersFromAnyThread_data() {
        QTest::addColumn<int>("property");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not a control element")
            << int(UIA_IsControlElementPropertyId) << QStringLiteral("bool false");
        QTest::newRow("not a content element")
            << int(UIA_IsContentElementPropertyId) << QStringLiteral("bool false");
        QTest::newRow("a pane") << int(UIA_ControlTypePropertyId)
                                << QStringLiteral("int 50033");  // UIA_PaneControlTypeId
        QTest::newRow("this process")
            << int(UIA_ProcessIdPropertyId) << QStringLiteral("int %1").arg(GetCurrentProcessId());
        QTest::newRow("described")
            << int(UIA_ProviderDescriptionPropertyId)
            << QStringLiteral("text Ozone Dose Calculator: announcements of results");
        QTest::newRow("the name is the host's")
            << int(UIA_NamePropertyId) << QStringLiteral("empty");
    }
    void theProviderAnswersFromAnyThread() {
        QFETCH(int, property);
        QFETCH(QString, expected);
        keepProviders = true;
        uia::setUiaFunctions(fakeUia());
        QVERIFY(platform::announce(*form, QStringLiteral("The Doze is 8 mcg")));
        QCOMPARE(kept.size(), 1);
        VARIANT value;
        HRESULT answer = E_FAIL;
        std::thread([&] { answer = kept[0]->GetPropertyValue(property, &value); }).join();
        QCOMPARE(answer, S_OK);
        const QString got = describe(value);
        VariantClear(&value);
        QCOMPARE(got, expected);
    }

    // The provider is nothing else: UI Automation asks for richer interfaces
    // first and must hear that there are none.
    void theProviderRefusesUnknownInterfaces_data() {
        QTest::addColumn<QUuid>("iid");
        QTest::addColumn<bool>("known");
        QTest::newRow("IUnknown") << QUuid(__uuidof(IUnknown)) << true;
        QTest::newRow("IRawElementProviderSimple")
            << QUuid(__uuidof(IRawElementProviderSimple)) << true;
        QTest::newRow("IRawElementProviderFragment")
            << QUuid(__uuidof(IRawElementProviderFragment)) << false;
        QTest::newRow("IRawElementProviderFragmentRoot")
            << QUuid(__uuidof(IRawElementProviderFragmentRoot)) << false;
        QTest::newRow("IAccessibleEx") << QUuid(__uuidof(IAccessibleEx)) << false;
        QTest::newRow("IDispatch") << QUuid(__uuidof(IDispatch)) << false;
        QTest::newRow("IMarshal") << QUuid(__uuidof(IMarshal)) << false;
    }
    void theProviderRefusesUnknownInterfaces() {
        QFETCH(QUuid, iid);
        QFETCH(bool, known);
        keepProviders = true;
        uia::setUiaFunctions(fakeUia());
        QVERIFY(platform::announce(*form, QStringLiteral("The Doze is 8 mcg")));
        QCOMPARE(kept.size(), 1);
        void* object = reinterpret_cast<void*>(1);
        HRESULT answer = E_FAIL;
        std::thread([&] {
            answer = kept[0]->QueryInterface(static_cast<GUID>(iid), &object);
        }).join();
        QCOMPARE(answer, known ? S_OK : E_NOINTERFACE);
        QCOMPARE(object != nullptr, known);
        if (object) {
            static_cast<IUnknown*>(object)->Release();
        }
    }

    // The child window answers UI Automation's WM_GETOBJECT with the
    // provider that raises the notifications, through the system's own
    // UiaReturnRawElementProvider: a UI Automation client that asks for the
    // child window's element gets the provider's answers. Every request goes
    // to that function as it came, other object ids too: it answers them.
    void theChildWindowAnswersWmGetObjectWithTheProvider() {
        // wine 8 has these two, and the client functions below.
        QVERIFY(uia::systemUiaFunctions().returnRawElementProvider &&
                uia::systemUiaFunctions().disconnectProvider);
        const HMODULE core = GetModuleHandleW(L"UIAutomationCore.dll");
        QVERIFY(core);
        // HUIANODE; mingw-w64's uiautomationcoreapi.h does not compile as C++.
        using Node = void*;
        using NodeFromHandle = HRESULT(WINAPI*)(HWND, Node*);
        using GetPropertyValue = HRESULT(WINAPI*)(Node, PROPERTYID, VARIANT*);
        using NodeRelease = BOOL(WINAPI*)(Node);
        const auto nodeFromHandle = reinterpret_cast<NodeFromHandle>(
            reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeFromHandle")));
        const auto getPropertyValue = reinterpret_cast<GetPropertyValue>(
            reinterpret_cast<void*>(GetProcAddress(core, "UiaGetPropertyValue")));
        const auto nodeRelease = reinterpret_cast<NodeRelease>(
            reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeRelease")));
        QVERIFY(nodeFromHandle && getPropertyValue && nodeRelease);
        uia::UiaFunctions functions = fakeUia();
        functions.disconnectProvider = uia::systemUiaFunctions().disconnectProvider;
        uia::setUiaFunctions(functions);
        QVERIFY(platform::announce(*form, QStringLiteral("The Doze is 8 mcg")));
        const HWND child = windowOf(raised[0].provider);

        constexpr WPARAM kFlags = 0x12;
        SendMessageW(child, WM_GETOBJECT, kFlags, static_cast<LPARAM>(OBJID_CLIENT));
        QCOMPARE(returned.size(), 1);
        QCOMPARE(returned[0].window, child);
        QCOMPARE(returned[0].provider, raised[0].provider);
        QCOMPARE(returned[0].wParam, kFlags);
        QCOMPARE(returned[0].lParam, static_cast<LPARAM>(OBJID_CLIENT));

        Node node = nullptr;
        QCOMPARE(nodeFromHandle(child, &node), S_OK);
        const auto releaseNode = qScopeGuard([&] { nodeRelease(node); });
        QCOMPARE(returned.size(), 2);
        QCOMPARE(returned[1].window, child);
        QCOMPARE(returned[1].provider, raised[0].provider);
        QCOMPARE(returned[1].lParam, kUiaRootObjectId);
        VARIANT value;
        QCOMPARE(getPropertyValue(node, UIA_IsControlElementPropertyId, &value), S_OK);
        QCOMPARE(describe(value), QStringLiteral("bool false"));  // the provider's, not a default
    }

    // Without UiaRaiseNotificationEvent (before Windows 10 1709, wine 8),
    // without any UI Automation, or when it refuses a notification, the
    // announcement says so, and no second try follows a refusal.
    void anAnnouncementTellsWhetherItWentOut_data() {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("withRaise");
        QTest::addColumn<bool>("withUia");
        QTest::addColumn<HRESULT>("answer");
        QTest::addColumn<bool>("wentOut");
        QTest::addColumn<int>("raises");
        QTest::newRow("raised") << true << true << true << S_OK << true << 1;
        QTest::newRow("refused, not tried again")
            << true << true << true << HRESULT(0x80040201) /* UIA_E_ELEMENTNOTAVAILABLE */
            << false << 1;
        QTest::newRow("no client listens") << false << true << true << S_OK << false << 0;
        QTest::newRow("only the raise function missing")
            << true << false << true << S_OK << false << 0;
        QTest::newRow("no UI Automation") << true << true << false << S_OK << false << 0;
    }
    void anAnnouncementTellsWhetherItWentOut() {
        QFETCH(bool, listening);
        QFETCH(bool, withRaise);
        QFETCH(bool, withUia);
        QFETCH(HRESULT, answer);
        QFETCH(bool, wentOut);
        QFETCH(int, raises);
        clientsListen = listening;
        raiseAnswer = answer;
        uia::UiaFunctions functions = withUia ? fakeUia() : uia::UiaFunctions{};
        if (!withRaise) {
            functions.raiseNotificationEvent = nullptr;
        }
        uia::setUiaFunctions(functions);
        QCOMPARE(platform::announce(*form, QStringLiteral("The Doze is 8 mcg")), wentOut);
        QCOMPARE(raised.size(), raises);
    }

    // The child window is made as the window is first shown, where a
    // notification can be raised at all; with no client listening yet, as
    // a screen reader may start later.
    void theChildWindowIsMadeWhenTheWindowIsShown_data() {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("withRaise");
        QTest::addColumn<bool>("withUia");
        QTest::addColumn<int>("children");
        QTest::newRow("a client listens") << true << true << true << 1;
        QTest::newRow("none listens yet") << false << true << true << 1;
        QTest::newRow("no raise function") << true << false << true << 0;
        QTest::newRow("no UI Automation") << true << true << false << 0;
    }
    void theChildWindowIsMadeWhenTheWindowIsShown() {
        QFETCH(bool, listening);
        QFETCH(bool, withRaise);
        QFETCH(bool, withUia);
        QFETCH(int, children);
        clientsListen = listening;
        uia::UiaFunctions functions = withUia ? fakeUia() : uia::UiaFunctions{};
        if (!withRaise) {
            functions.raiseNotificationEvent = nullptr;
        }
        reopenWith(functions);
        QCOMPARE(nativeChildren(formWindow()).size(), children);
        QVERIFY(raised.isEmpty());
    }

    // The provider is detached from its window before it is disconnected,
    // when the window goes and when the program ends; at the end, once
    // every source is retired, UI Automation lets go of all the rest.
    void teardownDetachesThenDisconnectsThenLetsGoOfAll() {
        QVERIFY(platform::announce(*form, QStringLiteral("The Doze is 8 mcg")));
        IRawElementProviderSimple* provider = raised[0].provider;
        const HWND child = windowOf(provider);
        uia::endAnnouncements();
        QCOMPARE(disconnected.size(), 1);
        QCOMPARE(disconnected[0].provider, provider);
        QVERIFY(disconnected[0].windowAlive);
        QVERIFY(!disconnected[0].handedOut);
        QVERIFY(!IsWindow(child));
        QCOMPARE(disconnectedAll, QList<QList<IRawElementProviderSimple*>>{{provider}});
        // The window has no source left: closing it disconnects nothing more.
        delete form;
        form = nullptr;
        QCOMPARE(disconnected.size(), 1);
    }

    // Without the notification function, or without UI Automation at all,
    // the program computes as before.
    void theProgramComputesWithoutTheNotificationFunction_data() {
        QTest::addColumn<QString>("functions");
        QTest::newRow("this system's functions") << "system";
        QTest::newRow("all but the raise") << "no raise";
        QTest::newRow("none") << "none";
    }
    void theProgramComputesWithoutTheNotificationFunction() {
        QFETCH(QString, functions);
        uia::UiaFunctions chosen = uia::systemUiaFunctions();
        if (functions == u"no raise") {
            chosen = fakeUia();
            chosen.raiseNotificationEvent = nullptr;
        } else if (functions == u"none") {
            chosen = {};
        }
        uia::setUiaFunctions(chosen);
        retype(volumeField(), QStringLiteral("4"));
        retype(concentrationField(), QStringLiteral("10"));
        QCOMPARE(result()->text(), QStringLiteral("8 mcg"));
        volumeField()->setFocus(Qt::MouseFocusReason);  // leaving says it at once
        QTRY_VERIFY_WITH_TIMEOUT(!form->findChild<ResultAnnouncer*>("doseAnnouncer")->pending(),
                                 10000);
        QCOMPARE(result()->text(), QStringLiteral("8 mcg"));
        QVERIFY(raised.isEmpty());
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
