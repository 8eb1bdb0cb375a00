// The machine report's rules: the health lines, the advice thresholds, the
// 30-day window of events and the top-consumer tables.
#include <gtest/gtest.h>

#include "aw/business/report.hpp"

namespace aw::business {
namespace {

// Table cases print as their names in test listings.
template <class T>
    requires requires(const T& c) { c.name; }
// The requires-clause limits this template to types with a `name` member, so it takes over
// printing only for the case structs. GoogleTest finds PrintTo by argument-dependent lookup, which
// is why it sits in the same namespace as the cases.
void PrintTo(const T& c, std::ostream* os) {
    *os << c.name;
}

// 2^30 bytes. The cases use exact fractions of it: for example, 15 * kGiB / 2 is exactly 7.5 GiB,
// and subtracting 1 gives a value just below that.
constexpr std::uint64_t kGiB = 1073741824;

// Sizes are in bytes. A drive is neither the system drive nor removable unless the caller says so.
monitor::DiskInfo disk(std::string mount, std::uint64_t total, std::uint64_t free, std::optional<std::string> kind,
                       bool is_system = false, bool removable = false) {
    monitor::DiskInfo d;
    d.mount = std::move(mount);
    d.total = total;
    d.free = free;
    d.kind = std::move(kind);
    d.is_system = is_system;
    d.removable = removable;
    return d;
}

// The default uptime of 3600 s is one hour, far below the seven-day restart threshold, so cases
// that leave it alone never get the restart advice.
monitor::SystemInfo machine(std::uint64_t ram_total, std::vector<monitor::DiskInfo> disks = {},
                            std::uint64_t uptime_s = 3600) {
    monitor::SystemInfo s;
    s.ram_total = ram_total;
    s.disks = std::move(disks);
    s.uptime_s = uptime_s;
    return s;
}

// The one maintenance line expected when no rule fires. In every case the maintenance list holds
// either this line or the findings, never nothing.
constexpr std::string_view kNothingToDo = "Nenhuma manutenção preventiva necessária com base nos dados coletados.";

// health_after_summary leaves out the first health line, because that line is the summary; its
// wording depends on the problem count and is checked in its own test.
struct AdviceCase {
    std::string name;
    monitor::SystemInfo system;
    std::vector<std::string> health_after_summary;
    std::vector<std::string> maintenance;
};

class ReportAdvice : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(ReportAdvice, FollowsTheThresholds) {
    // A problem count of 0 fixes the summary line, so the cases can compare only the lines after
    // it.
    const Advice a = report_advice(GetParam().system, 0);
    // ASSERT rather than EXPECT, because slicing from begin() + 1 on an empty vector would be
    // undefined.
    ASSERT_FALSE(a.health.empty());
    EXPECT_EQ(std::vector<std::string>(a.health.begin() + 1, a.health.end()), GetParam().health_after_summary);
    EXPECT_EQ(a.maintenance, GetParam().maintenance);
}

// Thresholds traced by the cases: RAM at exactly 7.5 GiB passes, one byte less is flagged and
// shown rounded (6.5 and 5.5 GiB both print as 6 GB); uptime of exactly 604800 s (7 days) passes,
// 604801 is flagged; exactly 15% free passes, and 8 GiB with 1 GiB free gives 12.5%, printed as
// 12%. Only the exact text "HDD" on the system drive triggers the SSD advice. Removable and
// zero-size drives get no health line. The advice order is RAM, system HDD, free space, then
// uptime.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportAdvice,
    ::testing::Values(
        AdviceCase{"NothingToAdvise", machine(16 * kGiB), {}, {std::string(kNothingToDo)}},
        AdviceCase{"RamExactlySevenAndAHalfGiB", machine(15 * kGiB / 2), {}, {std::string(kNothingToDo)}},
        AdviceCase{"RamOneByteLess", machine(15 * kGiB / 2 - 1), {},
                   {"RAM instalada (7 GB) abaixo de 8 GB: insuficiente para uso corporativo moderno."}},
        AdviceCase{"NoRamKnown", machine(0), {},
                   {"RAM instalada (0 GB) abaixo de 8 GB: insuficiente para uso corporativo moderno."}},
        // An exact half goes to the even number, as every number text of the program.
        AdviceCase{"RamSixAndAHalfGiB", machine(13 * kGiB / 2), {},
                   {"RAM instalada (6 GB) abaixo de 8 GB: insuficiente para uso corporativo moderno."}},
        AdviceCase{"RamFiveAndAHalfGiB", machine(11 * kGiB / 2), {},
                   {"RAM instalada (6 GB) abaixo de 8 GB: insuficiente para uso corporativo moderno."}},
        AdviceCase{"UptimeExactlySevenDays", machine(16 * kGiB, {}, 604800), {}, {std::string(kNothingToDo)}},
        AdviceCase{"UptimeOneSecondMore", machine(16 * kGiB, {}, 604801), {},
                   {"Computador ligado há 7 dias sem reiniciar: reinicie para aplicar atualizações."}},
        AdviceCase{"SystemHddTenPercentFree", machine(16 * kGiB, {disk("C:\\", 1000 * kGiB, 100 * kGiB, "HDD", true)}),
                   {"Unidade C:\\: 100,0 GB livres (10%) \u00b7 HDD"},
                   {"A unidade do sistema C:\\ é HDD: migrar para SSD é a melhoria de desempenho mais perceptível.",
                    "Liberar espaço na unidade C:\\ (10% livre)."}},
        AdviceCase{"LowerCaseHddIsNotAnHdd",
                   machine(16 * kGiB, {disk("C:\\", 1000 * kGiB, 100 * kGiB, "hdd", true)}),
                   {"Unidade C:\\: 100,0 GB livres (10%) \u00b7 hdd"}, {"Liberar espaço na unidade C:\\ (10% livre)."}},
        AdviceCase{"HddThatIsNotTheSystemDrive",
                   machine(16 * kGiB, {disk("D:\\", 1000 * kGiB, 500 * kGiB, "HDD", false)}),
                   {"Unidade D:\\: 500,0 GB livres (50%) \u00b7 HDD"}, {std::string(kNothingToDo)}},
        AdviceCase{"ExactlyFifteenPercentFree", machine(16 * kGiB, {disk("C:\\", 100 * kGiB, 15 * kGiB, "SSD", true)}),
                   {"Unidade C:\\: 15,0 GB livres (15%) \u00b7 SSD"}, {std::string(kNothingToDo)}},
        AdviceCase{"TwelveAndAHalfPercentRoundsToTwelve",
                   machine(16 * kGiB, {disk("C:\\", 8 * kGiB, kGiB, "SSD", true)}),
                   {"Unidade C:\\: 1,0 GB livres (12%) \u00b7 SSD"}, {"Liberar espaço na unidade C:\\ (12% livre)."}},
        AdviceCase{"RemovableAndEmptyDrivesAreLeftOut",
                   machine(16 * kGiB, {disk("E:\\", 64 * kGiB, kGiB, std::nullopt, false, true),
                                       disk("F:\\", 0, 0, "SSD")}),
                   {}, {std::string(kNothingToDo)}},
        AdviceCase{"DriveWithoutKind", machine(16 * kGiB, {disk("D:\\", 2048, 1024, std::nullopt)}),
                   {"Unidade D:\\: 1,0 KB livres (50%) \u00b7 tipo não detectado"}, {std::string(kNothingToDo)}},
        AdviceCase{"AdviceInRamDriveUptimeOrder",
                   machine(4 * kGiB, {disk("C:\\", 100 * kGiB, 5 * kGiB, "HDD", true)}, 864000),
                   {"Unidade C:\\: 5,0 GB livres (5%) \u00b7 HDD"},
                   {"RAM instalada (4 GB) abaixo de 8 GB: insuficiente para uso corporativo moderno.",
                    "A unidade do sistema C:\\ é HDD: migrar para SSD é a melhoria de desempenho mais perceptível.",
                    "Liberar espaço na unidade C:\\ (5% livre).",
                    "Computador ligado há 10 dias sem reiniciar: reinicie para aplicar atualizações."}}),
    [](const auto& info) { return info.param.name; });

// The summary is always the first health line. It has its own wording for zero and switches
// between singular and plural from one upward.
TEST(ReportAdvice, TheSummaryCountsTheFindings) {
    const auto s = machine(16 * kGiB);
    EXPECT_EQ(report_advice(s, 0).health.front(), "Nenhum problema detectado pelo motor de regras.");
    EXPECT_EQ(report_advice(s, 1).health.front(), "1 problema detectado pelo motor de regras.");
    EXPECT_EQ(report_advice(s, 3).health.front(), "3 problemas detectados pelo motor de regras.");
}

// Only id, start time and status are set; the window and failure filters read nothing else.
store::OperationRecord op(std::string id, std::int64_t started_at, store::OperationStatus status) {
    store::OperationRecord r;
    r.id = std::move(id);
    r.started_at = started_at;
    r.status = status;
    return r;
}

TEST(ReportEvents, KeepTheLastThirtyDaysInclusiveAndTheirFailures) {
    // A fixed millisecond timestamp; only its distance from each operation's start time matters.
    const std::int64_t now = 1'800'000'000'000;
    const std::vector<store::OperationRecord> ops = {
        op("new", now, store::OperationStatus::Failed),
        op("edge", now - kEventWindowMs, store::OperationStatus::Succeeded),
        op("old", now - kEventWindowMs - 1, store::OperationStatus::Failed),
    };
    // The window is inclusive: "edge", exactly kEventWindowMs old, is kept, and "old", one
    // millisecond older, is dropped. The input order is preserved.
    const auto events = events_since(ops, now - kEventWindowMs);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, "new");
    EXPECT_EQ(events[1].id, "edge");
    // Failures are taken from the already-windowed events, so the old failure is not counted.
    const auto failures = failed_operations(events);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].id, "new");
}

