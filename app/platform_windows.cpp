// SPDX-License-Identifier: GPL-3.0-or-later
// The system interface on Windows: the program's own path, the user's
// regional settings and their change broadcast, the start request, the face.
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFontDatabase>
#include <QWidget>

#include <cwchar>
#include <string>

#include "app/platform.h"

namespace platform {

namespace {

// Qt hands every message of its windows to native event filters first; the
// broadcasts of changed settings reach the program's top-level windows.
class RegionalSettingsWatcher : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "windows_generic_MSG" && announcesRegionalSettings(*static_cast<MSG*>(message))) {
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

}  // namespace platform
