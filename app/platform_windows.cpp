// SPDX-License-Identifier: GPL-3.0-or-later
// The system interface on Windows: the program's own path, the user's
// regional settings and their change broadcast, the start request, the face,
// and announcements to screen readers through UI Automation.
#include "app/platform_windows.h"

#include <uiautomationclient.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFontDatabase>
#include <QPlatformSurfaceEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <string>
#include <type_traits>
#include <vector>

#include "app/platform.h"

namespace platform {

namespace {

// The element announcements come from: a provider of the program's own,
// hosted by a child window that exists only for it. UI Automation raises
// events only for such a server-side provider; the host provider of a
// window cannot raise them, and the top-level window is Qt's, which answers
// for it with a provider of its own. Screen readers look at the sender's
// window: NVDA keeps a notification when the focus is in the same process
// and a window handle can be reached from the sender.
//
// UI Automation calls it from its own threads, for as long as it holds it:
// everything it answers is fixed when it is made.
class NotificationProvider final : public IRawElementProviderSimple {
public:
    NotificationProvider(HWND window, windows::UiaHostProviderFromHwnd hostProviderFromHwnd)
        : window_(window), hostProviderFromHwnd_(hostProviderFromHwnd) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!object) {
            return E_INVALIDARG;
        }
        if (id == __uuidof(IUnknown) || id == __uuidof(IRawElementProviderSimple)) {
            *object = static_cast<IRawElementProviderSimple*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override {
        if (!options) {
            return E_INVALIDARG;
        }
        *options = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** pattern) override {
        if (!pattern) {
            return E_INVALIDARG;
        }
        *pattern = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* value) override {
        if (!value) {
            return E_INVALIDARG;
        }
        VariantInit(value);  // VT_EMPTY: the host's answer, or none
        switch (property) {
            // Left out of the control and content views: a walk through the
            // window's elements passes over it.
            case UIA_IsControlElementPropertyId:
            case UIA_IsContentElementPropertyId:
                value->vt = VT_BOOL;
                value->boolVal = VARIANT_FALSE;
                break;
            case UIA_ProviderDescriptionPropertyId:
                value->bstrVal = SysAllocString(L"Ozone Dose Calculator: announcements of results");
                if (!value->bstrVal) {
                    return E_OUTOFMEMORY;
                }
                value->vt = VT_BSTR;
                break;
            case UIA_ControlTypePropertyId:
                value->vt = VT_I4;
                value->lVal = kPaneControlType;
                break;
            case UIA_ProcessIdPropertyId:
                value->vt = VT_I4;
                value->lVal = static_cast<LONG>(GetCurrentProcessId());
                break;
            default:
                break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_HostRawElementProvider(IRawElementProviderSimple** host) override {
        if (!host) {
            return E_INVALIDARG;
        }
        *host = nullptr;
        return hostProviderFromHwnd_ ? hostProviderFromHwnd_(window_, host) : S_OK;
    }

private:
    // UIA_PaneControlTypeId; mingw-w64's headers have no control types.
    static constexpr LONG kPaneControlType = 50033;

    ~NotificationProvider() = default;

    const HWND window_;
    const windows::UiaHostProviderFromHwnd hostProviderFromHwnd_;
    std::atomic<ULONG> references_{1};
};

// A top-level window's notification source: its child window and the
// provider that child answers with. Made when the window is first shown, or
// at its first announcement, it lives until Qt destroys the native window,
// or until the program ends.
struct NotificationSource {
    HWND parent = nullptr;
    HWND child = nullptr;
    NotificationProvider* provider = nullptr;
};

constexpr wchar_t kNotificationWindowClass[] = L"OzoneDoseNotificationSource";

// The windows' notification sources, on the GUI thread.
std::vector<NotificationSource*>& notificationSources() {
    static std::vector<NotificationSource*> sources;
    return sources;
}

windows::UiaFunctions& uiaFunctions();

// The child window stops handing out the provider, UI Automation lets go of
// it, then the child window goes. When Windows destroys the child with its
// parent, it is already on its way.
void retire(NotificationSource* source, bool childGoing) {
    std::erase(notificationSources(), source);
    // Detached first: disconnecting makes COM calls, during which the
    // thread's apartment delivers sent messages, WM_GETOBJECT among them.
    // A provider handed out then would be one being disconnected.
    SetWindowLongPtrW(source->child, GWLP_USERDATA, 0);
    const windows::UiaFunctions& uia = uiaFunctions();
    if (uia.disconnectProvider) {
        uia.disconnectProvider(source->provider);
    }
    // Tells UI Automation that the window's provider is gone (it may keep
    // a map of it for older clients).
    if (uia.returnRawElementProvider) {
        uia.returnRawElementProvider(source->child, 0, 0, nullptr);
    }
    if (!childGoing) {
        DestroyWindow(source->child);
    }
    source->provider->Release();
    delete source;
}

LRESULT CALLBACK notificationWindowProcedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    // The window's source, once CreateWindowExW has returned and the
    // provider exists; none before that, and none once it is retired.
    auto* source = reinterpret_cast<NotificationSource*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_NCHITTEST:
            return HTTRANSPARENT;  // the mouse goes through to the window below
        case WM_GETOBJECT:
            // Every request goes to UI Automation as it came: the function
            // tells its own object id from the others and answers for them.
            if (source && source->provider && uiaFunctions().returnRawElementProvider) {
                return uiaFunctions().returnRawElementProvider(window, wParam, lParam,
                                                               source->provider);
            }
            break;
        case WM_DESTROY:
            if (source && source->provider) {
                retire(source, true);
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Qt tells a window's QWindow before it destroys the native window: the
// source goes first, in its own order.
class SurfaceWatcher : public QObject {
public:
    SurfaceWatcher(QWindow& window, HWND child) : QObject(&window), child_(child) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            for (NotificationSource* source : notificationSources()) {
                if (source->child == child_) {
                    retire(source, false);
                    break;
                }
            }
            deleteLater();
        }
        return false;
    }

private:
    const HWND child_;
};

// The source of window's top-level window, made if it has none yet; null
// when no child window can be made.
NotificationSource* notificationSourceOf(QWidget& window) {
    QWidget& top = *window.window();
    const auto parent = reinterpret_cast<HWND>(top.winId());
    for (NotificationSource* source : notificationSources()) {
        if (source->parent == parent) {
            return source;
        }
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    static const bool registered = [instance] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &notificationWindowProcedure;
        windowClass.hInstance = instance;
        // Its one pixel in the colour of the window's face.
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kNotificationWindowClass;
        if (RegisterClassExW(&windowClass) == 0) {
            return false;
        }
        // Also when the window is never destroyed before the program ends.
        qAddPostRoutine(&windows::endAnnouncements);
        return true;
    }();
    if (!registered) {
        return nullptr;
    }
    // One pixel, not none: notifications from a window of no size are
    // dropped. Disabled and transparent to hits, so that the mouse reaches
    // the window beneath it; left out of the parent's notifications, which
    // go to Qt.
    const HWND child = CreateWindowExW(
        WS_EX_NOPARENTNOTIFY | WS_EX_TRANSPARENT, kNotificationWindowClass, L"",
        WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0, 1, 1, parent, nullptr, instance, nullptr);
    if (!child) {
        return nullptr;
    }
    // The window learns of its source only now: a creation that failed
    // after the window's first messages leaves nothing behind to retire.
    auto* source = new NotificationSource{
        parent, child, new NotificationProvider(child, uiaFunctions().hostProviderFromHwnd)};
    SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(source));
    notificationSources().push_back(source);
    if (QWindow* native = top.windowHandle()) {
        native->installEventFilter(new SurfaceWatcher(*native, source->child));
    }
    return source;
}

windows::UiaFunctions lookUpUiaFunctions() {
    windows::UiaFunctions uia;
    HMODULE library =
        LoadLibraryExW(L"UIAutomationCore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) {
        return uia;
    }
    // The library stays loaded for the program's life.
    const auto find = [library](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            reinterpret_cast<void*>(GetProcAddress(library, name)));
    };
    find(uia.clientsAreListening, "UiaClientsAreListening");
    find(uia.hostProviderFromHwnd, "UiaHostProviderFromHwnd");
    find(uia.raiseNotificationEvent, "UiaRaiseNotificationEvent");
    find(uia.returnRawElementProvider, "UiaReturnRawElementProvider");
    find(uia.disconnectProvider, "UiaDisconnectProvider");
    find(uia.disconnectAllProviders, "UiaDisconnectAllProviders");
    return uia;
}

windows::UiaFunctions& uiaFunctions() {
    static windows::UiaFunctions functions = windows::systemUiaFunctions();
    return functions;
}

// Qt hands every message of its windows to native event filters first; the
// broadcasts of changed settings reach the program's top-level windows.
class RegionalSettingsWatcher : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "windows_generic_MSG" &&
            announcesRegionalSettings(*static_cast<MSG*>(message))) {
            QCoreApplication::postEvent(QCoreApplication::instance(),
                                        new QEvent(QEvent::LocaleChange));
        }
        return false;
    }

