/*
 * Runs the performance-counter layer against a simulated machine whose figures come either from
 * the real host's /proc and /sys or from fake copies the test writes. Each test opens a query
 * through the live-counter factory with a fake clock, adds counters by English path, calls collect
 * and reads values through the pdh helpers. Rate counters need two collects with the clock
 * advanced between them, and the elapsed clock time is the divisor. FakeHost writes cumulative
 * files before each collect so expected rates can be worked out by hand. The GPU tests combine the
 * same query with the simulated adapters and processes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <ostream>
#include <set>

#include "aw/common/log.hpp"
#include "aw/win/gpu_adapters.hpp"
#include "aw/win/pdh.hpp"
#include "live_sim_fixture.hpp"
#include "sim/game_model.hpp"
#include "sim/host_proc.hpp"

namespace aw::win::sim {
namespace {

using testing::LiveMachine;
namespace fs = std::filesystem;

// The paths the system monitor adds, in its order.
const std::vector<std::string> kMonitorPaths = {
    "\\Processor Information(_Total)\\% Processor Utility",
    "\\Processor Information(_Total)\\% Processor Performance",
    "\\Processor Information(_Total)\\Processor Frequency",
    "\\Processor Information(_Total)\\% Performance Limit",
    "\\Memory\\Pages Input/sec",
    "\\Memory\\Committed Bytes",
    "\\Memory\\Commit Limit",
    "\\Paging File(_Total)\\% Usage",
    "\\PhysicalDisk(_Total)\\% Idle Time",
    "\\PhysicalDisk(_Total)\\Disk Read Bytes/sec",
    "\\PhysicalDisk(_Total)\\Disk Write Bytes/sec",
    "\\Network Interface(*)\\Bytes Received/sec",
    "\\Network Interface(*)\\Bytes Sent/sec",
    "\\GPU Engine(*)\\Utilization Percentage",
    "\\GPU Adapter Memory(*)\\Dedicated Usage",
    "\\GPU Adapter Memory(*)\\Shared Usage",
    "\\Thermal Zone Information(*)\\Temperature",
};

class SimCounters : public LiveMachine {
protected:
    // Builds a new counter API on each call and passes the sources through; the FakeHost tests
    // pass their fake tree here.
    std::unique_ptr<CounterQuery> open(proc::Sources sources = {}) {
        auto api = make_live_counters(machine_, clock_.clock(), std::move(sources));
        auto q = api->open_query();
        EXPECT_TRUE(q.has_value());
        return std::move(*q);
    }
};

TEST_F(SimCounters, EveryMonitorPathAdds) {
    auto q = open();
    // Every path the system monitor registers must be accepted, and a failure prints the path.
    for (const auto& path : kMonitorPaths) EXPECT_TRUE(q->add_english_counter(path).has_value()) << path;
}

struct BadPath {
    // Label used as the gtest instance name.
    const char* label;
    const char* path;
    // The exact PDH status the failing add must return.
    PdhStatus status;
};
void PrintTo(const BadPath& c, std::ostream* os) { *os << c.label; }

class SimCounterPaths : public SimCounters, public ::testing::WithParamInterface<BadPath> {};

TEST_P(SimCounterPaths, FailLikePdh) {
    auto q = open();
    const auto added = q->add_english_counter(GetParam().path);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), GetParam().status);
}

// An unknown object and an unknown counter fail with different statuses. An instanced object named
// without an instance, and a single-instance object given one, both give no_instance. A machine
// prefix, or a path without its leading backslash, is a bad name.
INSTANTIATE_TEST_SUITE_P(
    Table, SimCounterPaths,
    ::testing::Values(BadPath{"unknown_object", "\\Hyper-V Hypervisor\\Partitions", pdh_status::no_object},
                      BadPath{"unknown_counter", "\\Memory\\Cache Faults/sec", pdh_status::no_counter},
                      BadPath{"instance_missing", "\\Processor Information\\% Processor Utility", pdh_status::no_instance},
                      BadPath{"instance_on_memory", "\\Memory(_Total)\\Committed Bytes", pdh_status::no_instance},
                      BadPath{"other_machine", "\\\\PC\\Memory\\Committed Bytes", pdh_status::bad_counter_name},
                      BadPath{"no_leading_backslash", "Memory\\Committed Bytes", pdh_status::bad_counter_name}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SimCounters, MissingCounterLogsThroughTheMonitorRules) {
    aw::log::CaptureSink sink;
    auto q = open();
    // pdh::add_counter logs a failed add through the monitor's rules, and one failure must yield
    // exactly one captured message.
    EXPECT_FALSE(pdh::add_counter(*q, "\\Memory\\Cache Faults/sec").has_value());
    EXPECT_EQ(sink.count("contador PDH indisponível"), 1u);
}

TEST_F(SimCounters, AnswersLiveFiguresFromProc) {
    auto q = open();
    const auto cpu = pdh::add_counter(*q, "\\Processor Information(_Total)\\% Processor Utility");
    const auto limit = pdh::add_counter(*q, "\\Memory\\Commit Limit");
    const auto committed = pdh::add_counter(*q, "\\Memory\\Committed Bytes");
    const auto zones = pdh::add_counter(*q, "\\Thermal Zone Information(*)\\Temperature");
    ASSERT_TRUE(cpu && limit && committed && zones);

    // Nothing before the first collect; a rate needs two.
    EXPECT_EQ(pdh::counter_value(*q, cpu), std::nullopt);
    // A collect status of 0 means success.
    ASSERT_EQ(q->collect(), 0u);
    // After one sample the CPU figure is still absent, because utilization needs the difference
    // between two samples.
    EXPECT_EQ(pdh::counter_value(*q, cpu), std::nullopt);
    const auto mem = proc::meminfo(proc::Sources{});
    // Instant figures are ready after the first collect: the commit limit equals MemTotal plus
    // SwapTotal as proc::meminfo reports them.
    EXPECT_EQ(pdh::counter_value(*q, limit), static_cast<double>(mem.at("MemTotal") + mem.at("SwapTotal")));
    EXPECT_GT(pdh::counter_value(*q, committed).value_or(0), 0.0);

    // The fake clock counts milliseconds, the unit the FakeHost rates divide by.
    clock_.advance(1000);
    ASSERT_EQ(q->collect(), 0u);
    const auto busy = pdh::counter_value(*q, cpu);
    ASSERT_TRUE(busy.has_value());
    EXPECT_GE(*busy, 0.0);
    // One thermal instance per zone the host has (none on many virtual machines).
    EXPECT_EQ(pdh::counter_array(*q, *zones).size(), proc::thermal_zones(proc::Sources{}).size());
}

// A fake /proc and /sys whose figures the test writes.
class FakeHost : public SimCounters {
protected:
    // Builds a host tree with two CPUs, no swap, one NVMe disk and two thermal zones. It then
    // writes a baseline tick with 100 idle jiffies and zero everywhere else.
    void SetUp() override {
        SimCounters::SetUp();
        host_ = root_ / "host";
        fs::create_directories(host_ / "proc/net");
        fs::create_directories(host_ / "sys/block/nvme0n1");
        fs::create_directories(host_ / "sys/class/thermal/thermal_zone0");
        fs::create_directories(host_ / "sys/class/thermal/thermal_zone1");
        write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU\ncpu MHz\t\t: 2000.000\n"
                              "processor\t: 1\nmodel name\t: Test CPU\ncpu MHz\t\t: 2400.000\n");
        write("proc/meminfo", "MemTotal:       16000000 kB\nMemAvailable:    9000000 kB\nSwapTotal:             0 kB\n"
                              "SwapFree:              0 kB\nCommitted_AS:   12000000 kB\n");
        write("sys/class/thermal/thermal_zone0/temp", "45000\n");
        write("sys/class/thermal/thermal_zone1/temp", "61500\n");
        tick(0, 0, 0, 0, 0, 100);
    }
    void write(const std::string& rel, const std::string& text) {
        // Truncates the file, so each tick replaces its whole content with current totals.
        std::ofstream(host_ / rel, std::ios::binary | std::ios::trunc) << text;
    }
    // Cumulative host counters at one moment.
    void tick(std::uint64_t busy, std::uint64_t disk_ms, std::uint64_t read_sectors, std::uint64_t rx,
              std::uint64_t majflt, std::uint64_t idle) {
        // Busy time goes in the user field and idle time in the fourth field of the aggregate cpu
        // line. cpu0 carries all the busy time, and the idle time splits between the two CPUs.
        write("proc/stat", "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) + " 0 0 0 0 0 0\n" +
                               "cpu0 " + std::to_string(busy) + " 0 0 " + std::to_string(idle / 2) + " 0 0 0 0 0 0\n" +
                               "cpu1 0 0 0 " + std::to_string(idle / 2) + " 0 0 0 0 0 0\nbtime 1700000000\n");
        // On the nvme0n1 line, the third number after the name is sectors read and the tenth is
        // milliseconds spent doing I/O; loop0 and the partition line stay the same on every tick.
        write("proc/diskstats", "   7       0 loop0 9 0 9 0 0 0 0 0 0 9 9 0 0 0 0 0 0\n"
                                " 259       0 nvme0n1 10 0 " + std::to_string(read_sectors) + " 0 5 0 4096 0 0 " +
                                    std::to_string(disk_ms) + " 0 0 0 0 0 0 0\n"
                                " 259       1 nvme0n1p1 10 0 77777 0 5 0 88888 0 0 999 0 0 0 0 0 0 0\n");
        // lo carries a large constant byte count and eth0 carries the tick's received bytes; the
        // expected array later lists only eth0.
        write("proc/net/dev", "Inter-|   Receive\n face |bytes\n    lo: 999999 1 0 0 0 0 0 0 999999 1 0 0 0 0 0 0\n"
                              "  eth0: " + std::to_string(rx) + " 1 0 0 0 0 0 0 5000 1 0 0 0 0 0 0\n");
        // Pages Input/sec is derived from this cumulative major-fault count.
        write("proc/vmstat", "pgmajfault " + std::to_string(majflt) + "\n");
    }
    // Points the proc readers at the fake tree instead of the real root.
    proc::Sources sources() const { return proc::Sources{host_}; }

    fs::path host_;
};

TEST_F(FakeHost, RatesAndPercentagesBetweenTwoCollects) {
    auto q = open(sources());
    const auto cpu_time = q->add_english_counter("\\Processor(_Total)\\% Processor Time");
    const auto idle = q->add_english_counter("\\PhysicalDisk(_Total)\\% Idle Time");
    const auto reads = q->add_english_counter("\\PhysicalDisk(_Total)\\Disk Read Bytes/sec");
    const auto rx = q->add_english_counter("\\Network Interface(*)\\Bytes Received/sec");
    const auto pages = q->add_english_counter("\\Memory\\Pages Input/sec");
    const auto paging = q->add_english_counter("\\Paging File(_Total)\\% Usage");
    const auto temp = q->add_english_counter("\\Thermal Zone Information(*)\\Temperature");
    const auto perf = q->add_english_counter("\\Processor Information(_Total)\\% Processor Performance");
    ASSERT_TRUE(cpu_time && idle && reads && rx && pages && paging && temp && perf);
    ASSERT_EQ(q->collect(), 0u);

    // The first read of a network interface is not valid yet (a new instance).
    EXPECT_TRUE(pdh::counter_array(*q, *rx).empty());

    // Deltas against the baseline: busy 300, idle 300, disk 250 ms, 2048 sectors read, 1000000
    // bytes received and 40 major faults.
    tick(300, 250, 2048, 1000000, 40, 400);  // 1 s later: 300 of 600 jiffies busy
    // Rates divide by the 2000 ms the clock moves here: 2048 sectors of 512 bytes give 524288
    // bytes/s, and 40 faults give 20 per second.
    clock_.advance(2000);
    ASSERT_EQ(q->collect(), 0u);
    // 300 busy out of 600 total jiffies is 50 percent, whatever the clock did.
    EXPECT_EQ(pdh::counter_value(*q, *cpu_time), 50.0);
    // 250 ms of I/O in 2000 ms is 12.5 percent busy, which leaves 87.5 percent idle.
    EXPECT_EQ(pdh::counter_value(*q, *idle), 100.0 - 250.0 / 20.0);  // 250 ms busy in 2 s
    EXPECT_EQ(pdh::counter_value(*q, *reads), 2048.0 * 512 / 2);
    EXPECT_EQ(pdh::counter_value(*q, *pages), 20.0);
    // 1000000 bytes over 2 s gives 500000 for eth0, and lo does not appear.
    EXPECT_EQ(pdh::counter_array(*q, *rx), (std::vector<pdh::InstanceValue>{{"eth0", 500000.0}}));
    // No swap: no paging file instance.
    EXPECT_EQ(pdh::counter_value(*q, *paging), std::nullopt);
    // The fake zones hold 45000 and 61500 millidegrees Celsius and come back as whole numbers of
    // kelvin.
    const auto zones = pdh::counter_array(*q, *temp);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].value, 318.0);  // kelvin, as Windows reports it
    EXPECT_EQ(zones[1].value, 335.0);
    // Without cpufreq the first CPU's speed is nominal: the mean of 2000 and 2400 MHz is 110 % of it.
    EXPECT_NEAR(pdh::counter_value(*q, *perf).value_or(0), 110.0, 1e-9);
}

TEST_F(FakeHost, NoThermalZonesGiveAnEmptyArray) {
    // The thermal class is removed before the query opens, so the counter is still added but has
    // no instances.
    fs::remove_all(host_ / "sys/class/thermal");
    auto q = open(sources());
    const auto temp = pdh::add_counter(*q, "\\Thermal Zone Information(*)\\Temperature");
    ASSERT_TRUE(temp.has_value());
    q->collect();
    // An empty array reports status 0, not more_data, since there is nothing to copy.
    EXPECT_EQ(q->formatted_array_size(*temp, pdh::kValueFormat).status, 0u);
    EXPECT_TRUE(pdh::counter_array(*q, *temp).empty());
}

TEST_F(FakeHost, ArrayBufferTooSmallFailsLikePdh) {
    auto q = open(sources());
    const auto temp = q->add_english_counter("\\Thermal Zone Information(*)\\Temperature");
    q->collect();
    const ArraySize size = q->formatted_array_size(*temp, pdh::kValueFormat);
    // A size query reports more_data along with the item count and byte size the two zones need.
    ASSERT_EQ(size.status, pdh_status::more_data);
    EXPECT_EQ(size.item_count, 2u);
    // A buffer one byte short still fails, and the reported size is exactly enough.
    EXPECT_EQ(q->formatted_array(*temp, pdh::kValueFormat, size.buffer_size - 1).status, pdh_status::more_data);
    EXPECT_EQ(q->formatted_array(*temp, pdh::kValueFormat, size.buffer_size).items.size(), 2u);
}

TEST_F(SimCounters, GpuFiguresFollowTheRunningProcesses) {
    auto q = open();
    const auto engine = pdh::add_counter(*q, kGpuEnginePath);
    const auto dedicated = pdh::add_counter(*q, kGpuDedicatedUsagePath);
    const auto shared = pdh::add_counter(*q, kGpuSharedUsagePath);
    ASSERT_TRUE(engine && dedicated && shared);
    auto gpu = make_live_gpu(machine_, clock_.clock());
    const auto adapters = enumerate_gpu_adapters(*gpu);
    // primary_adapter returns an index into the adapters list.
    const auto primary = primary_adapter(adapters);

    // Two collects a second apart give the engine utilization, a rate, its first value.
    q->collect();
    clock_.advance(1000);
    q->collect();
    const auto instances = pdh::counter_array(*q, *engine);
    ASSERT_FALSE(instances.empty());
    std::set<std::uint32_t> pids;
    for (const auto& i : instances) {
        // Each engine instance names its owning process with a pid_ prefix, and its value stays
        // within 0 to 100 percent.
        EXPECT_TRUE(i.name.starts_with("pid_")) << i.name;
        EXPECT_GE(i.value, 0.0);
        EXPECT_LE(i.value, 100.0);
    }
    // gpu_figures joins the adapter list, the per-instance engine usage and the two memory maps;
    // stats has one entry per listed adapter, two here.
    const GpuFigures f = gpu_figures(adapters, primary, *q, engine, gpu_memory_by_instance(*q, dedicated),
                                     gpu_memory_by_instance(*q, shared));
    ASSERT_EQ(f.stats.size(), 2u);
    EXPECT_TRUE(f.gpu.has_value());
    ASSERT_TRUE(f.vram_used.has_value());
    // vram_used is bounded by the dedicated memory of adapter 1, the primary one here.
    EXPECT_LE(*f.vram_used, adapters[1].dedicated_vram);
    EXPECT_TRUE(f.stats[0].mem_shared_used.has_value());
    EXPECT_TRUE(f.per_process.contains(1348));  // dwm on the integrated GPU
    // Per-process figures name their adapter by its LUID string.
    EXPECT_EQ(f.per_process.at(1348).adapter, "luid_0x00000000_0x0000d1a5");
    ASSERT_TRUE(f.per_process.contains(7404));  // chrome's GPU process

    // The figures drift from one second to the next.
    clock_.advance(7000);
    q->collect();
    const GpuFigures later = gpu_figures(adapters, primary, *q, engine, {}, {});
    // Seven seconds later the same process reports a different utilization, so the figures are not
    // frozen.
    EXPECT_NE(later.per_process.at(1348).util, f.per_process.at(1348).util);

    // Once Chrome has closed, its GPU process leaves the counter.
    auto procs = make_live_processes(machine_, clock_.clock());
    // Closes the first window of process 7320 through the simulated process layer; the two
    // collects afterwards sample the engine counter again after the close.
    ASSERT_TRUE(procs->post_close(real_windows_of(*procs, 7320).at(0).id));
    clock_.advance(1000);
    q->collect();
    clock_.advance(1000);
    q->collect();
    EXPECT_FALSE(gpu_figures(adapters, primary, *q, engine, {}, {}).per_process.contains(7404));
}

// A seeded game, started as the game booster starts it, uses the adapter the
// machine's gpu.json gives its executable.
struct SeededLaunch {
    // Label used as the gtest instance name.
    const char* name;
    const char* program;
    const char* arg;  // empty: the program itself is the game
    // LUID string of the adapter the game must run on.
    const char* adapter;
};
void PrintTo(const SeededLaunch& c, std::ostream* os) { *os << c.name; }

class SeededGameGpu : public SimCounters, public ::testing::WithParamInterface<SeededLaunch> {};

TEST_P(SeededGameGpu, TheGameBusiesItsAdapter) {
    const SeededLaunch& c = GetParam();
    std::vector<std::string> args;
    // An empty arg passes no argument at all.
    if (*c.arg != '\0') args.emplace_back(c.arg);
    ASSERT_TRUE(start_modelled_game(*machine_, c.program, args, "", clock_.clock().now()));
    std::uint32_t pid = 0;
    const json procs = machine_->load("processes");
    // The last process entry with a game marker wins, and a pid left at 0 means no game was
    // started.
    for (const auto& e : procs["processes"])
        if (e.contains("game")) pid = e["pid"].get<std::uint32_t>();
    ASSERT_NE(pid, 0u);

    auto q = open();
    const auto engine = pdh::add_counter(*q, kGpuEnginePath);
    ASSERT_TRUE(engine);
    auto gpu = make_live_gpu(machine_, clock_.clock());
    const auto adapters = enumerate_gpu_adapters(*gpu);
    q->collect();
    clock_.advance(1000);
    q->collect();
    // The memory maps are left empty, since only engine utilization is checked.
    const GpuFigures f = gpu_figures(adapters, primary_adapter(adapters), *q, engine, {}, {});
    ASSERT_TRUE(f.per_process.contains(pid));
    EXPECT_EQ(f.per_process.at(pid).adapter, c.adapter);
    // The running game must load its adapter above 20 percent.
    EXPECT_GT(f.per_process.at(pid).util, 20.0);
}

constexpr const char* kExplorer = "C:\\Windows\\explorer.exe";
constexpr const char* kRtx = "luid_0x00000000_0x0000e2f1";
constexpr const char* kIris = "luid_0x00000000_0x0000d1a5";

// Games start either through explorer with a launcher URL or by running their executable, and the
// cases expect two different adapters. So a single default adapter cannot pass them all.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeededGameGpu,
    ::testing::Values(SeededLaunch{"SteamLinkOnTheDedicatedGpu", kExplorer, "steam://rungameid/730", kRtx},
                      SeededLaunch{"EpicLinkOnTheIntegratedGpu", kExplorer,
                                   "com.epicgames.launcher://apps/Sugar?action=launch&silent=true", kIris},
                      SeededLaunch{"UbisoftLink", kExplorer, "uplay://launch/635/0", kRtx},
                      SeededLaunch{"ExecutableOfAManualGame", "C:\\Riot Games\\VALORANT\\live\\VALORANT.exe", "",
                                   kRtx}),
    [](const ::testing::TestParamInfo<SeededLaunch>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace aw::win::sim
