// The monitor over the simulated default machine: live figures from the
// host, processes and GPUs from the machine's documents.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "aw/common/util.hpp"
#include "aw/monitor/monitor_loop.hpp"
#include "aw/test_support/fake_platform.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::monitor {
namespace {

class SimMachineMonitor : public ::testing::Test {
protected:
    // Seeds the default simulated machine into the fresh folder and builds the platform over it; a
    // failed seed stops the test here.
    void SetUp() override {
        ASSERT_TRUE(win::sim::seed_default_machine(root_));
        platform_ = win::make_platform({root_});
    }

    test_support::TempFolder folder_{"aw-monitor-machine"};
    // Declared after folder_ because members initialise in declaration order, so the folder exists
    // when its path is read.
    std::filesystem::path root_ = folder_.path();
    win::Platform platform_;
};

TEST_F(SimMachineMonitor, TicksMeasureTheMachineAndListItsProcesses) {
    auto clock = std::make_shared<test_support::ManualClock>();
    // Starts the manual clock at the real current time instead of its own default.
    clock->wall = aw::now_ms();
    auto shared = create_monitor(platform_, clock);
    EXPECT_FALSE(shared->static_info.cpu_name.empty());
    EXPECT_GE(shared->static_info.logical_cores, 1u);
    EXPECT_FALSE(shared->adapters.empty());

    process::ClassificationCache cache;
    std::vector<MetricSample> seen;
    auto loop = open_monitor_loop(shared, platform_, [&](const MetricSample& s) { seen.push_back(s); }, &cache);
    ASSERT_NE(loop, nullptr);
    // Raised before the two steps, so the second step, an odd tick, builds the process list.
    raise_process_deadline(*shared, 60000);
    ASSERT_TRUE(monitor_step(*loop));
    ASSERT_TRUE(monitor_step(*loop));

    ASSERT_EQ(seen.size(), 2u);
    const MetricSample& s = seen.back();
    ASSERT_TRUE(s.cpu.has_value());
    EXPECT_GE(*s.cpu, 0.0);
    EXPECT_LE(*s.cpu, 100.0);
    EXPECT_GT(s.ram_avail, 0u);
    EXPECT_TRUE(s.net_rx.has_value());

    const auto rows = process_list(*shared);
    ASSERT_GT(rows.size(), 40u);
    bool saw_word = false, saw_self = false;
    for (const auto& r : rows) {
        if (r.name == "WINWORD.EXE") {
            saw_word = true;
            EXPECT_EQ(r.category, process::ProcessClass::User);
            EXPECT_TRUE(r.has_window);
        }
        // The program's own pid must be classified Own, apart from user processes.
        if (r.pid == platform_.processes->current_pid()) {
            saw_self = true;
            EXPECT_EQ(r.category, process::ProcessClass::Own);
        }
    }
    EXPECT_TRUE(saw_word);
    EXPECT_TRUE(saw_self);
    EXPECT_GT(own_usage(*shared).self_mem, 0u);

    const SystemInfo info = monitor_system_info(*shared);
    EXPECT_FALSE(info.disks.empty());
    EXPECT_EQ(info.gpus.size(), shared->adapters.size());
}

// Real time, with sleeps a hundred times shorter: the thread runs its ticks
// in milliseconds.
class FastClock final : public aw::Clock {
public:
    // Wall and monotonic time come straight from the system clock; only sleeps shrink, ms × 10 µs
    // being a hundredth of ms milliseconds.
    std::int64_t wall_ms() override { return aw::system_clock()->wall_ms(); }
    std::int64_t mono_us() override { return aw::system_clock()->mono_us(); }
    void sleep_ms(std::int64_t ms) override { std::this_thread::sleep_for(std::chrono::microseconds(ms * 10)); }
};

// Looks through /proc/self/task, which has one entry per thread, for a thread whose comm line
// equals name. Passing an error_code means an unreadable directory yields no entries, and the
// result is false.
bool thread_named(std::string_view name) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

TEST_F(SimMachineMonitor, ARequestedStopEndsThePauseWithoutAnotherTick) {
    // On the system clock: the pause ends at once and its tick never runs,
    // whereas a stop flag set during the pause still lets that tick run.
    auto shared = create_monitor(platform_);
    process::ClassificationCache cache;
    int ticks = 0;
    auto loop = open_monitor_loop(shared, platform_, [&](const MetricSample&) { ++ticks; }, &cache);
    ASSERT_NE(loop, nullptr);
    // Stop is requested before the first step, so the step ends its pause early and returns false
    // without sampling.
    shared->request_stop();
    EXPECT_TRUE(shared->stop.load());
    EXPECT_FALSE(monitor_step(*loop));
    EXPECT_EQ(ticks, 0);
    // No tick ran, so nothing was ever published.
    EXPECT_FALSE(latest_sample(*shared).has_value());
}

TEST_F(SimMachineMonitor, ThreadSamplesUntilStopped) {
    std::mutex m;
    std::condition_variable cv;
    int ticks = 0;
    // With FastClock each one-second pause lasts about 10 ms, so three ticks come well within the
    // 20 s limit.
    auto started = start_monitor_thread(
        platform_,
        [&](const MetricSample&) {
            // The callback runs on the monitor thread, so the count is guarded by the mutex and
            // the waiter is notified on each tick.
            std::lock_guard lock(m);
            ++ticks;
            cv.notify_all();
        },
        std::make_shared<FastClock>());
    ASSERT_TRUE(started.has_value()) << started.error().display();
    MonitorThread thread = std::move(*started);
    std::shared_ptr<MonitorShared> shared = thread.shared();
    raise_process_deadline(*shared, 60000);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return ticks >= 3; }));
    }
    EXPECT_TRUE(thread_named("aw-monitor"));
    EXPECT_TRUE(latest_sample(*shared).has_value());

    // The thread ends after the tick in progress.
    thread.join();
    // Nothing else in the test sets stop, so join itself set it before waiting for the thread.
    EXPECT_TRUE(shared->stop.load());
    EXPECT_FALSE(thread_named("aw-monitor"));
    const int final_ticks = [&] {
        std::lock_guard lock(m);
        return ticks;
    }();
    // This pause spans several fast ticks, so if the thread had kept running the count would have
    // grown.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(m);
    EXPECT_EQ(ticks, final_ticks);
}

}  // namespace
}  // namespace aw::monitor
