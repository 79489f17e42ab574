// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader does first on Windows, for announcement_probe under
// wine, where none runs: asks UI Automation for the element of a window,
// which sends that window WM_GETOBJECT. Qt's windows platform answers UI
// Automation, and raises its events, only once some client has asked.
//
//   announcement_probe_client TITLE
//
// Waits up to half a minute for a top-level window titled TITLE, prints
// "element: HRESULT NAME" once UI Automation has answered, then holds the
// element until standard input closes.
#include <windows.h>
#include <uiautomationclient.h>

#include <cstdio>
#include <string>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: announcement_probe_client TITLE\n");
        return 2;
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, nullptr, 0);
    std::wstring title(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, title.data(), length);

    HWND window = nullptr;
    for (int tries = 0; tries < 300 && !window; ++tries) {
        window = FindWindowW(nullptr, title.c_str());
        if (!window) {
            Sleep(100);
        }
    }
    if (!window) {
        std::fprintf(stderr, "no window titled %s\n", argv[1]);
        return 1;
    }

    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        return 1;
    }
    IUIAutomation* automation = nullptr;
    HRESULT result = CoCreateInstance(__uuidof(CUIAutomation), nullptr, CLSCTX_INPROC_SERVER,
                                      __uuidof(IUIAutomation), reinterpret_cast<void**>(&automation));
    if (FAILED(result)) {
        std::printf("element: %08lx no UI Automation\n", static_cast<unsigned long>(result));
        std::fflush(stdout);
        return 1;
    }
    IUIAutomationElement* element = nullptr;
    result = automation->ElementFromHandle(window, &element);
    std::string name = "(none)";
    if (SUCCEEDED(result) && element) {
        BSTR text = nullptr;
        if (SUCCEEDED(element->get_CurrentName(&text)) && text) {
            const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
            if (size > 1) {
                name.assign(static_cast<size_t>(size - 1), '\0');
                WideCharToMultiByte(CP_UTF8, 0, text, -1, name.data(), size, nullptr, nullptr);
            }
            SysFreeString(text);
        }
    }
    std::printf("element: %08lx %s\n", static_cast<unsigned long>(result), name.c_str());
    std::fflush(stdout);

    // Held as a screen reader holds what it reads, until the driver is done.
    while (std::getchar() != EOF) {
    }
    if (element) {
        element->Release();
    }
    automation->Release();
    CoUninitialize();
    return 0;
}
