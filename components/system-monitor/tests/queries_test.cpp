/*
 * Tests the monitor's read-side queries over a FakeMachine and a ManualClock. It covers how
 * sample_history selects the ring's samples inside a window and averages them into at most
 * max_points points. It also covers how the process-list deadline is raised and how
 * request_process_details waits for a list built after that raise. Finally it checks how
 * monitor_system_info gathers static facts, disks, the system drive and per-adapter GPU figures.
 * Ticks run by hand through run_tick, or from the clock's sleep hook so that waiting code sees
 * them arrive while it sleeps; no real thread is started.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "aw/monitor/monitor_loop.hpp"
#include "aw/test_support/fake_machine.hpp"

namespace aw::monitor {
namespace {

using test_support::FakeMachine;
using test_support::FakeProcess;
using test_support::ManualClock;

// ---- history reduction -------------------------------------------------------------

MetricSample sample_at(std::int64_t t) {
    // A baseline sample with the always-present fields set; callers overwrite t and cpu.
    MetricSample s;
    s.t = t;
    s.cpu = 10.0;
    s.ram_used = 100;
    s.ram_avail = 200;
    return s;
}

struct HistoryCase {
    const char* label;
    std::size_t samples;      // in the ring
    std::int64_t spacing_ms;  // between them, the newest stamped "now"
    std::uint32_t window_s;
    std::uint64_t max_points;
    std::size_t points;
    std::size_t first_chunk;  // samples averaged into the first point
};
void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.label; }

class History : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(History, ReducesToChunksOfEqualSize) {
    const HistoryCase& c = GetParam();
    auto clock = std::make_shared<ManualClock>();
    FakeMachine machine;
    auto shared = create_monitor(machine.platform(), clock);
    shared->publish([&](MonitorDynamic& d) {
        for (std::size_t i = 0; i < c.samples; ++i) {
            // Sample i is stamped spacing_ms × (samples − 1 − i) before now, so the last one
            // pushed sits at clock->wall and the ring holds the samples oldest first.
            MetricSample s = sample_at(clock->wall - static_cast<std::int64_t>(c.samples - 1 - i) * c.spacing_ms);
            s.cpu = static_cast<double>(i);  // the mean of a chunk shows its size
            d.sample_ring.push(s);
        }
    });
    const auto out = sample_history(*shared, c.window_s, c.max_points);
    ASSERT_EQ(out.size(), c.points);
    if (c.points == 0) return;
    // Each point takes the stamp of the newest sample in its chunk, so the last point carries the
    // newest stamp.
    EXPECT_EQ(out.back().t, clock->wall);
    // A sample exactly window_s seconds old is still selected, hence the + 1: a 60 s window at 1 s
    // spacing keeps 61 samples.
    const std::size_t selected = std::min<std::size_t>(c.samples, c.window_s * 1000 / c.spacing_ms + 1);
    const std::size_t skipped = c.samples - selected;
    // The first point is the mean of indices skipped .. skipped + first_chunk - 1.
    EXPECT_DOUBLE_EQ(*out.front().cpu, static_cast<double>(skipped) + (static_cast<double>(c.first_chunk) - 1) / 2.0);
    // The first point is stamped with the last sample of the first chunk, which is first_chunk − 1
    // spacings after the oldest selected sample.
    EXPECT_EQ(out.front().t, clock->wall - static_cast<std::int64_t>(selected - c.first_chunk) * c.spacing_ms);
}

// The chunk size is ceil(selected / max_points), counted from the oldest sample, so only the
// newest chunk can be short. For example, 301 samples into 300 points give chunks of 2: 150 full
// chunks plus one single sample, 151 points. max_points 0 turns reduction off, a zero window keeps
// only the sample stamped now, and an empty ring gives no points.
INSTANTIATE_TEST_SUITE_P(
    Table, History,
    ::testing::Values(HistoryCase{"hour_3600_to_300_of_12", 3600, 1000, 3600, 300, 300, 12},
                      HistoryCase{"quarter_900_to_300_of_3", 900, 1000, 900, 300, 300, 3},
                      HistoryCase{"five_minutes_301_to_151", 301, 1000, 300, 300, 151, 2},
                      HistoryCase{"five_minutes_300_unchanged", 300, 1000, 300, 300, 300, 1},
                      HistoryCase{"slow_mode_1800_to_300_of_6", 1800, 2000, 3600, 300, 300, 6},
                      HistoryCase{"window_cuts_older_samples", 3600, 1000, 60, 300, 61, 1},
                      HistoryCase{"no_reduction_with_zero_points", 3600, 1000, 62, 0, 63, 1},
                      HistoryCase{"window_zero_keeps_this_millisecond", 10, 1000, 0, 300, 1, 1},
                      HistoryCase{"empty_ring", 0, 1000, 3600, 300, 0, 0}),
    [](const ::testing::TestParamInfo<HistoryCase>& i) { return std::string(i.param.label); });

TEST(HistoryReduction, AveragesWhatIsPresent) {
    // Each field is averaged only over the samples that have it; if no sample in a chunk has it,
    // the point lacks it too.
    std::vector<MetricSample> in(12, sample_at(0));
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i].t = static_cast<std::int64_t>(i);
        in[i].gpu.reset();
    }
    in[5].temp_c = 61.5;
    in[0].commit = 3;
    in[1].commit = 4;
    in[0].ram_used = 3;
    in[1].ram_used = 4;
    for (std::int64_t t = 12; t < 24; ++t) in.push_back(sample_at(t));  // 24 into 2 points: chunks of 12
    const auto out = reduce_samples(in, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].t, 11);
    EXPECT_EQ(out[0].temp_c, 61.5);       // the one value of the chunk
    EXPECT_FALSE(out[0].gpu.has_value());  // none had it
    EXPECT_EQ(out[0].commit, 3u);          // (3 + 4) / 2 rounded down
    // ram_used is set in all twelve samples: (3 + 4 + 10 × 100) / 12 = 1007 / 12 = 83 by integer
    // division.
    EXPECT_EQ(out[0].ram_used, (3 + 4 + 10 * 100) / 12u);
    EXPECT_EQ(out[1].t, 23);
    EXPECT_FALSE(out[1].temp_c.has_value());

    // Integer fields are summed and divided as integers, so the pair 3 and 4 gives 3 rather than
    // rounding up to 4.
    std::vector<MetricSample> pair(2, sample_at(0));
    pair[0].commit = 3;
    pair[1].commit = 4;
    pair[0].ram_used = 3;
    pair[1].ram_used = 4;
    const auto one = reduce_samples(pair, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].commit, 3u);
    EXPECT_EQ(one[0].ram_used, 3u);  // 3.5 truncated
}

// ---- deadline and process details ------------------------------------------------------

class Details : public ::testing::Test {
protected:
    // Pid 900 joins the program's own process, so a freshly built list has two rows. The loop gets
    // no sample callback; its ticks only publish into shared.
    void SetUp() override {
        FakeProcess app;
        app.pid = 900;
        app.name = "notepad.exe";
        app.exe = "C:\\Apps\\notepad.exe";
        machine.processes->add(app);
        shared = create_monitor(machine.platform(), clock);
        loop = open_monitor_loop(shared, machine.platform(), nullptr, &cache);
        ASSERT_NE(loop, nullptr);
    }
    // The monitor thread's ticks run while the caller sleeps (200 ms each);
    // one tick every fifth sleep, i.e. once a second.
    void tick_while_sleeping() {
        // The slept length is ignored. Counting sleeps ties ticks to the 200 ms waits of
        // request_process_details, so a tick lands on every fifth wait.
        clock->on_sleep = [this](std::int64_t) {
            if (++sleeps_ % 5 == 0) run_tick(*loop, 1000);
        };
    }

    FakeMachine machine;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    process::ClassificationCache cache;
    std::shared_ptr<MonitorShared> shared;
    std::unique_ptr<MonitorLoop> loop;
    int sleeps_ = 0;
};

// raise_process_deadline returns the deadline that was in force before the call, which is 0 when
// none was set. It keeps the later of that deadline and now + ms.
TEST_F(Details, RaiseNeverLowersALaterDeadline) {
    EXPECT_EQ(raise_process_deadline(*shared, 120000), 0);
    EXPECT_EQ(shared->process_deadline_ms.load(), clock->wall + 120000);
    EXPECT_EQ(raise_process_deadline(*shared, 15000), clock->wall + 120000);
    EXPECT_EQ(shared->process_deadline_ms.load(), clock->wall + 120000);
    // After 200 s the 120 s deadline has lapsed, so a 15 s raise moves the deadline forward again
    // from the new now.
    clock->advance(200000);
    raise_process_deadline(*shared, 15000);
    EXPECT_EQ(shared->process_deadline_ms.load(), clock->wall + 15000);
}

TEST_F(Details, RightAfterStartReturnsWithTheFirstList) {
    tick_while_sleeping();
    // The request first raises the deadline to now + 120 s. It then sleeps in 200 ms steps until a
    // list built after the raise appears.
    request_process_details(*shared);
    EXPECT_EQ(process_list(*shared).size(), 2u);
    // Ticks 0 and 1, a second apart: the list came with the second.
    EXPECT_EQ(clock->sleeps.size(), 10u);
    // The raise happened before the ten 200 ms sleeps, which moved the clock by 2000 ms.
    EXPECT_EQ(shared->process_deadline_ms.load(), clock->wall - 2000 + 120000);
}

TEST_F(Details, ListWhileTheDeadlineIsAheadIsReturnedAtOnce) {
    raise_process_deadline(*shared, 60000);
    run_tick(*loop, 1000);
    run_tick(*loop, 1000);
    ASSERT_FALSE(process_list(*shared).empty());
    request_process_details(*shared);
    // There are no sleeps at all: a list that was published while the deadline lay ahead counts as
    // fresh.
    EXPECT_TRUE(clock->sleeps.empty());
}

TEST_F(Details, ListLeftFromBeforeALapsedDeadlineIsNotTakenForAFreshOne) {
    raise_process_deadline(*shared, 15000);
    run_tick(*loop, 1000);
    run_tick(*loop, 1000);  // publishes a list with notepad.exe
    ASSERT_EQ(process_list(*shared).size(), 2u);

    // Minutes pass without anybody asking; notepad ends meanwhile.
    clock->advance(600000);
    // Ticks after the lapse build no list, so the published list still holds pid 900.
    run_tick(*loop, 1000);
    run_tick(*loop, 1000);
    machine.processes->running(900)->exited = true;

    tick_while_sleeping();
    // Because the deadline had lapsed, the old list does not count. The call waits until the ticks
    // from its hook build a new list, which no longer has the exited process.
    request_process_details(*shared);
    EXPECT_FALSE(clock->sleeps.empty());
    const auto rows = process_list(*shared);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "ardentwave.exe");
}

TEST_F(Details, GivesUpAfter25SleepsWithoutMonitor) {
    // With no ticks the list never appears. The wait stops after 25 sleeps of 200 ms, which is 5
    // s, and the list stays empty.
    request_process_details(*shared);
    EXPECT_EQ(clock->sleeps, std::vector<std::int64_t>(25, 200));
    EXPECT_TRUE(process_list(*shared).empty());
}

// ---- system information ------------------------------------------------------------------

class SystemInfoTest : public ::testing::Test {
protected:
    // These three volumes replace the fake host's own: C: is an SSD, D: is a copy of C: marked
    // HDD, and E: is a removable FAT32 drive of unknown kind.
    void SetUp() override {
        win::DiskVolume c;
        c.mount = "C:\\";
        c.name = "Windows";
        c.file_system = "NTFS";
        c.total = 512ull << 30;
        c.free = 100ull << 30;
        c.kind = win::DiskKind::Ssd;
        win::DiskVolume d = c;
        d.mount = "D:\\";
        d.name = "Jogos";
        d.kind = win::DiskKind::Hdd;
        win::DiskVolume e = c;
        e.mount = "E:\\";
        e.name = "PENDRIVE";
        e.file_system = "FAT32";
        e.kind = win::DiskKind::Unknown;
        e.removable = true;
        machine.host->volumes = {c, d, e};
    }
    std::shared_ptr<MonitorShared> make() { return create_monitor(machine.platform(), clock); }

    FakeMachine machine;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(SystemInfoTest, StaticFactsDisksAndUptime) {
    const SystemInfo info = monitor_system_info(*make());
    EXPECT_EQ(info.hostname, "DESKTOP-LUCAS");
    EXPECT_EQ(info.cpu_name, "Intel(R) Core(TM) i7-12700H");
    EXPECT_EQ(info.physical_cores, 14u);
    EXPECT_EQ(info.logical_cores, 20u);
    EXPECT_EQ(info.cpu_base_mhz, 2300u);
    EXPECT_EQ(info.ram_total, 16ull << 30);
    EXPECT_EQ(info.os_name, "Windows 11 Pro");
    EXPECT_EQ(info.os_display_version, "23H2");
    EXPECT_EQ(info.os_build, "22631.4460");
    EXPECT_EQ(info.uptime_s, 3723u);
    ASSERT_EQ(info.disks.size(), 3u);
    // Each DiskKind maps to a text, except Unknown, which maps to no kind at all.
    EXPECT_EQ(info.disks[0].kind, "SSD");
    EXPECT_EQ(info.disks[1].kind, "HDD");
    EXPECT_EQ(info.disks[2].kind, std::nullopt);
    EXPECT_TRUE(info.disks[2].removable);
    EXPECT_EQ(info.disks[2].fs, "FAT32");
}

TEST_F(SystemInfoTest, UnreadableFactsAreAbsent) {
    // An empty registry and a host whose reads fail. The OS name falls back to "Windows" and
    // optional facts become nullopt; facts without an optional form read as 0 or as an empty
    // string.
    machine.registry = win::make_memory_registry();
    machine.host->name.reset();
    machine.host->cores.reset();
    machine.host->mhz.reset();
    machine.host->memory.reset();
    machine.host->processor.clear();
    const SystemInfo info = monitor_system_info(*make());
    EXPECT_EQ(info.os_name, "Windows");
    EXPECT_EQ(info.os_display_version, std::nullopt);
    EXPECT_EQ(info.os_build, std::nullopt);
    EXPECT_EQ(info.hostname, std::nullopt);
    EXPECT_EQ(info.physical_cores, std::nullopt);
    EXPECT_EQ(info.cpu_base_mhz, std::nullopt);
    EXPECT_EQ(info.ram_total, 0u);
    EXPECT_EQ(info.cpu_name, "");
    // An absent fact still keeps its key in the JSON, with the value null.
    EXPECT_EQ(aw::to_compact(system_info_json(info)).find("\"os_build\":null") != std::string::npos, true);
}

TEST_F(SystemInfoTest, BuildWithoutRevisionIsTheBuildAlone) {
    // Only ProductName and CurrentBuildNumber exist, so there is no display version and no
    // revision to append to the build.
    machine.registry = win::make_memory_registry(json{
        {"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
         json::array({json::array({"ProductName", "REG_SZ", "Windows 10 Home"}),
                      json::array({"CurrentBuildNumber", "REG_SZ", "19045"})})}});
    const SystemInfo info = monitor_system_info(*make());
    EXPECT_EQ(info.os_name, "Windows 10 Home");
    EXPECT_EQ(info.os_build, "19045");
    EXPECT_EQ(info.os_display_version, std::nullopt);
}

struct DriveCase {
    const char* label;
    std::optional<std::string> system_drive;
    std::vector<bool> is_system;  // C:, D:, E:
};
void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.label; }

class SystemDrive : public SystemInfoTest, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(SystemDrive, MarksTheDiskOfTheWindowsInstallation) {
    // The variable is erased first, so the unset case really runs without it.
    machine.system->environment.erase("SystemDrive");
    if (GetParam().system_drive) machine.system->environment["SystemDrive"] = *GetParam().system_drive;
    const SystemInfo info = monitor_system_info(*make());
    std::vector<bool> got;
    for (const auto& d : info.disks) got.push_back(d.is_system);
    EXPECT_EQ(got, GetParam().is_system);
}

// An unset SystemDrive falls back to C:, and the drive letter matches regardless of case.
INSTANTIATE_TEST_SUITE_P(Cases, SystemDrive,
                         ::testing::Values(DriveCase{"unset_means_c", std::nullopt, {true, false, false}},
                                           DriveCase{"lower_case_d", "d:", {false, true, false}},
                                           DriveCase{"upper_case_c", "C:", {true, false, false}}),
                         [](const ::testing::TestParamInfo<DriveCase>& i) { return std::string(i.param.label); });

TEST_F(SystemInfoTest, GpusJoinTheirLatestFiguresAndIntegratedBelow512MiB) {
    machine.gpu->adapters.clear();
    // Dedicated memory decides the integrated flag: 256 MiB is below 512 MiB and counts as
    // integrated, while exactly 512 MiB does not.
    machine.gpu->add("Basic iGPU", 256ull << 20, 0xA000);
    machine.gpu->add("Exactly 512", 512ull << 20, 0xB000);
    auto shared = make();

    // Before the first tick: no figures, no temperature source.
    SystemInfo info = monitor_system_info(*shared);
    ASSERT_EQ(info.gpus.size(), 2u);
    EXPECT_TRUE(info.gpus[0].integrated);
    EXPECT_FALSE(info.gpus[1].integrated);
    EXPECT_EQ(info.gpus[1].util, std::nullopt);
    EXPECT_EQ(info.gpus[1].mem_dedicated_used, std::nullopt);
    EXPECT_EQ(info.temp_source, std::nullopt);

    process::ClassificationCache cache;
    auto loop = open_monitor_loop(shared, machine.platform(), nullptr, &cache);
    // One tick fills the per-adapter figures and the temperature, and monitor_system_info then
    // joins these to each adapter.
    run_tick(*loop, 1000);
    info = monitor_system_info(*shared);
    EXPECT_EQ(info.gpus[0].util, 0.0);
    EXPECT_EQ(info.gpus[1].util, 40.0);
    EXPECT_EQ(info.gpus[1].mem_dedicated_used, 2000000000u);
    EXPECT_EQ(info.gpus[1].mem_shared_used, 100000000u);
    EXPECT_EQ(info.temp_source, std::string(kTempSourceText));

    // As soon as the newest sample lacks a temperature, so does the source.
    machine.counter("\\Thermal Zone Information(*)\\Temperature").instances.clear();
    run_tick(*loop, 1000);
    EXPECT_EQ(monitor_system_info(*shared).temp_source, std::nullopt);
}

}  // namespace
}  // namespace aw::monitor
