// Windows build: the test window program, held from its start, and windows
// found by their process (see the headers).
#include "aw/test_support/test_windows.hpp"

#include <windows.h>

#include "aw/test_support/eventually.hpp"
#include "aw/test_support/process_window.hpp"
#include "aw/test_support/wine_path.hpp"
#include "aw/win/win32/wide.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace aw::test_support {

HWND window_of_process(std::uint32_t pid, std::wstring_view window_class, bool visible_only) {
    // The top-level windows are walked one at a time (GetWindow) rather than
    // listed (EnumWindows), which copies the list into a heap block: a test
    // polls this while another thread of its program runs Wine's own code (a
    // system dialog starting), and under Wine's heap checker two threads in
    // the heap at once are reported as a fault, a race of the checker that no
    // lock of ours can take turns with. The walk makes no heap call. A window
    // that ends under the walk ends it early, so it begins again; the bound
    // keeps windows raised over and over from holding it forever.
    int steps_left = 1 << 16;
    for (HWND w = GetTopWindow(nullptr); w != nullptr && steps_left-- > 0;) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        // For a top-level window its own style says whether it shows
        // (IsWindowVisible lists its parents in a heap block).
        if (owner == pid && (!visible_only || (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0)) {
            wchar_t cls[256];
            const int n = GetClassNameW(w, cls, 256);
            if (n > 0 && std::wstring_view(cls, static_cast<std::size_t>(n)) == window_class) return w;
        }
        HWND next = GetWindow(w, GW_HWNDNEXT);
        if (next == nullptr && !IsWindow(w)) next = GetTopWindow(nullptr);
        w = next;
    }
    return nullptr;
}

TestWindows::TestWindows(std::string_view exe) : exe_(wine_path(exe)) {}

TestWindows::~TestWindows() {
    // Whatever a failed test left running; the handle names that process
    // and no other, even once it has ended.
    for (HANDLE h : held_) {
        if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
            TerminateProcess(h, 99);
            WaitForSingleObject(h, 5000);
        }
        CloseHandle(h);
    }
}

std::uint32_t TestWindows::start(const std::string& title, const std::string& close) {
    std::wstring line = L"\"" + exe_ + L"\" \"--title=" + win::widen(title) + L"\" \"--close=" + win::widen(close) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "start failed: " << GetLastError();
        return 0;
    }
    CloseHandle(pi.hThread);
    held_.push_back(pi.hProcess);
    // Until its window shows; the limit only ends a start that never shows one.
    if (eventually([&] { return window_of_process(pi.dwProcessId, L"ArdentwaveTestWindow", true); },
                   kProcessWaitBound) == nullptr) {
        ADD_FAILURE() << "no window titled " << title;
        return 0;
    }
    return pi.dwProcessId;
}

}  // namespace aw::test_support