private:
    bool announcesRegionalSettings(const MSG& message) const {
        // A re-created taskbar means the shell restarted, maybe with other settings.
        if (taskbarCreated_ != 0 && message.message == taskbarCreated_) {
            return true;
        }
        // WM_SETTINGCHANGE is WM_WININICHANGE: wParam 0 and the section
        // "intl", or no section at all for "everything may have changed".
        // A non-zero wParam announces a SystemParametersInfo change instead.
        if (message.message != WM_SETTINGCHANGE || message.wParam != 0) {
            return false;
        }
        const auto* section = reinterpret_cast<const wchar_t*>(message.lParam);
        return section == nullptr || std::wcscmp(section, L"intl") == 0;
    }

    const UINT taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
};

}  // namespace

QString executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return QCoreApplication::applicationFilePath();
        }
        if (length < path.size()) {
            path.resize(length);
            return QString::fromStdWString(path);
        }
        path.resize(path.size() * 2);  // cut off: a longer path than MAX_PATH
    }
}

QString decimalSeparator() {
    // The user's default locale as it is now, not the one the program started
    // with: after a change of the regional format this is the new one.
    wchar_t separator[LOCALE_NAME_MAX_LENGTH];
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator,
                                       LOCALE_NAME_MAX_LENGTH);
    if (length <= 1) {
        return {};
    }
    return QString::fromWCharArray(separator, length - 1);
}

