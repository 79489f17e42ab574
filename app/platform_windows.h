// SPDX-License-Identifier: GPL-3.0-or-later
// What of the Windows system interface its tests look into: the UI
// Automation functions that carry announcements to screen readers.
#pragma once

#include <windows.h>

#include <ole2.h>
#include <uiautomationcore.h>

namespace platform::windows {

// UI Automation's NotificationKind and NotificationProcessing (Windows 10
// 1709); mingw-w64's headers do not have them yet.
enum NotificationKind : int {
    NotificationKind_ItemAdded = 0,
    NotificationKind_ItemRemoved = 1,
    NotificationKind_ActionCompleted = 2,
    NotificationKind_ActionAborted = 3,
    NotificationKind_Other = 4,
};
enum NotificationProcessing : int {
    NotificationProcessing_ImportantAll = 0,
    NotificationProcessing_ImportantMostRecent = 1,
    NotificationProcessing_All = 2,
    NotificationProcessing_MostRecent = 3,
    NotificationProcessing_CurrentThenMostRecent = 4,
};

// The functions of UIAutomationCore.dll that an announcement needs. Each is
// looked up when the program runs: UiaRaiseNotificationEvent is missing
// before Windows 10 1709 and in wine 8, and importing it would keep the
// program from starting there. When the raise or the listening check is
// missing, nothing is announced; the others are left out where missing.
using UiaClientsAreListening = BOOL(WINAPI*)();
using UiaHostProviderFromHwnd = HRESULT(WINAPI*)(HWND window, IRawElementProviderSimple** provider);
using UiaRaiseNotificationEvent = HRESULT(WINAPI*)(IRawElementProviderSimple* provider,
                                                   NotificationKind kind,
                                                   NotificationProcessing processing,
                                                   BSTR displayString, BSTR activityId);
using UiaReturnRawElementProvider = LRESULT(WINAPI*)(HWND window, WPARAM wParam, LPARAM lParam,
                                                     IRawElementProviderSimple* provider);
using UiaDisconnectProvider = HRESULT(WINAPI*)(IRawElementProviderSimple* provider);
using UiaDisconnectAllProviders = HRESULT(WINAPI*)();
struct UiaFunctions {
    UiaClientsAreListening clientsAreListening = nullptr;
    UiaHostProviderFromHwnd hostProviderFromHwnd = nullptr;
    UiaRaiseNotificationEvent raiseNotificationEvent = nullptr;
    UiaReturnRawElementProvider returnRawElementProvider = nullptr;
    UiaDisconnectProvider disconnectProvider = nullptr;
    UiaDisconnectAllProviders disconnectAllProviders = nullptr;
};

// The system's functions, looked up once.
const UiaFunctions& systemUiaFunctions();

// Replaces the functions that announce() and the notification sources call;
// for tests. Empty braces stand for a system without any of them. A provider
// keeps the host function it was made with: UI Automation calls it from its
// own threads.
void setUiaFunctions(const UiaFunctions& functions);

// Retires every notification source, then lets UI Automation drop whatever
// it still holds of the program. Runs when the application object goes.
void endAnnouncements();

}  // namespace platform::windows
