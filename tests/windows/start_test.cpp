// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the real program the way a shortcut or "start /max" does, with a
// show request in the startup information, and looks at its window. Closing
// the window ends the program with exit code 0. Argument: the program's path.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

std::wstring program;

// Where the window's frame was designed to open.
constexpr int kDesignedLeft = 257;
constexpr int kDesignedTop = 120;

struct Request {
    const char* name;
    bool useShowWindow;
    WORD showWindow;
    enum State { Normal, Maximised, Minimised } expected;
};

struct Found {
    DWORD process;
    HWND window;
};

bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Polls condition until it holds, for at most half a minute.
template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

HWND mainWindowOf(DWORD process) {
    Found found{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* found = reinterpret_cast<Found*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t title[64] = {};
            GetWindowTextW(window, title, 64);
            if (owner == found->process && IsWindowVisible(window) &&
                std::wstring(title) == L"Calculator of Doze of Ozone") {
                found->window = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

class StartRequest : public testing::TestWithParam<Request> {};

TEST_P(StartRequest, ShowsTheWindowAsAskedAndEndsWithZero) {
    const Request& request = GetParam();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (request.useShowWindow) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = request.showWindow;
    }
    // What the program logs (Qt logs to standard error here) comes back
    // through a pipe, large enough for all of it.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE logRead = nullptr;
    HANDLE logWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&logRead, &logWrite, &inheritable, 1 << 20));
    SetHandleInformation(logRead, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdError = logWrite;
    startup.hStdOutput = logWrite;
    PROCESS_INFORMATION started{};
    std::wstring commandLine = L"\"" + program + L"\"";
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                               nullptr, nullptr, &startup, &started))
        << "cannot start the program, error " << GetLastError();
    CloseHandle(logWrite);

    HWND window = nullptr;
    eventually([&] { return (window = mainWindowOf(started.dwProcessId)) != nullptr; });
    if (window) {
        // The program places its window on the first show, paints and
        // activation: wait until it is idle, then for the expected state.
        WaitForInputIdle(started.hProcess, 30000);
        // Since Windows 10 the resize borders left, right and below are
        // invisible: the frame a user sees starts that far inside the window
        // rectangle, at the top it starts with it.
        const int border = GetSystemMetrics(SM_CXSIZEFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
        const auto frameAtDesignedPlace = [&] {
            RECT frame{};
            GetWindowRect(window, &frame);
            return frame.left + border == kDesignedLeft && frame.top == kDesignedTop;
        };
        // Its own icon is checked in windows.platform, in the program's own
        // process: wine answers WM_GETICON from another process with none.
        switch (request.expected) {
            case Request::Maximised:
                EXPECT_TRUE(eventually([&] { return IsZoomed(window) && !IsIconic(window); }));
                break;
            case Request::Minimised:
                EXPECT_TRUE(eventually([&] { return IsIconic(window) != FALSE; }));
                break;
            case Request::Normal: {
                EXPECT_TRUE(eventually(frameAtDesignedPlace));
                EXPECT_FALSE(IsZoomed(window));
                EXPECT_FALSE(IsIconic(window));
                RECT frame{};
                GetWindowRect(window, &frame);
                EXPECT_EQ(frame.left + border, kDesignedLeft);
                EXPECT_EQ(frame.top, kDesignedTop);
                break;
            }
        }
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        ADD_FAILURE() << "the window did not appear";
        TerminateProcess(started.hProcess, 99);
    }
    ASSERT_EQ(WaitForSingleObject(started.hProcess, 30000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(started.hProcess, &exitCode);
    if (window) {
        EXPECT_EQ(exitCode, 0u);
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);

    // The manifest declares the DPI awareness that Qt sets up itself: Windows
    // then refuses Qt's own call with ERROR_ACCESS_DENIED, which Qt takes
    // silently. Wine 8 refuses it with ERROR_INVALID_PARAMETER (0x57) with or
    // without a manifest, and Qt logs that: under wine that one line is
    // expected, and no other about the awareness.
    std::string log;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(logRead, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        log.append(buffer, read);
    }
    CloseHandle(logRead);
    std::string others = log;
    if (underWine()) {
        const std::string wineRefusal =
            "SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) failed: "
            "COM error 0x57";
        for (std::size_t at; (at = others.find(wineRefusal)) != std::string::npos;) {
            others.erase(at, wineRefusal.size());
        }
    }
    EXPECT_EQ(others.find("wareness"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, StartRequest,
    testing::Values(Request{"NoRequest", false, 0, Request::Normal},
                    Request{"ShowNormal", true, SW_SHOWNORMAL, Request::Normal},
                    Request{"Maximised", true, SW_SHOWMAXIMIZED, Request::Maximised},
                    Request{"MinimisedWithoutActivation", true, SW_SHOWMINNOACTIVE,
                            Request::Minimised},
                    Request{"Minimised", true, SW_SHOWMINIMIZED, Request::Minimised}),
    [](const testing::TestParamInfo<Request>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        return 2;
    }
    const std::string path = argv[1];
    program.assign(path.begin(), path.end());
    return RUN_ALL_TESTS();
}
