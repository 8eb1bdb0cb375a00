// Console control events (SetConsoleCtrlHandler) and the end of the session
// (WM_QUERYENDSESSION / WM_ENDSESSION to a hidden top-level window: a console
// program that uses user32 gets no CTRL_LOGOFF/CTRL_SHUTDOWN events).
#include <windows.h>

#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "aw/common/thread_name.hpp"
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

// The hidden window's thread, for the life of the process. Its stop (at a
// normal exit of the process, which the program itself never takes: it ends
// with _Exit) posts WM_QUIT to the thread's queue, which ends its loop.
class SessionWatch {
public:
    SessionWatch() : thread_([](std::stop_token stop) { run(stop); }) {}

private:
    static void run(std::stop_token stop) {
        set_thread_name("aw-session-end");
        // The thread's queue exists from here, so the stop's WM_QUIT reaches it.
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        const std::stop_callback quit(stop, [id = GetCurrentThreadId()] { PostThreadMessageW(id, WM_QUIT, 0, 0); });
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
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        DestroyWindow(window);
    }

    std::jthread thread_;
};

}  // namespace

void watch_exit_requests(std::function<void()> request) {
    static std::once_flag once;
    std::call_once(once, [&] {
        request_fn() = std::move(request);
        SetConsoleCtrlHandler(on_console_event, TRUE);
        static SessionWatch watch;
    });
}

}  // namespace aw::win
