/*
 * Tests the headless shell, which has no display: window and tray creation still succeed, posted
 * jobs run in order on the thread that calls run, quit ends run with the first code given, and
 * queued jobs are dropped. Tally and CountedJob let a test tell jobs that ran from jobs that were
 * only destroyed. The default icon's pixel layout is checked too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "lib/native/native_shell.hpp"

namespace aw::app::native {
namespace {

// Counts how many of its copies ran and how many were destroyed.
struct Tally {
    // Atomic, so the counts stay exact whichever thread runs or destroys a job.
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
};

struct CountedJob {
    std::shared_ptr<Tally> tally;
    explicit CountedJob(std::shared_ptr<Tally> t) : tally(std::move(t)) {}
    // Only a move constructor is declared, so a job cannot be copied, and the moved-from job is
    // left with a null tally.
    CountedJob(CountedJob&& o) noexcept : tally(std::move(o.tally)) {}
    // A moved-from job holds no tally and is not counted, so `destroyed` counts only the jobs that
    // carried the tally to their end.
    ~CountedJob() {
        if (tally) ++tally->destroyed;
    }
    void operator()() { ++tally->ran; }
};

TEST(HeadlessShell, HasNoWindowNorTray) {
    auto shell = make_headless_shell();
    EXPECT_FALSE(shell->has_display());
    // Creation succeeds even though nothing becomes reachable: there is no main window, and no
    // menu item activates.
    EXPECT_TRUE(shell->create_window({}).has_value());
    EXPECT_TRUE(shell->create_tray({}).has_value());
    EXPECT_EQ(shell->main_window(), nullptr);
    EXPECT_FALSE(shell->activate_tray_item("open"));
    EXPECT_FALSE(make_native_shell(true)->has_display());
}

TEST(HeadlessShell, RunsPostedJobsInOrderOnTheLoopThreadUntilQuit) {
    auto shell = make_headless_shell();
    std::vector<int> order;
    const auto loop_thread = std::this_thread::get_id();
    std::atomic<bool> all_on_loop{true};
    for (int i = 0; i < 3; ++i) {
        shell->post([&, i] {
            order.push_back(i);
            if (std::this_thread::get_id() != loop_thread) all_on_loop = false;
        });
    }
    // Posted from another thread, quitting from inside the loop.
    std::thread other([&] {
        // Posted last, this job quits from inside the loop, so run returns 7 only after jobs 0 to
        // 3 have run.
        shell->post([&] {
            order.push_back(3);
            shell->quit(7);
        });
    });
    other.join();
    int exits = 0;
    EXPECT_EQ(shell->run([&] { ++exits; }), 7);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(all_on_loop.load());
    EXPECT_EQ(exits, 1);
}

TEST(HeadlessShell, QuitFromAnotherThreadWakesTheLoop) {
    auto shell = make_headless_shell();
    // The quit may land before run starts waiting or while it waits, and run must return 3 in both
    // cases.
    std::thread other([&] { shell->quit(3); });
    EXPECT_EQ(shell->run(nullptr), 3);
    other.join();
}

TEST(HeadlessShell, QuitBeforeRunReturnsAtOnceAndTheFirstCodeWins) {
    auto shell = make_headless_shell();
    // The second quit is ignored, so run returns the first code, 0, without waiting.
    shell->quit(0);
    shell->quit(9);
    EXPECT_EQ(shell->run(nullptr), 0);
}

TEST(HeadlessShell, JobsBehindTheQuitAndAfterTheEndAreDestroyedUnrun) {
    auto tally = std::make_shared<Tally>();
    {
        auto shell = make_headless_shell();
        // The quit job runs first, so the counted job queued behind it never runs; the one posted
        // after run returned never runs either.
        shell->post([&] { shell->quit(0); });
        shell->post(CountedJob(tally));
        EXPECT_EQ(shell->run(nullptr), 0);
        shell->post(CountedJob(tally));
    }
    EXPECT_EQ(tally->ran.load(), 0);
    EXPECT_EQ(tally->destroyed.load(), 2);
}

TEST(AppIcon, DrawsAnOpaqueCentreAndTransparentCorners) {
    for (std::uint32_t size : {16u, 32u, 256u}) {
        const IconImage icon = default_icon(size);
        ASSERT_EQ(icon.size, size);
        ASSERT_EQ(icon.rgba.size(), std::size_t{size} * size * 4);
        // Pixels are row-major RGBA with four bytes each, so alpha is byte 3 of pixel y*size+x.
        // For size 16, the point (8,4) is byte (4*16+8)*4+3 = 291.
        auto alpha = [&](std::uint32_t x, std::uint32_t y) { return icon.rgba[(std::size_t{y} * size + x) * 4 + 3]; };
        EXPECT_EQ(alpha(0, 0), 0) << size;
        EXPECT_EQ(alpha(size - 1, size - 1), 0) << size;
        EXPECT_EQ(alpha(size / 2, size / 4), 255) << size;
    }
}

TEST(HeadlessShell, HasNoDialogToShow) {
    auto shell = make_headless_shell();
    std::optional<FileDialogResult> answer;
    // The callback has already run when open_file_dialog returns, so answer is set at once.
    shell->open_file_dialog({}, [&](FileDialogResult r) { answer = std::move(r); });
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().text(), kNoDialogWindow);
}

}  // namespace
}  // namespace aw::app::native
