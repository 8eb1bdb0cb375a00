/*
 * Tests the Win32 process backend against real child processes. Each test starts
 * aw_test_window.exe through TestWindow, which waits for the child to go idle and, when destroyed,
 * ends it if it is still running and closes its handles. The checks then go through the ProcessApi
 * from make_win32_processes: the child's snapshot record and parent, queries through a handle, the
 * listing of real windows, WM_CLOSE against three close behaviours, and which access right each
 * handle action needs. Waits use kWaitMs, so a wait runs to its bound only when a test fails.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "aw/test_support/eventually.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/processes.hpp"
#include "src/backends.hpp"

namespace aw::win {
namespace {

// A wait for a test program's start or end: the bound only ends one that fails.
constexpr auto kWaitMs = static_cast<std::uint32_t>(aw::test_support::kProcessWaitBound.count());

// aw_test_window.exe lies next to this test program.
std::wstring test_window_exe() {
    wchar_t self[MAX_PATH];
    // With a null module, GetModuleFileNameW gives this test program's own path, and n is its
    // length in characters, so the string gets no trailing null.
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    // Keeps everything up to and including the last slash or backslash. With no separator, npos +
    // 1 wraps to 0 and only the bare file name is returned.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"aw_test_window.exe";
}

// One running instance of the test window program.
class TestWindow {
public:
    // Builds, for example, "...\aw_test_window.exe" "--title=aw close probe" --close=now
    // --exit-code=7. The title is quoted because it holds spaces; close values such as delay:300
    // or ignore hold none.
    TestWindow(const std::wstring& title, const std::wstring& close, int exit_code = 0) : title_(title) {
        std::wstring cmd = L"\"" + test_window_exe() + L"\" \"--title=" + title + L"\" --close=" + close +
                           L" --exit-code=" + std::to_wstring(exit_code);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        // cmd.data() passes a writable buffer because CreateProcessW may change its command line.
        // started_ records success, and only then does pi_ own the process and thread handles that
        // the destructor closes.
        started_ = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != FALSE;
        // Returns once the child waits for input or kWaitMs passes, and its result is ignored. The
        // window can still appear later, which window() allows for.
        if (started_) WaitForInputIdle(pi_.hProcess, kWaitMs);
    }
    ~TestWindow() {
        if (!started_) return;
        // A zero-timeout wait tells whether the child is still running, so one that ended on
        // WM_CLOSE keeps its own exit code. Exit code 99 marks a child ended here, and it gets up
        // to five seconds to go before its handles close.
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(pi_.hProcess, 99);
            WaitForSingleObject(pi_.hProcess, 5000);
        }
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    // Copies are deleted because two copies would close the same handles twice.
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    bool started() const { return started_; }
    std::uint32_t pid() const { return pi_.dwProcessId; }

    // Its real window, once it shows (the window appears asynchronously
    // after the program starts).
    std::optional<WindowInfo> window(ProcessApi& api) const {
        // Through eventually, bounded by kProcessWaitBound, looks for the child's real window
        // whose title equals the one it was started with. It yields nullopt if none matches within
        // the bound.
        return test_support::eventually(
            [&]() -> std::optional<WindowInfo> {
                for (const WindowInfo& w : real_windows_of(api, pid()))
                    if (w.title == narrow_title()) return w;
                return std::nullopt;
            },
            test_support::kProcessWaitBound);
    }

private:
    std::string narrow_title() const { return std::string(title_.begin(), title_.end()); }  // ASCII titles only

    std::wstring title_;
    // Zero-initialised, so pid() reads 0 when the start failed.
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
};

class Win32Processes : public ::testing::Test {
protected:
    // Each test gets its own backend from make_win32_processes.
    std::shared_ptr<ProcessApi> api_ = detail::make_win32_processes();
};

TEST_F(Win32Processes, ChildIsInTheSnapshotWithUsAsParent) {
    TestWindow child(L"aw snapshot probe", L"now");
    ASSERT_TRUE(child.started());
    const auto all = api_->snapshot();
    const auto it = std::find_if(all.begin(), all.end(), [&](const ProcessRecord& r) { return r.pid == child.pid(); });
    ASSERT_NE(it, all.end());
    // This test program started the child, so the child's parent pid is ours.
    EXPECT_EQ(it->parent_pid, GetCurrentProcessId());
    EXPECT_EQ(it->name, "aw_test_window.exe");
    ASSERT_TRUE(it->exe.has_value());
    EXPECT_TRUE(it->exe->ends_with("aw_test_window.exe")) << *it->exe;
    ASSERT_TRUE(it->creation_time.has_value());
    ASSERT_TRUE(it->memory.has_value());
    EXPECT_GT(it->memory->working_set, 0u);

    // The same instance through a handle, and through a single query.
    auto h = api_->open(child.pid(), access::query_limited_information);
    // Limited query rights are enough for creation time, image path and exit code.
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ((*h)->creation_time(), *it->creation_time);
    EXPECT_EQ((*h)->image_path(), *it->exe);
    // With --close=now the child ends only on WM_CLOSE, which this test never posts, so it is
    // still running.
    EXPECT_EQ((*h)->exit_code(), kStillActive);
    const auto one = api_->query(child.pid());
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->creation_time, it->creation_time);
    EXPECT_EQ(api_->current_pid(), GetCurrentProcessId());
}

TEST_F(Win32Processes, ChildWindowIsARealWindow) {
    TestWindow child(L"aw real window probe", L"now");
    ASSERT_TRUE(child.started());
    const auto w = child.window(*api_);
    ASSERT_TRUE(w.has_value());
    EXPECT_TRUE(w->visible);
    EXPECT_FALSE(w->owned);
    // "aw real window probe" has 20 characters.
    EXPECT_EQ(w->title_length, std::string("aw real window probe").size());
    // Wine's DWM has no cloaking: a failed query counts as not cloaked.
    EXPECT_FALSE(w->cloaked.value_or(false));
    // Its thread's hidden IME window is listed but is not real.
    std::size_t listed = 0;
    // Counts every top-level window of the child, real or not; its main window must be among them.
    for (const WindowInfo& x : api_->top_level_windows().windows) listed += x.pid == child.pid();
    EXPECT_GE(listed, 1u);
}

// One row of the close table: the child's --close mode, how long to wait after WM_CLOSE, and
// whether the child must have ended by then.
struct CloseCase {
    const char* label;
    const wchar_t* close;
    std::uint32_t wait_ms;
    bool ends;
};
// Lets gtest print a case by its label instead of its raw bytes.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.label; }

class Win32Close : public Win32Processes, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Win32Close, WmCloseAsTheProgramAnswers) {
    const CloseCase& c = GetParam();
    // The child exits with 7 on its own, so exit code 7 shows an end through WM_CLOSE and exit
    // code 1 shows the termination below.
    TestWindow child(L"aw close probe", c.close, 7);
    ASSERT_TRUE(child.started());
    const auto w = child.window(*api_);
    ASSERT_TRUE(w.has_value());
    // synchronize is needed for wait() and terminate for the fallback, in addition to querying the
    // exit code.
    auto h = api_->open(child.pid(), access::query_limited_information | access::synchronize | access::terminate);
    ASSERT_TRUE(h.has_value());
    // Posts WM_CLOSE to the window id found above.
    ASSERT_TRUE(api_->post_close(w->id).has_value());
    if (c.ends) {
        EXPECT_EQ((*h)->wait(c.wait_ms), WaitResult::Signaled);
        EXPECT_EQ((*h)->exit_code(), 7u);
        return;
    }
    // The child that ignores WM_CLOSE must still be running after 800 ms.
    EXPECT_EQ((*h)->wait(c.wait_ms), WaitResult::Timeout);
    // Only termination ends it, through the handle that checked it.
    ASSERT_TRUE((*h)->terminate(1).has_value());
    EXPECT_EQ((*h)->wait(kWaitMs), WaitResult::Signaled);
    EXPECT_EQ((*h)->exit_code(), 1u);
}

// Rows are named by label, for example
// Table/Win32Close.WmCloseAsTheProgramAnswers/ignores_wm_close.
INSTANTIATE_TEST_SUITE_P(Table, Win32Close,
                         ::testing::Values(CloseCase{"closes_at_once", L"now", kWaitMs, true},
                                           CloseCase{"closes_after_a_delay", L"delay:300", kWaitMs, true},
                                           CloseCase{"ignores_wm_close", L"ignore", 800, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A handle with only limited query rights is refused terminate, priority changes and waits. A
// handle with set_information can change the priority, and the other handle sees the change.
TEST_F(Win32Processes, EachActionNeedsItsRight) {
    TestWindow child(L"aw rights probe", L"now");
    ASSERT_TRUE(child.started());
    auto query_only = api_->open(child.pid(), access::query_limited_information);
    ASSERT_TRUE(query_only.has_value());
    EXPECT_EQ((*query_only)->terminate(1).error(), codes::access_denied);
    EXPECT_EQ((*query_only)->set_priority_class(priority_class::below_normal).error(), codes::access_denied);
    // Failed rather than Timeout: the handle lacks synchronize, so it cannot be waited on at all.
    EXPECT_EQ((*query_only)->wait(0), WaitResult::Failed);

    auto setter = api_->open(child.pid(), access::query_limited_information | access::set_information);
    ASSERT_TRUE(setter.has_value());
    ASSERT_TRUE((*setter)->set_priority_class(priority_class::below_normal).has_value());
    EXPECT_EQ((*setter)->priority_class(), priority_class::below_normal);
    ASSERT_TRUE((*setter)->set_priority_class(priority_class::above_normal).has_value());
    // Read through query_only because the priority class belongs to the process, not to the handle
    // that set it.
    EXPECT_EQ((*query_only)->priority_class(), priority_class::above_normal);
    // Wine refuses power throttling; Windows accepts it. Either way it answers.
    (void)(*setter)->set_power_throttling(
        PowerThrottlingState{kPowerThrottlingCurrentVersion, kPowerThrottlingExecutionSpeed, 0});

    // Systems without IsProcessCritical have no critical user processes.
    EXPECT_EQ((*query_only)->is_critical(), false);
    // The session id looked up by pid must match the one read through the handle.
    const auto session = api_->session_id(child.pid());
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ((*query_only)->session_id(), *session);
}

TEST_F(Win32Processes, NoProcessAndIdleProcessDoNotOpen) {
    // Pid 0 is refused with invalid_parameter rather than opened.
    EXPECT_EQ(api_->open(0, access::query_limited_information).error(), codes::invalid_parameter);
    // Pids are multiples of four; this one is never used.
    EXPECT_EQ(api_->open(0xFFFFFFF1, access::query_limited_information).error(), codes::invalid_parameter);
    // A single query for the unused pid yields no record.
    EXPECT_FALSE(api_->query(0xFFFFFFF1).has_value());
    // No such window (a null one would post to this thread's own queue).
    EXPECT_FALSE(api_->post_close(0x7FFFFFF0).has_value());
}

TEST_F(Win32Processes, SystemTimes) {
    const auto t = api_->system_times();
    ASSERT_TRUE(t.has_value());
    // Kernel plus user time must be above zero on a running system.
    EXPECT_GT(t->kernel + t->user, 0u);
}

}  // namespace
}  // namespace aw::win
