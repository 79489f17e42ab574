// SPDX-License-Identifier: GPL-3.0-or-later
// The system interface on Windows: the program's own path, the user's
// regional settings and their change broadcast, the start request, the face,
// and announcements to screen readers through UI Automation.
#include "app/platform_windows.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFontDatabase>
#include <QWidget>

#include <atomic>
#include <cwchar>
#include <string>
#include <type_traits>

#include "app/platform.h"

namespace platform {

namespace {

// The element a notification comes from: a provider of the program's own,
// standing for the window. UI Automation raises events only for such a
// server-side provider; the host provider of a window cannot raise them.
// Everything else about the element comes from that host provider.
class AnnouncementProvider final : public IRawElementProviderSimple {
public:
    AnnouncementProvider(HWND window, const windows::UiaFunctions& uia)
        : window_(window), uia_(uia) {}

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
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID, VARIANT* value) override {
        if (!value) {
            return E_INVALIDARG;
        }
        value->vt = VT_EMPTY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_HostRawElementProvider(IRawElementProviderSimple** host) override {
        if (!host) {
            return E_INVALIDARG;
        }
        *host = nullptr;
        return uia_.hostProviderFromHwnd ? uia_.hostProviderFromHwnd(window_, host) : S_OK;
    }

private:
    ~AnnouncementProvider() = default;

    HWND window_;
    windows::UiaFunctions uia_;
    std::atomic<ULONG> references_{1};
};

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

bool announce(QWidget& window, const QString& text) {
    const windows::UiaFunctions& uia = uiaFunctions();
    if (!uia.raiseNotificationEvent || !uia.clientsAreListening || !uia.clientsAreListening()) {
        return false;
    }
    auto* provider =
        new AnnouncementProvider(reinterpret_cast<HWND>(window.window()->winId()), uia);
    BSTR message = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()),
                                     static_cast<UINT>(text.size()));
    BSTR activity = SysAllocString(L"ozone-dose.result");
    // Not an important notification: screen readers finish what they are
    // saying (the echo of the last key) first.
    uia.raiseNotificationEvent(provider, windows::NotificationKind_Other,
                               windows::NotificationProcessing_All, message, activity);
    SysFreeString(activity);
    SysFreeString(message);
    provider->Release();
    return true;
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

}  // namespace windows

}  // namespace platform
