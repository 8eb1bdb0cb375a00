// A small windowed program for the process and window tests: it opens one
// titled, visible top-level window and answers WM_CLOSE as told.
//
//   aw_test_window.exe [--title=<text>] [--close=now|delay:<ms>|ignore] [--exit-code=<n>]
//
// --close=now closes at once (the default), delay:<ms> closes that long after
// WM_CLOSE, ignore never closes on WM_CLOSE (only termination ends it).
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

enum class CloseMode { Now, Delay, Ignore };

// Set once from the command line before the window exists, and read by window_proc.
CloseMode g_mode = CloseMode::Now;
UINT g_delay_ms = 0;
int g_exit_code = 0;
constexpr UINT_PTR kCloseTimer = 1;

// WM_CLOSE never reaches DefWindowProcW, which would destroy the window, so Ignore mode swallows
// it. A repeated WM_CLOSE in Delay mode reuses kCloseTimer, which restarts that same timer.
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CLOSE:
            if (g_mode == CloseMode::Now) DestroyWindow(hwnd);
            if (g_mode == CloseMode::Delay) SetTimer(hwnd, kCloseTimer, g_delay_ms, nullptr);
            return 0;
        case WM_TIMER:
            if (wp == kCloseTimer) {
                // Window timers repeat, so the timer is killed before the window is destroyed.
                KillTimer(hwnd, kCloseTimer);
                DestroyWindow(hwnd);
            }
            return 0;
        // This code arrives as the WM_QUIT wParam that wWinMain returns.
        case WM_DESTROY: PostQuitMessage(g_exit_code); return 0;
        default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// A prefix match; value gets the rest of the argument, which may be empty.
bool option(const wchar_t* arg, const wchar_t* name, std::wstring& value) {
    const std::size_t n = std::wcslen(name);
    if (std::wcsncmp(arg, name, n) != 0) return false;
    value = arg + n;
    return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    std::wstring title = L"Ardentwave janela de teste";
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // Index 0 is the program path. Unknown arguments are ignored, and a later repeat of an option
    // overrides an earlier one.
    for (int i = 1; argv != nullptr && i < argc; ++i) {
        std::wstring v;
        if (option(argv[i], L"--title=", v)) {
            title = v;
        } else if (option(argv[i], L"--close=", v)) {
            if (v == L"ignore") {
                g_mode = CloseMode::Ignore;
            } else if (v.rfind(L"delay:", 0) == 0) {
                g_mode = CloseMode::Delay;
                // Skips the six characters of delay:. Text without digits gives 0 ms.
                g_delay_ms = static_cast<UINT>(std::wcstoul(v.c_str() + 6, nullptr, 10));
            } else {
                // Any other value, including now, selects Now.
                g_mode = CloseMode::Now;
            }
        } else if (option(argv[i], L"--exit-code=", v)) {
            g_exit_code = static_cast<int>(std::wcstol(v.c_str(), nullptr, 10));
        }
    }
    // The array from CommandLineToArgvW must be freed with LocalFree.
    if (argv != nullptr) LocalFree(argv);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"ArdentwaveTestWindow";
    // Setup failures exit with 2 or 3.
    if (RegisterClassExW(&wc) == 0) return 2;
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 320, 200, nullptr, nullptr, instance, nullptr);
    if (hwnd == nullptr) return 3;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);

    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, and either ends the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
