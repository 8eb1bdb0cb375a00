// Process control on Windows (run under Wine in CI): the project's small
// windowed program is listed as a user process, closed gracefully, or left
// running when it ignores WM_CLOSE and then ended.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "aw/process/control.hpp"
#include "aw/process/process_list.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/processes.hpp"
#include "aw/win/shell.hpp"

namespace aw::process {
namespace {

// The build names the program by its host path; Wine reaches host paths
// through drive Z:.
std::string test_window_exe() {
    std::string path = AW_TEST_WINDOW_EXE;
    if (path.starts_with('/')) path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

class Win32Control : public ::testing::Test {
protected:
    void TearDown() override {
        // Whatever a failed test left running.
        for (std::uint32_t pid : started_)
            if (auto h = platform_.processes->open(pid, win::access::terminate | win::access::synchronize)) {
                (void)(*h)->terminate(99);
                (void)(*h)->wait(5000);
            }
    }

    // Starts the test window and gives its pid once its window shows. Its
    // title carries this program's pid: other test programs start the same
    // window program at the same time under the same Wine.
    std::uint32_t start(const std::string& name, const std::string& close) {
        const std::string title = name + " " + std::to_string(platform_.processes->current_pid());
        auto started =
            platform_.shell->start_detached({test_window_exe(), {"--title=" + title, "--close=" + close}, ""});
        EXPECT_TRUE(started.has_value()) << "start failed: " << (started ? 0u : started.error());
        for (int i = 0; i < 200; ++i) {
            for (const auto& w : platform_.processes->top_level_windows().windows)
                if (win::is_real_window(w) && w.title == title) {
                    started_.push_back(w.pid);
                    return w.pid;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ADD_FAILURE() << "no window titled " << title;
        return 0;
    }

    // The program's row in a list build, as the processes page would show it.
    ProcessEntry listed(std::uint32_t pid) {
        ProcessReader reader(*platform_.processes, system_clock());
        InstanceStatsMap stats;
        ClassificationCache cache;
        for (ProcessEntry& e : build_process_list(process_env(platform_), reader, stats, cache, {}, 1.0,
                                                  platform_.processes->current_pid()))
            if (e.pid == pid) return e;
        ADD_FAILURE() << "pid " << pid << " not listed";
        return {};
    }

    win::Platform platform_ = win::make_platform();
    std::vector<std::uint32_t> started_;
    NameSet protected_names;
};

TEST_F(Win32Control, WindowedProgramIsAUserProcessAndClosesGracefully) {
    const std::uint32_t pid = start("aw close probe", "now");
    ASSERT_NE(pid, 0u);
    const ProcessEntry row = listed(pid);
    EXPECT_EQ(row.name, "aw_test_window.exe");
    EXPECT_TRUE(row.has_window);
    EXPECT_GT(row.start_time, 0u);
    // Started by this test, it is part of the program in the list; the
    // classification tests themselves find an ordinary user program, which
    // is how actions judge a descendant.
    EXPECT_EQ(row.category, ProcessClass::Own);
    const Classification c = classify_process(process_env(platform_), pid, row.name, row.exe, false);
    EXPECT_EQ(c.cls, ProcessClass::User) << c.reason.value_or("");

    auto out = close_gracefully(process_env(platform_), {row.pid, row.start_time}, protected_names, 5000);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(out->kind, CloseOutcome::Kind::Closed);
    EXPECT_TRUE(out->graceful);
    EXPECT_EQ(out->name, "aw_test_window.exe");
}

TEST_F(Win32Control, ProgramIgnoringCloseStaysUntilEnded) {
    const std::uint32_t pid = start("aw stubborn probe", "ignore");
    ASSERT_NE(pid, 0u);
    const ProcessEntry row = listed(pid);
    const Target target{row.pid, row.start_time};

    auto out = close_gracefully(process_env(platform_), target, protected_names, 500);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(*out, CloseOutcome::still_running("aw_test_window.exe", 1));

    auto forced = force_terminate(process_env(platform_), target, protected_names);
    ASSERT_TRUE(forced.has_value()) << forced.error().display();
    EXPECT_EQ(forced->kind, CloseOutcome::Kind::Closed);
    EXPECT_FALSE(forced->graceful);
    EXPECT_TRUE(wait_for_exit(*platform_.processes, pid, 5000));
}

TEST_F(Win32Control, StaleTargetAndProtectedNameAreRefused) {
    const std::uint32_t pid = start("aw refusal probe", "now");
    ASSERT_NE(pid, 0u);
    const ProcessEntry row = listed(pid);

    auto stale = close_gracefully(process_env(platform_), {row.pid, row.start_time + 1}, protected_names, 100);
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error().kind(), ErrorKind::Invalid);

    protected_names.insert("aw_test_window.exe");
    auto guarded = close_gracefully(process_env(platform_), {row.pid, row.start_time}, protected_names, 100);
    ASSERT_FALSE(guarded.has_value());
    EXPECT_EQ(guarded.error().display(), "Operação bloqueada: aw_test_window.exe está na sua lista de proteção");

    auto mine = close_gracefully(process_env(platform_), {platform_.processes->current_pid(), 0}, {}, 100);
    ASSERT_FALSE(mine.has_value());
    EXPECT_EQ(mine.error().kind(), ErrorKind::Invalid);  // a start time of 0 is never ours
}

TEST_F(Win32Control, PriorityRoundTrip) {
    const std::uint32_t pid = start("aw priority probe", "now");
    ASSERT_NE(pid, 0u);
    const ProcessEntry row = listed(pid);
    auto prev = set_priority(process_env(platform_), {row.pid, row.start_time}, protected_names,
                             PriorityLevel::AboveNormal);
    ASSERT_TRUE(prev.has_value()) << prev.error().display();
    EXPECT_EQ(*prev, PriorityLevel::Normal);
    EXPECT_EQ(get_priority(*platform_.processes, pid), PriorityLevel::AboveNormal);
}

}  // namespace
}  // namespace aw::process
