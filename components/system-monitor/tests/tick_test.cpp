/*
 * Drives the monitor loop one tick at a time over a FakeMachine and a ManualClock. It checks how
 * each counter becomes a sample field, with its bounds and clamps and the cases where the field is
 * absent, zero or saturated. open() builds the shared state and a loop whose callback records each
 * sample, can throw once on demand, and reads latest_sample from inside. step() runs monitor_step,
 * one sleep plus one tick. Later tests cover the process list on odd ticks, the program's own CPU
 * and tick cost, the 3600-sample ring, the slow and stop flags, a throwing callback, and the
 * logging when PDH or single counters are missing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "aw/common/log.hpp"
#include "aw/monitor/monitor_loop.hpp"
#include "aw/test_support/fake_machine.hpp"

namespace aw::monitor {
namespace {

using test_support::FakeMachine;
using test_support::FakeProcess;
using test_support::ManualClock;

// These are counter paths the fake machine answers; tests change a path's value, instances or
// availability to steer one field.
constexpr std::string_view kUtility = "\\Processor Information(_Total)\\% Processor Utility";
constexpr std::string_view kPerformance = "\\Processor Information(_Total)\\% Processor Performance";
constexpr std::string_view kFrequency = "\\Processor Information(_Total)\\Processor Frequency";
constexpr std::string_view kIdle = "\\PhysicalDisk(_Total)\\% Idle Time";
constexpr std::string_view kCommitted = "\\Memory\\Committed Bytes";
constexpr std::string_view kRx = "\\Network Interface(*)\\Bytes Received/sec";
constexpr std::string_view kTx = "\\Network Interface(*)\\Bytes Sent/sec";
constexpr std::string_view kThermalPath = "\\Thermal Zone Information(*)\\Temperature";

class MonitorTick : public ::testing::Test {
protected:
    // The callback pushes the sample before it may throw, so a throwing tick still leaves its
    // sample in samples.
    void open() {
        shared = create_monitor(machine.platform(), clock);
        loop = open_monitor_loop(shared, machine.platform(),
                                 [this](const MetricSample& s) {
                                     samples.push_back(s);
                                     if (std::exchange(throw_next, false))
                                         throw std::runtime_error("consumidor falhou");
                                     // The lock is released before the callback runs.
                                     latest_in_callback.push_back(latest_sample(*shared));
                                 },
                                 &cache);
        ASSERT_NE(loop, nullptr);
    }
    // One sleep and one tick.
    const MetricSample& step() {
        last_continue = monitor_step(*loop);
        return samples.back();
    }

    FakeMachine machine;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    process::ClassificationCache cache;
    std::shared_ptr<MonitorShared> shared;
    std::unique_ptr<MonitorLoop> loop;
    std::vector<MetricSample> samples;
    std::vector<std::optional<MetricSample>> latest_in_callback;
    bool last_continue = true;
    bool throw_next = false;  // the callback's next call throws
};

TEST_F(MonitorTick, SampleFromEveryCounter) {
    open();
    const MetricSample s = step();
    // The stamp is the clock's wall time when the tick ran, which is after the step's sleep.
    EXPECT_EQ(s.t, clock->wall);
    EXPECT_EQ(s.cpu, 12.5);
    // The frequency is scaled by the performance percentage, as the CpuMhz cases show.
    EXPECT_DOUBLE_EQ(*s.cpu_mhz, 2530.0);
    EXPECT_EQ(s.cpu_perf_limit, 0.0);
    EXPECT_EQ(s.ram_used, 6ull << 30);
    EXPECT_EQ(s.ram_avail, 10ull << 30);
    EXPECT_EQ(s.commit, 12000000000u);
    EXPECT_EQ(s.commit_limit, 24000000000u);
    EXPECT_EQ(s.pagefile_pct, 7.5);
    EXPECT_EQ(s.pages_input, 3.0);
    EXPECT_EQ(s.disk_read, 1e6);
    EXPECT_EQ(s.disk_write, 2e6);
    EXPECT_EQ(s.disk_active, 4.0);
    EXPECT_EQ(s.net_rx, 1500.0);
    EXPECT_EQ(s.net_tx, 200.0);
    // The discrete adapter (second, 6 GiB) is primary: its dedicated use alone.
    EXPECT_EQ(s.gpu, 40.0);
    EXPECT_EQ(s.vram_used, 2000000000u);
    // Kelvin less 273.15, compared within a tolerance because that subtraction is not exact in
    // binary.
    EXPECT_NEAR(*s.temp_c, 45.0, 1e-9);
    ASSERT_EQ(latest_in_callback.size(), 1u);
    // latest_sample read inside the callback already returns this tick's sample, so the sample is
    // published before the callback runs.
    EXPECT_EQ(latest_in_callback[0], s);
    shared->read([](const MonitorDynamic& d) {
        ASSERT_EQ(d.adapter_stats.size(), 2u);
        EXPECT_EQ(d.adapter_stats[0].util, 0.0);
        EXPECT_EQ(d.adapter_stats[1].util, 40.0);
        // interval_ms records the pause that came before this tick.
        EXPECT_EQ(d.interval_ms, 1000u);
    });
}

// ---- temperature ------------------------------------------------------------------

struct TempCase {
    const char* label;
    std::vector<double> kelvin;
    std::optional<double> celsius;
};
void PrintTo(const TempCase& c, std::ostream* os) { *os << c.label; }

class Temperature : public MonitorTick, public ::testing::WithParamInterface<TempCase> {};

TEST_P(Temperature, HottestZoneStrictlyBetween0And150) {
    auto& zones = machine.counter(kThermalPath).instances;
    zones.clear();
    // All zones share one instance name; only their values matter here.
    for (double k : GetParam().kelvin) zones.emplace_back("\\_TZ.Z", k);
    open();
    const MetricSample s = step();
    if (GetParam().celsius) {
        ASSERT_TRUE(s.temp_c.has_value());
        EXPECT_NEAR(*s.temp_c, *GetParam().celsius, 1e-9);
    } else {
        EXPECT_FALSE(s.temp_c.has_value());
    }
}

// Each value is converted as kelvin less 273.15, and the hottest zone with 0 < °C < 150 is kept,
// both bounds excluded. In hottest_valid_zone, 423.15 and 273.15 fall out, and 45 beats 27. In
// just_inside the zones give 0.01 and 149.99, so the result is 149.99.
INSTANTIATE_TEST_SUITE_P(
    Bounds, Temperature,
    ::testing::Values(TempCase{"no_zone", {}, std::nullopt}, TempCase{"zero_celsius_ignored", {273.15}, std::nullopt},
                      TempCase{"150_celsius_ignored", {423.15}, std::nullopt},
                      TempCase{"45_celsius", {318.15}, 45.0},
                      TempCase{"hottest_valid_zone", {300.15, 423.15, 318.15, 273.15}, 45.0},
                      TempCase{"just_inside", {273.16, 423.14}, 149.99}),
    [](const ::testing::TestParamInfo<TempCase>& i) { return std::string(i.param.label); });

TEST_F(MonitorTick, NoThermalCounterMeansNoTemperatureEver) {
    machine.counter(kThermalPath).available = false;
    open();
    // An unavailable counter gives no temperature on any tick, not only on the first.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(step().temp_c.has_value());
}

// ---- processor frequency -------------------------------------------------------------

struct MhzCase {
    const char* label;
    std::optional<double> frequency;  // none: invalid status
    std::optional<double> performance;
    bool performance_added = true;
    std::optional<double> mhz;
};
void PrintTo(const MhzCase& c, std::ostream* os) { *os << c.label; }

class CpuMhz : public MonitorTick, public ::testing::WithParamInterface<MhzCase> {};

TEST_P(CpuMhz, OnlyWithBothCounters) {
    machine.counter(kFrequency).value = GetParam().frequency;
    machine.counter(kPerformance).value = GetParam().performance;
    machine.counter(kPerformance).available = GetParam().performance_added;
    open();
    EXPECT_EQ(step().cpu_mhz, GetParam().mhz);
}

// cpu_mhz is frequency × performance / 100, so 2000 × 150 / 100 = 3000. It is absent when either
// reading is invalid or when the performance counter could not be added.
INSTANTIATE_TEST_SUITE_P(
    Cases, CpuMhz,
    ::testing::Values(MhzCase{"both", 2000.0, 150.0, true, 3000.0},
                      MhzCase{"frequency_invalid", std::nullopt, 150.0, true, std::nullopt},
                      MhzCase{"performance_invalid", 2000.0, std::nullopt, true, std::nullopt},
                      MhzCase{"performance_not_added", 2000.0, 150.0, false, std::nullopt}),
    [](const ::testing::TestParamInfo<MhzCase>& i) { return std::string(i.param.label); });

// ---- disk activity -------------------------------------------------------------------

struct ActiveCase {
    const char* label;
    std::optional<double> idle;
    std::optional<double> active;
};
void PrintTo(const ActiveCase& c, std::ostream* os) { *os << c.label; }

class DiskActive : public MonitorTick, public ::testing::WithParamInterface<ActiveCase> {};

TEST_P(DiskActive, IsHundredMinusIdleClamped) {
    machine.counter(kIdle).value = GetParam().idle;
    open();
    EXPECT_EQ(step().disk_active, GetParam().active);
}

// disk_active is 100 − idle, clamped to 0..100: idle 75 gives 25, 104 gives 0 and −3 gives 100. An
// invalid idle reading leaves the field absent.
INSTANTIATE_TEST_SUITE_P(Cases, DiskActive,
                         ::testing::Values(ActiveCase{"normal", 75.0, 25.0}, ActiveCase{"idle_above_100", 104.0, 0.0},
                                           ActiveCase{"idle_below_0", -3.0, 100.0},
                                           ActiveCase{"invalid", std::nullopt, std::nullopt}),
                         [](const ::testing::TestParamInfo<ActiveCase>& i) { return std::string(i.param.label); });

// ---- commit ---------------------------------------------------------------------------

struct CommitCase {
    const char* label;
    double counter;
    std::uint64_t bytes;
};
void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.label; }

class Commit : public MonitorTick, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(Commit, TruncatedToUnsignedSaturating) {
    machine.counter(kCommitted).value = GetParam().counter;
    open();
    EXPECT_EQ(step().commit, GetParam().bytes);
}

// Committed bytes are truncated toward zero. Negative and NaN readings give 0, and readings beyond
// the 64-bit range saturate at the maximum.
INSTANTIATE_TEST_SUITE_P(
    Cases, Commit,
    ::testing::Values(CommitCase{"fraction_truncated", 1234.9, 1234}, CommitCase{"negative", -5.0, 0},
                      CommitCase{"nan", std::nan(""), 0},
                      CommitCase{"beyond_range", 1e30, std::numeric_limits<std::uint64_t>::max()}),
    [](const ::testing::TestParamInfo<CommitCase>& i) { return std::string(i.param.label); });

// ---- network and processor load ----------------------------------------------------------

TEST_F(MonitorTick, NoNetworkInterfaceReadsZeroNotAbsent) {
    // The counter exists but has no instances, so the sum over none is 0.0; this differs from a
    // counter that could not be added.
    machine.counter(kRx).instances.clear();
    machine.counter(kTx).instances.clear();
    open();
    const MetricSample s = step();
    EXPECT_EQ(s.net_rx, 0.0);
    EXPECT_EQ(s.net_tx, 0.0);
}

TEST_F(MonitorTick, NetworkCounterNotAddedIsAbsent) {
    machine.counter(kRx).available = false;
    open();
    const MetricSample s = step();
    EXPECT_FALSE(s.net_rx.has_value());
    // Each direction is a separate counter, so tx keeps the fake's 200.
    EXPECT_EQ(s.net_tx, 200.0);
}

TEST_F(MonitorTick, CpuCappedAtHundred) {
    machine.counter(kUtility).value = 131.0;
    open();
    // A utility reading above 100 is clamped to 100.
    EXPECT_EQ(step().cpu, 100.0);
}

TEST_F(MonitorTick, CpuFallsBackToTheMachineTimesButIsAlwaysPresent) {
    machine.counter(kUtility).value = std::nullopt;
    open();  // baseline: all times 0
    // 1000 units, 600 of them idle (idle counts inside kernel time).
    machine.processes->system = win::SystemTimes{600, 800, 200};
    // Busy time is kernel + user − idle = 800 + 200 − 600 = 400 out of 1000, which is 40 %.
    EXPECT_DOUBLE_EQ(*step().cpu, 40.0);
    machine.processes->system.reset();
    // When the times cannot be read, cpu is 0.0 and still present.
    EXPECT_EQ(step().cpu, 0.0);
}

TEST_F(MonitorTick, MemoryStatusFailureReadsZero) {
    machine.host->memory.reset();
    open();
    const MetricSample s = step();
    // A failed memory status yields zeros rather than absent fields.
    EXPECT_EQ(s.ram_used, 0u);
    EXPECT_EQ(s.ram_avail, 0u);
}

TEST_F(MonitorTick, NoAdapterMeansNoGpuFigures) {
    machine.gpu->adapters.clear();
    open();
    const MetricSample s = step();
    EXPECT_FALSE(s.gpu.has_value());
    EXPECT_FALSE(s.vram_used.has_value());
}

// ---- ticks, the process list and the program's own figures --------------------------------

TEST_F(MonitorTick, OddTicksBuildTheListWhileTheDeadlineLiesAhead) {
    FakeProcess app;
    app.pid = 900;
    app.name = "notepad.exe";
    app.exe = "C:\\Apps\\notepad.exe";
    machine.processes->add(app);
    open();
    raise_process_deadline(*shared, 60000);

    // Tick 0 never builds the list, and no own figures have been recorded yet.
    step();  // tick 0
    shared->read([](const MonitorDynamic& d) {
        EXPECT_TRUE(d.process_rows.empty());
        EXPECT_EQ(d.self_mem, 0u);
        EXPECT_EQ(d.lists_published, 0u);
    });
    // Tick 1 builds the list of pid 900 plus the program's own process, and it takes self_mem from
    // the working set of that own process.
    step();  // tick 1
    shared->read([](const MonitorDynamic& d) {
        EXPECT_EQ(d.process_rows.size(), 2u);
        EXPECT_EQ(d.self_mem, 80ull << 20);
        EXPECT_EQ(d.lists_published, 1u);
    });
    step();  // tick 2: nothing
    EXPECT_EQ(shared->read([](const MonitorDynamic& d) { return d.lists_published; }), 1u);

    // The deadline lapses: the list stays as last built, own figures go on.
    clock->advance(60000);
    // Pid 900 exits and the own working set grows; only the second change shows at tick 3.
    machine.processes->running(900)->exited = true;
    machine.processes->running(4242)->working_set = 90ull << 20;
    step();  // tick 3
    shared->read([](const MonitorDynamic& d) {
        EXPECT_EQ(d.process_rows.size(), 2u);
        EXPECT_EQ(d.lists_published, 1u);
        EXPECT_EQ(d.self_mem, 90ull << 20);
    });

    // A new raise lets the next odd tick replace it.
    raise_process_deadline(*shared, 15000);
    step();  // tick 4
    step();  // tick 5
    shared->read([](const MonitorDynamic& d) {
        EXPECT_EQ(d.process_rows.size(), 1u);
        EXPECT_EQ(d.lists_published, 2u);
    });
}

TEST_F(MonitorTick, OwnCpuIsMeasuredBetweenTicksNotAfterTheListBuild) {
    open();
    raise_process_deadline(*shared, 3000);  // tick 1 builds the list, tick 3 does not
    FakeProcess& own = *machine.processes->running(4242);
    step();  // tick 0
    // 0.5 s of CPU in the 2 s since the loop started, on 20 processors.
    own.cpu.user += 5000000;
    step();  // tick 1, with a list build
    EXPECT_EQ(shared->read([](const MonitorDynamic& d) { return d.lists_published; }), 1u);
    // 100 × 0.5 s / 2 s / 20 processors = 1.25 %.
    EXPECT_DOUBLE_EQ(shared->read([](const MonitorDynamic& d) { return d.self_cpu; }), 100.0 * 0.5 / 2.0 / 20.0);
    step();  // tick 2
    own.cpu.user += 10000000;  // 1 s in the 2 s of ticks 2 and 3
    step();  // tick 3, no build
    EXPECT_EQ(shared->read([](const MonitorDynamic& d) { return d.lists_published; }), 1u);
    // Own CPU is measured on odd ticks whether or not a list is built, each time over the 2 s
    // since the last measurement: 100 × 1 / 2 / 20 = 2.5 %.
    EXPECT_DOUBLE_EQ(shared->read([](const MonitorDynamic& d) { return d.self_cpu; }), 100.0 * 1.0 / 2.0 / 20.0);
}

TEST_F(MonitorTick, TickCostIsSmoothed) {
    double work_ms = 10;
    // Each counter collection advances the manual clock by work_ms, so the measured tick cost
    // equals that amount.
    machine.counters->on_collect = [&] { clock->advance(static_cast<std::int64_t>(work_ms)); };
    open();
    step();
    EXPECT_DOUBLE_EQ(own_usage(*shared).sample_cost_ms, 10.0);
    work_ms = 20;
    step();
    // The first cost is taken as is, and each later cost moves the figure a tenth of the way: 0.9
    // × 10 + 0.1 × 20 = 11.
    EXPECT_DOUBLE_EQ(own_usage(*shared).sample_cost_ms, 11.0);
}

TEST_F(MonitorTick, RingKeepsTheNewest3600) {
    open();
    std::int64_t first_t = 0;
    // 3601 ticks go into a ring of 3600, so the first sample is dropped and the oldest one kept is
    // the second, stamped 1 s later.
    for (int i = 0; i < 3601; ++i) {
        step();
        if (i == 0) first_t = samples.back().t;
    }
    shared->read([&](const MonitorDynamic& d) {
        EXPECT_EQ(d.sample_ring.size(), 3600u);
        EXPECT_EQ(d.sample_ring.capacity(), 3600u);
        EXPECT_EQ(d.sample_ring[0].t, first_t + 1000);
        EXPECT_EQ(d.sample_ring.back().t, samples.back().t);
    });
}

TEST_F(MonitorTick, SlowSetDuringTheSleepAppliesFromTheNextTick) {
    open();
    // slow is set during the first tick's sleep, after that step had already chosen its interval.
    clock->on_sleep = [&](std::int64_t) { shared->slow = true; };
    step();
    EXPECT_EQ(own_usage(*shared).interval_ms, 1000u);
    clock->on_sleep = nullptr;
    step();
    EXPECT_EQ(own_usage(*shared).interval_ms, 2000u);
    // Each step picks its interval before it sleeps, so a flag set mid-sleep takes effect one step
    // later. A flag cleared before a step applies to that step's own sleep.
    EXPECT_EQ(clock->sleeps, (std::vector<std::int64_t>{1000, 2000}));
    shared->slow = false;
    step();
    EXPECT_EQ(clock->sleeps.back(), 1000);
}

TEST_F(MonitorTick, StopSetDuringTheSleepStillPublishesThatTick) {
    open();
    step();
    EXPECT_TRUE(last_continue);
    // Stop set during the sleep does not cancel the tick: the tick runs and publishes, and only
    // then does the step return false.
    clock->on_sleep = [&](std::int64_t) { shared->stop = true; };
    step();
    EXPECT_FALSE(last_continue);
    EXPECT_EQ(samples.size(), 2u);
    EXPECT_EQ(latest_sample(*shared), samples.back());
}

TEST_F(MonitorTick, ATickThatThrowsIsLoggedAndTheNextTickRuns) {
    log::CaptureSink capture;
    open();
    // The callback throws after its sample is recorded; the loop catches the exception, logs it
    // and keeps going.
    throw_next = true;
    step();
    EXPECT_TRUE(last_continue);
    step();
    EXPECT_TRUE(last_continue);
    EXPECT_EQ(samples.size(), 2u);
    // Only the throwing tick logs; the second tick is clean.
    EXPECT_EQ(capture.count("falha num ciclo da thread; ela continua"), 1u);
    // A stop still ends the thread after a tick that threw.
    throw_next = true;
    clock->on_sleep = [&](std::int64_t) { shared->stop = true; };
    step();
    EXPECT_FALSE(last_continue);
}

TEST_F(MonitorTick, PdhUnavailableLogsOnceAndNeverSamples) {
    machine.counters->open_fails = true;
    shared = create_monitor(machine.platform(), clock);
    aw::log::CaptureSink sink;
    bool called = false;
    auto none = open_monitor_loop(shared, machine.platform(), [&](const MetricSample&) { called = true; }, &cache);
    // When the PDH query cannot be opened, no loop is created at all, and a single error record is
    // written under target aw_monitor.
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(sink.records().size(), 1u);
    EXPECT_EQ(sink.records()[0].level, aw::log::Level::Error);
    EXPECT_EQ(sink.records()[0].target, "aw_monitor");
    EXPECT_EQ(sink.records()[0].fields_json, R"({"message":"PDH indisponível; monitoramento desativado"})");
    EXPECT_FALSE(called);
    EXPECT_FALSE(latest_sample(*shared).has_value());
    EXPECT_TRUE(process_list(*shared).empty());
}

TEST_F(MonitorTick, MissingCountersAreLoggedAtDebugOnly) {
    machine.counter(kFrequency).available = false;
    aw::log::CaptureSink sink;
    open();
    // Each counter that cannot be added logs one debug record, and setup still goes on.
    ASSERT_EQ(sink.count("contador PDH indisponível"), 1u);
    EXPECT_EQ(sink.records()[0].level, aw::log::Level::Debug);
}

}  // namespace
}  // namespace aw::monitor
