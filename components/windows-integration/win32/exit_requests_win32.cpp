// Console control events (SetConsoleCtrlHandler) and the end of the session
// (WM_QUERYENDSESSION / WM_ENDSESSION to a hidden top-level window: a console
// program that uses user32 gets no CTRL_LOGOFF/CTRL_SHUTDOWN events).
#include <windows.h>

#include <mutex>
#include <thread>
#include <utility>

#include "aw/win/exit_requests.hpp"

namespace aw::win {

namespace {

constexpr DWORD kExitGraceMs = 10000;
constexpr wchar_t kWindowClass[] = L"ArdentwaveSessionWatch";

std::function<void()>& request_fn() {
    static std::function<void()> fn;
    return fn;
}

BOOL WINAPI on_console_event(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            request_fn()();
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Returning lets Windows end the process at once.
            request_fn()();
            Sleep(kExitGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT CALLBACK session_window_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wparam != FALSE) {
                request_fn()();
                Sleep(kExitGraceMs);
            }
            return 0;
        default:
            return DefWindowProcW(window, msg, wparam, lparam);
    }
}

void session_thread() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = session_window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    if (RegisterClassW(&wc) == 0) return;
    // Top-level (not message-only): only those receive the session broadcasts. Never shown.
    const HWND window = CreateWindowExW(0, kWindowClass, L"Ardentwave", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                        nullptr, instance, nullptr);
    if (window == nullptr) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

void watch_exit_requests(std::function<void()> request) {
    static std::once_flag once;
    std::call_once(once, [&] {
        request_fn() = std::move(request);
        SetConsoleCtrlHandler(on_console_event, TRUE);
        std::thread(session_thread).detach();
    });
}

}  // namespace aw::win
