// The quit runs once whoever asks first, and the waits of the quit: for a
// lock's holder to let go, without polling.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/automation_services.hpp"
#include "automation/automation_tick.hpp"
#include "lib/app.hpp"
#include "lib/locks.hpp"
#include "lib/state.hpp"
#include "support/shell_support.hpp"

namespace aw::app {
namespace {

constexpr std::chrono::minutes kNoEnd{2};

TEST(QuitOnce, TheRoutineRunsOnceAndNoCallerReturnsBeforeItEnds) {
    testing::TestShell shell;
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
        std::lock_guard lock(m);
        order.push_back(std::move(what));
    };
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int runs = 0;
    auto routine = [&] {
        ++runs;
        entered.set_value();
        released.wait();
        note("routine ended");
    };
    EXPECT_FALSE(shell.app->quitting());
    std::thread first([&] {
        shell.app->quit_once(routine);
        note("first returned");
    });
    entered.get_future().wait();
    EXPECT_TRUE(shell.app->quitting());
    std::thread second([&] {
        shell.app->quit_once(routine);
        note("second returned");
    });
    release.set_value();
    first.join();
    second.join();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "routine ended");
    // A later call returns at once.
    shell.app->quit_once(routine);
    EXPECT_EQ(runs, 1);
}

// Two quits at once (a relaunch on a command's thread, SIGTERM on the main
// thread) stop and join the automation thread once; neither throws.
TEST(QuitOnce, TwoQuitsAtOnceJoinTheAutomationThreadOnce) {
    testing::TestShell shell;
    auto state = std::make_shared<AppState>();
    ASSERT_TRUE(start_automation(shell.app, state));
    shell.app->manage(state);
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::thread> quits;
    for (int i = 0; i < 4; ++i)
        quits.emplace_back([&] {
            started.wait();
            end_session_on_exit(*shell.app);
        });
    go.set_value();
    for (auto& q : quits) q.join();
    EXPECT_FALSE(state->automation_thread.running());
    EXPECT_TRUE(state->quitting->load());
}

// Once the quit has begun, a change that takes the busy lock is refused with
// the quit's one text, whether the lock is free or held; before it, only a
// held lock refuses.
TEST(QuitRefusal, TheBusyLockRefusesEveryChangeOnceTheQuitBegan) {
    AppState state;
    {
        auto held = optimization_guard(state);
        ASSERT_TRUE(held.has_value());
        auto second = optimization_guard(state);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().display(), "Ocupado: outra otimização está em andamento");
        state.quitting->store(true);
        auto during = optimization_guard(state);
        ASSERT_FALSE(during.has_value());
        EXPECT_EQ(during.error().display(), "O Ardentwave está encerrando; nada foi alterado.");
    }
    auto free = optimization_guard(state);
    ASSERT_FALSE(free.has_value());
    EXPECT_EQ(free.error().display(), "O Ardentwave está encerrando; nada foi alterado.");
    // The refused try let go of the lock: the quit's wait finds it free.
    EXPECT_TRUE(state.busy.wait_released(std::chrono::milliseconds(0)));
}

// A quit that came before the automation's start (an elevated relaunch
// during the start-up) leaves no automation thread running.
TEST(QuitRefusal, AnAutomationStopAskedBeforeItsStartStartsNoThread) {
    testing::TestShell shell;
    auto state = std::make_shared<AppState>();
    state->automation_thread.request_stop();
    ASSERT_TRUE(start_automation(shell.app, state));
    EXPECT_FALSE(state->automation_thread.running());
    EXPECT_TRUE(state->automation_thread.stop_and_join(std::chrono::milliseconds(0)));
}

// The quit's wait for a running change: true once the holder lets go, false
// while it keeps the lock past the limit.
struct HeldLock {
    const char* name;
    // Holds the lock on another thread, then waits for it with `limit`; the
    // holder lets go at once (`release_during_wait`) or only after the wait.
    bool (*wait_while_held)(std::chrono::milliseconds limit, bool release_during_wait);
};
void PrintTo(const HeldLock& c, std::ostream* os) { *os << c.name; }

template <class Lock, class Take>
bool wait_while_held(Take take, std::chrono::milliseconds limit, bool release_during_wait) {
    Lock lock;
    std::promise<void> holding;
    std::promise<void> release;
    std::thread holder([&, released = release.get_future()] {
        auto guard = take(lock);
        holding.set_value();
        released.wait();
    });
    holding.get_future().wait();
    if (release_during_wait) release.set_value();
    const bool freed = lock.wait_released(limit);
    if (!release_during_wait) release.set_value();
    holder.join();
    return freed;
}

bool busy_lock(std::chrono::milliseconds limit, bool release) {
    return wait_while_held<BusyLock>([](BusyLock& l) { return l.try_acquire(); }, limit, release);
}
bool marked_mutex(std::chrono::milliseconds limit, bool release) {
    return wait_while_held<MarkedMutex<int>>([](MarkedMutex<int>& l) { return l.lock(); }, limit, release);
}

class LockWait : public ::testing::TestWithParam<HeldLock> {};

TEST_P(LockWait, EndsWhenTheHolderLetsGo) { EXPECT_TRUE(GetParam().wait_while_held(kNoEnd, true)); }

TEST_P(LockWait, GivesFalseWhileTheHolderKeepsIt) {
    EXPECT_FALSE(GetParam().wait_while_held(std::chrono::milliseconds(0), false));
}

INSTANTIATE_TEST_SUITE_P(Locks, LockWait,
                         ::testing::Values(HeldLock{"BusyLock", busy_lock}, HeldLock{"MarkedMutex", marked_mutex}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aw::app
