// Windows build: the test window program, held from its start, and windows
// found by their process (see the headers).
#include "aw/test_support/test_windows.hpp"

#include "aw/test_support/process_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace aw::test_support {

namespace {

// Wine reaches the build's host paths through drive Z:.
std::string windows_path(std::string_view host_path) {
    std::string path(host_path);
    if (path.starts_with('/')) path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace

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

TestWindows::TestWindows(win::ProcessApi& processes, win::ShellApi& shell, std::string_view exe)
    : processes_(processes), shell_(shell), exe_(windows_path(exe)) {}

TestWindows::~TestWindows() {
    // Whatever a failed test left running; the handle names that process
    // and no other, even once it has ended.
    for (const auto& h : held_)
        if (h->wait(0) != win::WaitResult::Signaled) {
            (void)h->terminate(99);
            (void)h->wait(5000);
        }
}

std::uint32_t TestWindows::start(const std::string& title, const std::string& close) {
    auto started = shell_.start_detached({exe_, {"--title=" + title, "--close=" + close}, ""});
    if (!started) {
        ADD_FAILURE() << "start failed: " << started.error();
        return 0;
    }
    // Until its window shows; the limit only ends a start that never shows one.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& w : processes_.top_level_windows().windows)
            if (win::is_real_window(w) && w.title == title) {
                // Its window shows and it closes only when asked: the id
                // still names it here.
                auto h = processes_.open(
                    w.pid, win::access::terminate | win::access::synchronize | win::access::query_limited_information);
                if (!h) {
                    ADD_FAILURE() << "OpenProcess(" << w.pid << "): " << h.error();
                    return 0;
                }
                held_.push_back(std::move(*h));
                return w.pid;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "no window titled " << title;
    return 0;
}

}  // namespace aw::test_support
