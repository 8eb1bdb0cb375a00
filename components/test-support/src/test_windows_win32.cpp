// Windows build: the test window program, held from its start, and windows
// found by their process (see the headers).
#include "aw/test_support/test_windows.hpp"

#include "aw/test_support/eventually.hpp"
#include "aw/test_support/process_window.hpp"
#include "aw/test_support/wine_path.hpp"
#include "aw/win/win32/wide.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace aw::test_support {

HWND window_of_process(DWORD pid, std::wstring_view window_class, bool visible_only) {
    struct Search {
        DWORD pid;
        std::wstring_view window_class;
        bool visible_only;
        HWND found = nullptr;
    } search{pid, window_class, visible_only};
    EnumWindows(
        [](HWND w, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            wchar_t cls[256];
            GetWindowThreadProcessId(w, &owner);
            if (owner != s->pid || (s->visible_only && !IsWindowVisible(w))) return TRUE;
            const int n = GetClassNameW(w, cls, 256);
            if (n <= 0 || std::wstring_view(cls, static_cast<std::size_t>(n)) != s->window_class) return TRUE;
            s->found = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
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
                   std::chrono::seconds(60)) == nullptr) {
        ADD_FAILURE() << "no window titled " << title;
        return 0;
    }
    return pi.dwProcessId;
}

}  // namespace aw::test_support
