/*
 * Tests build_process_list, which turns the FakeProcesses table into ProcessEntry rows. It uses a
 * ProcessReader on a ManualClock, per-instance stats kept between builds, the ClassificationCache
 * and a per-pid GPU map. Builds repeated with the clock advanced in between show how CPU share,
 * its average, disk rates and the window-closed flag evolve for one instance, and how they restart
 * when its pid is reused. Other tests cover own status passing to descendants, row fields read
 * from the process, list marking by lower-cased name, and the JSON of a row.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "aw/process/process_list.hpp"
#include "aw/test_support/fake_platform.hpp"

namespace aw::process {
namespace {

using test_support::FakeProcess;
using test_support::FakeProcesses;
using test_support::FakeSystem;
using test_support::ManualClock;
using test_support::filetime_of;

// FILETIME ticks per second, so CPU time can be written in seconds.
constexpr std::uint64_t kSecond = win::kFiletimeTicksPerSecond;

class ProcessListTest : public ::testing::Test {
protected:
    // clock is declared before reader, so it exists when reader is built from it. Advancing it
    // sets the time between two builds.
    ProcessListTest() : clock(std::make_shared<ManualClock>()), reader(api, clock) {}

    FakeProcess& add(std::uint32_t pid, std::string name, std::uint32_t parent = 500) {
        FakeProcess p;
        p.pid = pid;
        p.parent = parent;
        p.name = std::move(name);
        p.exe = "C:\\Apps\\" + p.name;
        // Started 100 s before the test's clock.
        p.creation = win::unix_ms_to_filetime(clock->wall - 100000);
        return api.add(std::move(p));
    }

    // logical is the processor count that scales the CPU share. stats, cache and gpu are members,
    // so each build sees what the previous build left.
    std::vector<ProcessEntry> build(double logical = 1.0) {
        return build_process_list(ProcessEnv{api, system}, reader, stats, cache, gpu, logical, api.own_pid);
    }

    static const ProcessEntry& row(const std::vector<ProcessEntry>& rows, std::uint32_t pid) {
        for (const auto& r : rows)
            if (r.pid == pid) return r;
        // A missing row throws, and gtest reports that as a failure.
        throw std::runtime_error("no row for pid " + std::to_string(pid));
    }

    FakeProcesses api;
    FakeSystem system;
    std::shared_ptr<ManualClock> clock;
    ProcessReader reader;
    InstanceStatsMap stats;
    ClassificationCache cache;
    win::ProcessGpuMap gpu;
};

// On first sight the CPU share is lifetime CPU over life: 31 s / 100 s on one processor = 31 %,
// and the average starts there. Later builds use deltas: 0.62 s / 2 s = 31 %, so the average
// holds. observed_ms counts from first sight.
TEST_F(ProcessListTest, FirstSightAveragesOverTheLifeThenSteadyCpuKeepsItsAverage) {
    FakeProcess& p = add(20, "game.exe");
    // 31 s of CPU in its 100 s of life on one processor.
    p.cpu.user = 31 * kSecond;
    auto rows = build();
    EXPECT_NEAR(row(rows, 20).cpu, 31.0, 1e-9);
    EXPECT_NEAR(row(rows, 20).cpu_avg, 31.0, 1e-9);
    EXPECT_EQ(row(rows, 20).observed_ms, 0);

    for (int i = 1; i <= 5; ++i) {
        clock->advance(2000);
        api.running(20)->cpu.user += kSecond * 62 / 100;  // 0.62 s in 2 s
        rows = build();
        EXPECT_NEAR(row(rows, 20).cpu, 31.0, 1e-9);
        EXPECT_NEAR(row(rows, 20).cpu_avg, 31.0, 1e-9);
        EXPECT_EQ(row(rows, 20).observed_ms, 2000 * i);
    }
}

// The share is CPU delta over elapsed time over processors: 3 s / 1 s / 4 = 75 %. 6 s gives 150 %,
// which is capped at 100.
TEST_F(ProcessListTest, CpuIsShareOfTheWholeMachineCappedAt100) {
    add(20, "render.exe");
    build(4.0);
    clock->advance(1000);
    // Three processors' worth for one second on a four-processor machine.
    api.running(20)->cpu.user += 3 * kSecond;
    EXPECT_NEAR(row(build(4.0), 20).cpu, 75.0, 1e-9);
    clock->advance(1000);
    // More than the machine has (a reading glitch) still reads 100.
    api.running(20)->cpu.user += 6 * kSecond;
    EXPECT_DOUBLE_EQ(row(build(4.0), 20).cpu, 100.0);
}

// The first sight has 0 CPU in 100 s, so the average starts at 0. The next 2 s use 2 s of CPU,
// which is 100 %. The expected 100·2/31 means the average moves 2/31 of the way: 0 + (100 −
// 0)·2/31 ≈ 6.45.
TEST_F(ProcessListTest, AverageMovesByAlphaTowardsNewValue) {
    FakeProcess& p = add(20, "idle.exe");
    p.cpu.user = 0;
    build();
    clock->advance(2000);
    api.running(20)->cpu.user += 2 * kSecond;  // 100 %
    const auto rows = build();
    EXPECT_NEAR(row(rows, 20).cpu_avg, 100.0 * 2.0 / 31.0, 1e-9);
}

struct RateCase {
    const char* label;
    std::int64_t gap_ms;  // between the two builds
    std::uint64_t read;   // bytes read in between
    double expected;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.label; }

class DiskRate : public ProcessListTest, public ::testing::WithParamInterface<RateCase> {};

// The rate is bytes over real elapsed seconds: 400 B in 2 s = 200 B/s, in 4 s = 100 B/s, and
// 60,000,000 B over 600 s = 100,000 B/s. Writes grow by half as much, so the write rate is half.
TEST_P(DiskRate, DividesByTheTimeActuallyElapsed) {
    const RateCase& c = GetParam();
    add(30, "copy.exe").io = win::IoCounters{1000, 0, 0};
    build();
    clock->advance(c.gap_ms);
    api.running(30)->io->read_bytes += c.read;
    api.running(30)->io->write_bytes += c.read / 2;
    const auto rows = build();
    EXPECT_NEAR(row(rows, 30).disk_read, c.expected, 1e-9);
    EXPECT_NEAR(row(rows, 30).disk_write, c.expected / 2, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskRate,
    ::testing::Values(RateCase{"normal_period_2s", 2000, 400, 200.0}, RateCase{"slow_period_4s", 4000, 400, 100.0},
                      // Minutes of I/O after the deadline lapsed are spread over the whole pause.
                      RateCase{"after_a_10_minute_pause", 600000, 60000000, 100000.0},
                      RateCase{"nothing_read", 2000, 0, 0.0}),
    [](const ::testing::TestParamInfo<RateCase>& i) { return std::string(i.param.label); });

// First sight has no earlier reading, so both rates are 0 despite large totals. A counter that
// drops reads 0, not a negative rate. The write counter is unchanged, so its rate is 0 as well.
TEST_F(ProcessListTest, FirstSightHasNoDiskRateAndFallingCountersReadZero) {
    add(30, "copy.exe").io = win::IoCounters{5000000000, 7000000000, 0};
    auto rows = build();
    EXPECT_EQ(row(rows, 30).disk_read, 0.0);
    EXPECT_EQ(row(rows, 30).disk_write, 0.0);

    clock->advance(2000);
    api.running(30)->io->read_bytes = 10;  // went down
    rows = build();
    EXPECT_EQ(row(rows, 30).disk_read, 0.0);
    EXPECT_EQ(row(rows, 30).disk_write, 0.0);

    // Unreadable counters leave the rates at 0 too.
    api.running(30)->io.reset();
    clock->advance(2000);
    EXPECT_EQ(row(build(), 30).disk_read, 0.0);
}

// window_closed turns on when an instance that had a real window has none. It stays on over later
// builds and clears once a real window appears again.
TEST_F(ProcessListTest, WindowClosedStaysUntilARealWindowReturns) {
    add(40, "editor.exe").with_window("Sem título - Editor");
    auto rows = build();
    EXPECT_TRUE(row(rows, 40).has_window);
    EXPECT_FALSE(row(rows, 40).window_closed);

    api.running(40)->windows.clear();
    for (int i = 0; i < 2; ++i) {
        rows = build();
        EXPECT_FALSE(row(rows, 40).has_window);
        EXPECT_TRUE(row(rows, 40).window_closed);
    }
    api.running(40)->with_window("Outro");
    rows = build();
    EXPECT_TRUE(row(rows, 40).has_window);
    EXPECT_FALSE(row(rows, 40).window_closed);
}

// None of the four windows is real, and since the instance never had one, window_closed stays off.
TEST_F(ProcessListTest, OnlyRealWindowsCount) {
    FakeProcess& p = add(41, "tray.exe");
    p.with_window("hidden").windows.back().visible = false;
    p.with_window("").windows.back().title_length = 0;
    p.with_window("owned").windows.back().owned = true;
    p.with_window("cloaked").windows.back().cloaked = true;
    const auto rows = build();
    EXPECT_FALSE(row(rows, 41).has_window);
    EXPECT_FALSE(row(rows, 41).window_closed);
}

// gpu is taken from the map by pid. A 0 % entry keeps gpu at 0 but drops the luid, and a pid
// missing from the map leaves both null.
TEST_F(ProcessListTest, GpuUseFromTheTickMap) {
    add(50, "game.exe");
    add(51, "browser.exe");
    add(52, "idle.exe");
    gpu[50] = win::ProcessGpuUse{37.5, "luid_0x00000000_0x0000d1a5"};
    gpu[51] = win::ProcessGpuUse{0.0, "luid_0x00000000_0x0000d1a5"};
    const auto rows = build();
    EXPECT_EQ(row(rows, 50).gpu, 37.5);
    EXPECT_EQ(row(rows, 50).gpu_luid, "luid_0x00000000_0x0000d1a5");
    EXPECT_EQ(row(rows, 51).gpu, 0.0);
    EXPECT_EQ(row(rows, 51).gpu_luid, std::nullopt);
    EXPECT_EQ(row(rows, 52).gpu, std::nullopt);
    EXPECT_EQ(row(rows, 52).gpu_luid, std::nullopt);
}

TEST_F(ProcessListTest, ProgramAndAllItsDescendantsAreOwn) {
    // Own status spreads from this pid down through parent links.
    api.own_pid = 60;
    // Listed before their parents, so one pass is not enough.
    add(62, "grandchild.exe", 61);
    add(61, "child.exe", 60);
    // Parent 500 is not the program, so this row is Own by its pid alone.
    add(60, "ardentwave.exe", 500);
    add(63, "stranger.exe", 500);
    const auto rows = build();
    for (std::uint32_t pid : {60u, 61u, 62u}) {
        EXPECT_EQ(row(rows, pid).category, ProcessClass::Own) << pid;
        EXPECT_EQ(row(rows, pid).protected_reason, "Faz parte do Ardentwave");
    }
    EXPECT_EQ(row(rows, 63).category, ProcessClass::User);
    EXPECT_EQ(row(rows, 63).protected_reason, std::nullopt);
}

// A reused pid has another start, so it is a new instance. observed_ms restarts at 0,
// window_closed and the disk rates start clean, and the class is computed afresh as a Windows
// component. The ended instance's stats entry is removed, leaving one.
TEST_F(ProcessListTest, ReusedPidStartsAfreshWithItsOwnClass) {
    add(70, "notepad.exe").with_window("Bloco de notas");
    build();
    clock->advance(2000);
    build();
    EXPECT_EQ(stats.size(), 1u);

    FakeProcess successor;
    successor.name = "svc.exe";
    successor.exe = "C:\\Windows\\System32\\svc.exe";
    // Started 0.5 s before the clock, well after the first instance.
    successor.creation = win::unix_ms_to_filetime(clock->wall - 500);
    api.reuse_pid(70, successor);
    clock->advance(2000);
    const auto rows = build();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "svc.exe");
    EXPECT_EQ(rows[0].observed_ms, 0);
    EXPECT_FALSE(rows[0].window_closed);  // the old instance's window does not carry over
    EXPECT_EQ(rows[0].category, ProcessClass::System);
    EXPECT_EQ(rows[0].protected_reason, "Componente do Windows");
    EXPECT_EQ(rows[0].disk_read, 0.0);
    // The ended instance's memory is gone.
    EXPECT_EQ(stats.size(), 1u);
}

// Parent 0 reads as no parent. start_time is in whole seconds, so the 9999999 ticks (just under 1
// s) are dropped. The list flags stay false until mark_list_membership runs.
TEST_F(ProcessListTest, RowFieldsComeFromTheReader) {
    FakeProcess& p = add(80, "Código.exe", 0);
    p.working_set = 123456789;
    p.creation = filetime_of(1699999000) + 9999999;  // fractions of a second are dropped
    FakeProcess& locked = add(81, "locked.exe");
    // Without a query right the exe is unknown and start_time is 0, yet the parent still comes
    // through and the class is System.
    locked.allowed = win::access::synchronize;  // not even a limited query
    const auto rows = build();
    const ProcessEntry& r = row(rows, 80);
    EXPECT_EQ(r.parent, std::nullopt);
    EXPECT_EQ(r.name, "Código.exe");
    EXPECT_EQ(r.exe, "C:\\Apps\\Código.exe");
    EXPECT_EQ(r.start_time, 1699999000u);
    EXPECT_EQ(r.mem, 123456789u);
    EXPECT_FALSE(r.user_protected);
    EXPECT_FALSE(r.in_optimize_list);
    const ProcessEntry& l = row(rows, 81);
    EXPECT_EQ(l.parent, 500u);
    EXPECT_EQ(l.exe, std::nullopt);
    EXPECT_EQ(l.start_time, 0u);
    EXPECT_EQ(l.category, ProcessClass::System);
}

// The first build that sees b.exe opens it at least once to read its path. A later build opens
// nothing, because the path and class of a known instance are kept.
TEST_F(ProcessListTest, PathsOfLaterProcessesAreReadOnceThroughAHandle) {
    add(90, "a.exe");
    build();
    add(91, "b.exe");
    const std::uint32_t opens_before = api.opens;
    auto rows = build();
    EXPECT_EQ(row(rows, 91).exe, "C:\\Apps\\b.exe");
    const std::uint32_t opens_for_new = api.opens - opens_before;
    EXPECT_GE(opens_for_new, 1u);
    // Known instances are neither re-read nor re-classified.
    const std::uint32_t opens_steady = api.opens;
    rows = build();
    EXPECT_EQ(api.opens, opens_steady);
    EXPECT_EQ(row(rows, 91).exe, "C:\\Apps\\b.exe");
}

// Each row name is lower-cased, non-ASCII letters included (ÉDITEUR → éditeur), and looked up in
// both sets, which hold lower-case names.
TEST(MarkListMembership, UsesTheLowerCasedName) {
    std::vector<ProcessEntry> rows(3);
    rows[0].name = "Notepad.EXE";
    rows[1].name = "ÉDITEUR.exe";
    rows[2].name = "other.exe";
    Lists lists;
    lists.protected_names = {"notepad.exe"};
    lists.optimize_names = {"éditeur.exe", "notepad.exe"};
    mark_list_membership(rows, lists);
    EXPECT_TRUE(rows[0].user_protected);
    EXPECT_TRUE(rows[0].in_optimize_list);
    EXPECT_FALSE(rows[1].user_protected);
    EXPECT_TRUE(rows[1].in_optimize_list);
    EXPECT_FALSE(rows[2].user_protected);
    EXPECT_FALSE(rows[2].in_optimize_list);
}

// Keys come in a fixed order, and missing optionals are null. Disk rates print as floats even at
// 0, category is a lower-case word, and a negative observed_ms is written as is. An empty list is
// an empty JSON array.
TEST(ProcessEntryJson, KeysInOrderAndNullsForAbsentValues) {
    ProcessEntry e;
    e.pid = 42;
    e.name = "notepad.exe";
    e.start_time = 1700000000;
    e.cpu = 1.5;
    e.cpu_avg = 0.25;
    e.mem = 4096;
    e.category = ProcessClass::Security;
    e.protected_reason = "Antivírus — protegido por política";
    e.observed_ms = -1;
    EXPECT_EQ(aw::to_compact(process_entry_json(e)),
              R"({"pid":42,"parent":null,"name":"notepad.exe","exe":null,"start_time":1700000000,"cpu":1.5,)"
              R"("cpu_avg":0.25,"mem":4096,"disk_read":0.0,"disk_write":0.0,"gpu":null,"gpu_luid":null,)"
              R"("has_window":false,"window_closed":false,"category":"security",)"
              R"("protected_reason":"Antivírus — protegido por política","user_protected":false,)"
              R"("in_optimize_list":false,"observed_ms":-1})");
    EXPECT_EQ(process_entries_json({}).dump(), "[]");
}

}  // namespace
}  // namespace aw::process
