// Process control on Windows (run under Wine in CI): the project's small
// windowed program is listed as a user process, closed gracefully, or left
// running when it ignores WM_CLOSE and then ended.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "aw/process/control.hpp"
#include "aw/process/process_list.hpp"
#include "aw/test_support/eventually.hpp"
#include "aw/test_support/test_windows.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/processes.hpp"
#include "aw/win/shell.hpp"

namespace aw::process {
namespace {

// A wait for a test program's start or end: the bound only ends one that fails.
constexpr auto kWaitMs = static_cast<std::uint32_t>(aw::test_support::kProcessWaitBound.count());

class Win32Control : public ::testing::Test {
protected:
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
    test_support::TestWindows windows_{AW_TEST_WINDOW_EXE};
    NameSet protected_names;
};

TEST_F(Win32Control, WindowedProgramIsAUserProcessAndClosesGracefully) {
    const std::uint32_t pid = windows_.start("aw close probe", "now");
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

    auto out = close_gracefully(process_env(platform_), {row.pid, row.start_time}, protected_names, kWaitMs);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(out->kind, CloseOutcome::Kind::Closed);
    EXPECT_TRUE(out->graceful);
    EXPECT_EQ(out->name, "aw_test_window.exe");
}

// Wine gives an ended process's id to a later process a few hundred thread
// starts on, and every test program of a run shares one Wine: until the test
// ends, the id of a window it closed still names that window, never another
// program's process that its clean-up would end.
TEST_F(Win32Control, AClosedWindowsIdNamesItUntilTheTestEnds) {
    const std::uint32_t pid = windows_.start("aw ended probe", "now");
    ASSERT_NE(pid, 0u);
    const ProcessEntry row = listed(pid);
    auto out = close_gracefully(process_env(platform_), {row.pid, row.start_time}, protected_names, kWaitMs);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    ASSERT_EQ(out->kind, CloseOutcome::Kind::Closed);

    // What makes Wine give ids again.
    for (int i = 0; i < 300; ++i) std::thread([] {}).join();

    auto h = platform_.processes->open(pid, win::access::query_limited_information | win::access::synchronize);
    ASSERT_TRUE(h.has_value()) << "the id was let go with its process: " << h.error();
    const auto created = (*h)->creation_time();
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(win::filetime_to_unix_seconds(*created), row.start_time) << "the id names another process";
    EXPECT_EQ((*h)->wait(0), win::WaitResult::Signaled);
}

TEST_F(Win32Control, ProgramIgnoringCloseStaysUntilEnded) {
    const std::uint32_t pid = windows_.start("aw stubborn probe", "ignore");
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
    EXPECT_TRUE(wait_for_exit(*platform_.processes, pid, kWaitMs));
}

TEST_F(Win32Control, StaleTargetAndProtectedNameAreRefused) {
    const std::uint32_t pid = windows_.start("aw refusal probe", "now");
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
    const std::uint32_t pid = windows_.start("aw priority probe", "now");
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