// Every row has disk_read 10.5 and disk_write 1.0. The expected row's last field, 11.5, is their
// sum.
process::ProcessEntry entry(std::uint32_t pid, std::string name, double cpu_avg, std::uint64_t mem,
                            process::ProcessClass category = process::ProcessClass::User) {
    process::ProcessEntry e;
    e.pid = pid;
    e.name = std::move(name);
    e.cpu_avg = cpu_avg;
    e.mem = mem;
    e.disk_read = 10.5;
    e.disk_write = 1.0;
    e.category = category;
    return e;
}

TEST(ReportTopRows, SortStablyKeepOnlyTheTopAndNameTheProgramsOwnProcesses) {
    const std::vector<process::ProcessEntry> rows = {
        entry(1, "a.exe", 5.0, 100), entry(2, "app.exe", 9.0, 300, process::ProcessClass::Own),
        entry(3, "b.exe", 5.0, 300), entry(4, "nan.exe", -std::numeric_limits<double>::quiet_NaN(), 50)};
    // Sorted by CPU, highest first. Own-class processes get the program's label in front of the
    // exe name.
    const auto cpu = top_cpu_rows(rows, kTopRows);
    ASSERT_EQ(cpu.size(), 4u);
    EXPECT_EQ(cpu[0], (TopProcessRow{"Ardentwave (app.exe)", 2, 9.0, 300, 11.5}));
    // pids 1 and 3 both have 5.0, and the sort is stable, so they keep their input order.
    EXPECT_EQ(cpu[1].pid, 1u);  // equal values keep the list's order
    EXPECT_EQ(cpu[2].pid, 3u);
    // The NaN has its sign bit set. In the total order that puts it below every number, so a
    // descending sort places it last.
    EXPECT_EQ(cpu[3].pid, 4u);  // a negative NaN sorts last in the total order
    // By memory, pids 2 and 3 tie at 300 and keep input order. A limit of 2 then cuts the list
    // after them.
    const auto mem = top_mem_rows(rows, 2);
    ASSERT_EQ(mem.size(), 2u);
    EXPECT_EQ(mem[0].pid, 2u);
    EXPECT_EQ(mem[1].pid, 3u);
    // Empty input gives an empty table, not an error.
    EXPECT_TRUE(top_cpu_rows({}, kTopRows).empty());
}

TEST(ReportTopRows, StopAtTen) {
    std::vector<process::ProcessEntry> rows;
    // Row i has cpu_avg i and memory i, so the largest values belong to the highest pids.
    for (std::uint32_t i = 0; i < 15; ++i) rows.push_back(entry(i, "p.exe", i, i));
    const auto cpu = top_cpu_rows(rows, kTopRows);
    ASSERT_EQ(cpu.size(), 10u);
    // Descending from pid 14, the tenth row is pid 5; pids 0 to 4 fall past the cut.
    EXPECT_EQ(cpu.front().pid, 14u);
    EXPECT_EQ(cpu.back().pid, 5u);
}

}  // namespace
}  // namespace aw::business
