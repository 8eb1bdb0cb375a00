// The monitor on Windows (run under Wine in CI): the real PDH, memory,
// process and DXGI calls, with whatever the system lacks left absent.
#include <gtest/gtest.h>

#include "aw/common/util.hpp"
#include "aw/monitor/monitor_loop.hpp"
#include "aw/test_support/fake_platform.hpp"
#include "aw/win/platform.hpp"

namespace aw::monitor {
namespace {

TEST(Win32Monitor, TicksMeasureTheMachineAndListItsProcesses) {
    const win::Platform platform = win::make_platform();
    auto clock = std::make_shared<test_support::ManualClock>();
    clock->wall = aw::now_ms();
    auto shared = create_monitor(platform, clock);
    EXPECT_GE(shared->static_info.logical_cores, 1u);
    EXPECT_GT(shared->static_info.ram_total, 0u);

    process::ClassificationCache cache;
    auto loop = open_monitor_loop(shared, platform, nullptr, &cache);
    ASSERT_NE(loop, nullptr);
    raise_process_deadline(*shared, 60000);
    run_tick(*loop, 1000);
    run_tick(*loop, 1000);

    const auto s = latest_sample(*shared);
    ASSERT_TRUE(s.has_value());
    ASSERT_TRUE(s->cpu.has_value());  // from the counter or from the system's times
    EXPECT_GE(*s->cpu, 0.0);
    EXPECT_LE(*s->cpu, 100.0);
    EXPECT_GT(s->ram_avail, 0u);

    bool saw_self = false;
    for (const auto& r : process_list(*shared))
        if (r.pid == platform.processes->current_pid()) {
            saw_self = true;
            EXPECT_EQ(r.category, process::ProcessClass::Own);
            EXPECT_GT(r.start_time, 0u);
        }
    EXPECT_TRUE(saw_self);
    EXPECT_GT(own_usage(*shared).self_mem, 0u);
    EXPECT_FALSE(monitor_system_info(*shared).disks.empty());
}

}  // namespace
}  // namespace aw::monitor