void watchRegionalSettings(QApplication& application) {
    static RegionalSettingsWatcher watcher;
    application.installNativeEventFilter(&watcher);
}

QString preferredFace() {
    // The TrueType successor of the face the layout was designed with.
    const QString face = QStringLiteral("Microsoft Sans Serif");
    return QFontDatabase::hasFamily(face) ? face : QString();
}

// Qt 6.8's QAccessibleAnnouncementEvent, as bench/announcement_probe.py
// measured it under wine 10: UiaRaiseNotificationEvent with the same text,
// NotificationKind_Other and NotificationProcessing_All when polite
// (ImportantAll when assertive), but an empty activity id, and from the
// provider Qt gives for the top-level window, not from a source of its own.
// Qt drops the event until some UI Automation client has sent the window
// WM_GETOBJECT, and tells its caller nothing either way.
bool announce(QWidget& window, const QString& text) {
    const windows::UiaFunctions& uia = uiaFunctions();
    if (!uia.raiseNotificationEvent || !uia.clientsAreListening || !uia.clientsAreListening()) {
        return false;
    }
    NotificationSource* source = notificationSourceOf(window);
    if (!source) {
        return false;
    }
    BSTR message = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()),
                                     static_cast<UINT>(text.size()));
    BSTR activity = SysAllocString(L"ozone-dose.result");
    // Not an important notification: screen readers finish what they are
    // saying (the echo of the last key, the field just entered) first.
    const HRESULT raised =
        message && activity
            ? uia.raiseNotificationEvent(source->provider, windows::NotificationKind_Other,
                                         windows::NotificationProcessing_All, message, activity)
            : E_OUTOFMEMORY;
    SysFreeString(activity);
    SysFreeString(message);
    // A refused notification is not tried again: by then it would come late,
    // and the next result brings the next one.
    return SUCCEEDED(raised);
}

void prepareAnnouncements(QWidget& window) {
    // Only where a notification can be raised at all.
    if (uiaFunctions().raiseNotificationEvent) {
        notificationSourceOf(window);
    }
}

void showMainWindow(QWidget& window) {
    // Whoever started the program (a shortcut set to "Maximised", "start /min")
    // asks through the startup information; Qt itself does not read it.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if (startup.dwFlags & STARTF_USESHOWWINDOW) {
        switch (startup.wShowWindow) {
            case SW_SHOWMAXIMIZED:
                window.showMaximized();
                return;
            case SW_SHOWMINNOACTIVE:
            case SW_SHOWMINIMIZED:
            case SW_MINIMIZE:
                window.showMinimized();
                return;
            default:
                break;
        }
    }
    window.show();
}

namespace windows {

const UiaFunctions& systemUiaFunctions() {
    static const UiaFunctions functions = lookUpUiaFunctions();
    return functions;
}

void setUiaFunctions(const UiaFunctions& functions) { uiaFunctions() = functions; }

void endAnnouncements() {
    while (!notificationSources().empty()) {
        retire(notificationSources().back(), false);
    }
    // As UI Automation's documentation asks of a program that ends: what
    // else it holds of the program's providers goes too, Qt's among them.
    if (uiaFunctions().disconnectAllProviders) {
        uiaFunctions().disconnectAllProviders();
    }
}

}  // namespace windows

}  // namespace platform
