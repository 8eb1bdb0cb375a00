/*
 * Tests the desktop app's logging: the one-line JSON format and its UTC time stamps, the level and
 * target filter parsed from a directive string, the bounded line queue between producers and a
 * writer, the daily file writer's retention at start-up and on a change of day, the logger
 * installed as the global sink, and the panic report through the terminate handler. A FakeClock
 * whose copies share one counter lets tests move time and see whether the clock was read, and
 * mtime_as_creation lets retention order be set with last_write_time. Most logger tests follow one
 * order: prepare files in a TempFolder, start a Logger with the clock, write, then drain before
 * reading any file, since lines reach the file through a writer thread.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "aw/common/log.hpp"
#include "aw/test_support/environment.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "lib/folders.hpp"
#include "lib/logging.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using aw::log::Level;

// ---------------------------------------------------------------------------
// Helpers

using test_support::TempFolder;

// Builds a UTC time point from a calendar day plus offsets; sys_days gives midnight of that day,
// so at(day) alone is 00:00:00.000000, and 13h, 4min, 5s added give 13:04:05.
TimePoint at(year_month_day day, hours h = hours(0), minutes m = minutes(0), seconds s = seconds(0),
             microseconds us = microseconds(0)) {
    return sys_days(day) + h + m + s + us;
}

// A clock the test moves by hand; counts how often it is read.
struct FakeClock {
    // Held through shared_ptr so every LogClock made by fn() reads the same tick count: the logger
    // keeps its own copy while the test still calls set() on this object.
    std::shared_ptr<std::atomic<std::int64_t>> ticks = std::make_shared<std::atomic<std::int64_t>>(0);
    // Number of reads across all copies; the sink test compares it before and after a rejected
    // event to show no time stamp was taken.
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);

    // Stores the raw system_clock tick count; the atomic lets the writer thread read it while the
    // test thread moves time.
    void set(TimePoint t) { ticks->store(t.time_since_epoch().count()); }
    LogClock fn() const {
        // Captures the shared pointers by value, so the returned function stays valid after the
        // FakeClock itself is gone.
        return [t = ticks, r = reads] {
            r->fetch_add(1);
            return TimePoint(system_clock::duration(t->load()));
        };
    }
};

// Creation time stand-in that tests can set on every platform: the
// modification time (only the order matters).
std::optional<TimePoint> mtime_as_creation(const fs::path& p) {
    // Errors come back through ec instead of an exception, so a missing or unreadable file yields
    // nullopt rather than ending the test.
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (ec) return std::nullopt;
    // Takes the file clock's count since its own epoch as a system_clock duration; the result need
    // not be true wall time, but two files keep their order.
    return TimePoint(duration_cast<system_clock::duration>(t.time_since_epoch()));
}

void write_file(const fs::path& p, std::string_view content) {
    // Binary mode writes the bytes unchanged on every platform, so content checks compare exactly.
    std::ofstream out(p, std::ios::binary);
    out << content;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> matching_files(const fs::path& dir) {
    std::set<std::string> names;
    // Only the top level of dir is listed; nested entries are never seen.
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        // Mirrors what retention should count: a regular file, not a link, whose name has the log
        // prefix and ends in "log"; is_regular_file follows links, so the is_symlink test is what
        // keeps a link to a file out, and the .bak, .txt and x-prefixed names in the retention
        // table fail the name tests.
        if (e.is_regular_file() && !e.is_symlink() && n.starts_with("ardentwave") && n.ends_with("log"))
            names.insert(n);
    }
    return names;
}

class ScopedSink {
public:
    // set_sink returns the sink it replaces; keeping it lets the destructor put it back, so after
    // the scope the global sink is what it was before.
    explicit ScopedSink(aw::log::Sink* s) : previous_(aw::log::set_sink(s)) {}
    ~ScopedSink() { aw::log::set_sink(previous_); }

private:
    aw::log::Sink* previous_;
};

// Fixed current day for every test; file names derive from it through log_file_name, so no test
// depends on the real date.
constexpr year_month_day kToday = 2031y / May / 20;

// Names an earlier-day log file in the same year as kToday: old_name(4, 1) fills the month and day
// as the two-digit fields 04 and 01.
std::string old_name(int month, int day) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "ardentwave.2031-%02d-%02d.log", month, day);
    return buf;
}

// ---------------------------------------------------------------------------
// Line format

TEST(LogTimestamp, UtcWithMicrosecondsAndZ) {
    // The epoch itself prints with six zero fraction digits and a trailing Z.
    EXPECT_EQ(format_timestamp(TimePoint{}), "1970-01-01T00:00:00.000000Z");
    EXPECT_EQ(format_timestamp(at(2031y / May / 20, 13h, 4min, 5s) + nanoseconds(123456789)),
              "2031-05-20T13:04:05.123456Z");  // rounded down, never up into the next second
    EXPECT_EQ(format_timestamp(at(2000y / February / 29, 23h, 59min, 59s, 999999us)),
              "2000-02-29T23:59:59.999999Z");
    // Half a second before the epoch lands in the previous second with fraction .500000, so the
    // split into seconds and microseconds floors instead of truncating toward zero.
    EXPECT_EQ(format_timestamp(TimePoint{} - milliseconds(500)), "1969-12-31T23:59:59.500000Z");
    // The file name takes only the calendar day, so one second before midnight still names that
    // day's file.
    EXPECT_EQ(log_file_name(at(2031y / January / 2, 23h, 59min, 59s)), "ardentwave.2031-01-02.log");
}

// One row of the line-format table: the event's parts, the time handed to the formatter and the
// exact text expected after the prefix.
struct LineCase {
    const char* name;
    Level level;
    const char* target;
    const char* message;
    std::vector<aw::log::Field> fields;
    TimePoint time;
    const char* line;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LogLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(LogLine, IsExactlyOneJsonObjectWithKeysInOrder) {
    const LineCase& c = GetParam();
    std::string out = "prefix|";  // appends, never replaces
    // The time is passed in, so formatting here reads no clock.
    append_log_line(out, aw::log::Event{c.level, c.target, c.message, c.fields}, c.time);
    EXPECT_EQ(out, std::string("prefix|") + c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogLine,
    ::testing::Values(
        LineCase{"info_with_fields", Level::Info, "aw_cleanup", "limpeza concluída",
                 {{"c", "user_temp"}, {"files", 12}, {"bytes", std::uint64_t{1048576}}, {"in_use", -1}},
                 at(kToday, 13h, 4min, 5s, 123456us),
                 "{\"timestamp\":\"2031-05-20T13:04:05.123456Z\",\"level\":\"INFO\",\"fields\":{\"message\":"
                 "\"limpeza concluída\",\"c\":\"user_temp\",\"files\":12,\"bytes\":1048576,\"in_use\":-1},"
                 "\"target\":\"aw_cleanup\"}\n"},
        LineCase{"escaping", Level::Warn, "aw_win::pdh", "a \"b\" \\ c\n",
                 {{"path", "C:\\Temp\\x\ty"}, {"ok", true}, {"ratio", 0.5}, {"ctl", std::string_view("\x01", 1)}},
                 at(kToday, 0h, 0min, 0s, 7us),
                 "{\"timestamp\":\"2031-05-20T00:00:00.000007Z\",\"level\":\"WARN\",\"fields\":{\"message\":"
                 "\"a \\\"b\\\" \\\\ c\\n\",\"path\":\"C:\\\\Temp\\\\x\\ty\",\"ok\":true,\"ratio\":0.5,"
                 "\"ctl\":\"\\u0001\"},\"target\":\"aw_win::pdh\"}\n"},
        LineCase{"no_fields_error", Level::Error, "ardentwave_lib", "pânico", {}, at(2031y / January / 1),
                 "{\"timestamp\":\"2031-01-01T00:00:00.000000Z\",\"level\":\"ERROR\",\"fields\":{\"message\":"
                 "\"pânico\"},\"target\":\"ardentwave_lib\"}\n"},
        LineCase{"debug_and_trace_names", Level::Trace, "x\"y", "m", {{"k", "v"}}, at(kToday, 23h, 59min, 59s),
                 "{\"timestamp\":\"2031-05-20T23:59:59.000000Z\",\"level\":\"TRACE\",\"fields\":{\"message\":"
                 "\"m\",\"k\":\"v\"},\"target\":\"x\\\"y\"}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Filter

struct FilterCheck {
    Level level;
    const char* target;
    bool passes;
};
struct FilterCase {
    const char* name;
    std::optional<std::string> value;
    std::vector<FilterCheck> checks;
};
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name << " = " << (c.value ? "\"" + *c.value + "\"" : std::string("(unset)"));
}

class Filter : public ::testing::TestWithParam<FilterCase> {};

// parse takes an optional string where nullopt means the setting is unset; each check asks enabled
// for one level and target.
TEST_P(Filter, LetsThroughWhatTheDirectivesEnable) {
    const LogFilter f = LogFilter::parse(GetParam().value);
    for (const FilterCheck& c : GetParam().checks)
        EXPECT_EQ(f.enabled(c.level, c.target), c.passes)
            << aw::log::level_name(c.level) << " " << c.target;
}

// What the default info setting lets through: error, warn and info on any target, never debug or
// trace; the unset row, the info row and every invalid row are held to this list.
const std::vector<FilterCheck> kInfoChecks = {{Level::Error, "aw_snapshot", true},
                                              {Level::Warn, "ardentwave_lib", true},
                                              {Level::Info, "aw_cleanup", true},
                                              {Level::Debug, "aw_win::pdh", false},
                                              {Level::Trace, "aw_monitor", false}};

// Rules the rows pin down: upper-case names and surrounding blanks are accepted, a target
// directive covers the target and its "::" children, the longest matching target beats shorter
// ones and the global level, a later directive for the same target replaces an earlier one, a bare
// target enables all its levels, digits 0 to 5 mean off, error, warn, info, debug and trace, and
// an empty value or only commas enables nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Filter,
    ::testing::Values(
        FilterCase{"unset", std::nullopt, kInfoChecks},
        FilterCase{"info", "info", kInfoChecks},
        FilterCase{"debug", "debug",
                   {{Level::Debug, "aw_win::pdh", true}, {Level::Info, "aw_cleanup", true},
                    {Level::Trace, "aw_win::pdh", false}}},
        FilterCase{"upper_case_and_blanks", " WARN ", {{Level::Warn, "aw_x", true}, {Level::Info, "aw_x", false}}},
        FilterCase{"global_plus_target", "warn,aw_monitor=trace",
                   {{Level::Trace, "aw_monitor", true},
                    {Level::Trace, "aw_monitor::sampler", true},
                    {Level::Info, "aw_monitorx", false},  // a prefix only counts up to "::"
                    {Level::Info, "aw_snapshot", false},
                    {Level::Warn, "aw_snapshot", true}}},
        FilterCase{"target_only", "aw_win=debug",
                   {{Level::Debug, "aw_win::pdh", true},
                    {Level::Debug, "aw_win", true},
                    {Level::Trace, "aw_win::etw", false},
                    {Level::Error, "aw_monitor", false}}},  // no global level: other targets are off
        FilterCase{"longest_target_wins", "info,aw_win=debug,aw_win::pdh=off",
                   {{Level::Error, "aw_win::pdh", false},
                    {Level::Debug, "aw_win::etw", true},
                    {Level::Info, "aw_gaming", true},
                    {Level::Debug, "aw_gaming", false}}},
        FilterCase{"later_directive_replaces", "aw_x=trace,aw_x=error",
                   {{Level::Error, "aw_x", true}, {Level::Warn, "aw_x", false}}},
        FilterCase{"bare_target_all_levels", "aw_gaming",
                   {{Level::Trace, "aw_gaming", true}, {Level::Error, "aw_cleanup", false}}},
        FilterCase{"empty_pieces_skipped", ",,debug,,", {{Level::Debug, "aw_x", true}}},
        FilterCase{"num_0_off", "0", {{Level::Error, "ardentwave_lib", false}}},
        FilterCase{"num_1_error", "1", {{Level::Error, "aw_x", true}, {Level::Warn, "aw_x", false}}},
        FilterCase{"num_2_warn", "2", {{Level::Warn, "aw_x", true}, {Level::Info, "aw_x", false}}},
        FilterCase{"num_3_info", "3", {{Level::Info, "aw_x", true}, {Level::Debug, "aw_x", false}}},
        FilterCase{"num_4_debug", "4", {{Level::Debug, "aw_x", true}, {Level::Trace, "aw_x", false}}},
        FilterCase{"num_5_trace", "5", {{Level::Trace, "aw_x", true}}},
        FilterCase{"num_target", "aw_x=5,1", {{Level::Trace, "aw_x", true}, {Level::Warn, "aw_y", false}}},
        // A filter without directives lets nothing through.
        FilterCase{"empty", "", {{Level::Error, "ardentwave_lib", false}, {Level::Info, "aw_x", false}}},
        FilterCase{"only_commas", ",,", {{Level::Error, "ardentwave_lib", false}}},
        // One bad piece anywhere: the whole value falls back to "info".
        FilterCase{"invalid_level_first", "aw_monitor=loud,trace", kInfoChecks},
        FilterCase{"invalid_last", "trace,aw_monitor=loud", kInfoChecks},
        FilterCase{"invalid_number", "6", kInfoChecks},
        FilterCase{"invalid_empty_target", "debug,=trace", kInfoChecks},
        FilterCase{"invalid_empty_level", "debug,aw_x=", kInfoChecks},
        FilterCase{"invalid_double_eq", "debug,aw_x=1=2", kInfoChecks},
        FilterCase{"invalid_span_syntax", "debug,aw_x[span]=trace", kInfoChecks},
        FilterCase{"invalid_blank_inside", "debug,aw x", kInfoChecks}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Queue

TEST(LineQueue, DropsWhenFullWithoutWaiting) {
    // With no consumer, the queue fills to exactly its capacity and each further push has to fail
    // at once.
    LineQueue q(kLogQueueCapacity);  // the program's size, no consumer running
    for (std::size_t i = 0; i < kLogQueueCapacity; ++i) ASSERT_TRUE(q.try_push("l" + std::to_string(i)));
    EXPECT_FALSE(q.try_push("one too many"));
    EXPECT_FALSE(q.try_push("and another"));
    // pushed counts only accepted lines, so the two refused pushes leave it at the capacity.
    EXPECT_EQ(q.pushed(), kLogQueueCapacity);

    std::string line;
    // Lines come out in push order, so the first pop is l0.
    ASSERT_TRUE(q.try_pop(line));
    EXPECT_EQ(line, "l0");
    // One pop frees exactly one slot: the next push fits and the one after it does not.
    EXPECT_TRUE(q.try_push("room again"));
    EXPECT_FALSE(q.try_push("full again"));
    for (std::size_t i = 1; i < kLogQueueCapacity; ++i) ASSERT_TRUE(q.try_pop(line));
    // After the rest of the original lines, the last popped is l followed by capacity minus one;
    // the late push comes out only after all of them.
    EXPECT_EQ(line, "l" + std::to_string(kLogQueueCapacity - 1));
    ASSERT_TRUE(q.try_pop(line));
    EXPECT_EQ(line, "room again");
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(q.try_pop(line));
}

TEST(LineQueue, ManyProducersOneSleepingConsumerLoseNothing) {
    // 4 producers times 20000 lines gives 80000 lines the consumer must count before it stops.
    constexpr int producers = 4, per_producer = 20000;
    LineQueue q(64);  // small, so producers keep hitting "full" and the consumer keeps sleeping
    std::atomic<bool> stop{false};
    // next[p] is the number the consumer expects next from producer p; next, in_order and received
    // are touched only by the consumer thread and read after its join.
    std::vector<int> next(producers, 0);
    bool in_order = true;
    int received = 0;
    std::thread consumer([&] {
        std::string line;
        for (;;) {
            while (q.try_pop(line)) {
                const auto sep = line.find(':');
                // Each line is producer, colon, number; splitting at the colon recovers both.
                const int p = std::stoi(line.substr(0, sep)), n = std::stoi(line.substr(sep + 1));
                // Order is checked per producer only, since lines of different producers may
                // interleave.
                in_order = in_order && n == next[p];
                next[p] = n + 1;
                ++received;
            }
            // The consumer ends on the count, not on stop, which is never set.
            if (received == producers * per_producer) break;
            // Sleeps until more lines arrive; the test relies on pushes waking it, or the join
            // below never returns.
            q.wait(stop);
        }
    });
    std::vector<std::thread> pool;
    for (int p = 0; p < producers; ++p)
        pool.emplace_back([&q, p] {
            for (int n = 0; n < per_producer; ++n) {
                std::string line = std::to_string(p) + ":" + std::to_string(n);
                while (!q.try_push(std::move(line))) std::this_thread::yield();
            }
        });
    // Producers are joined first; the consumer finishes by itself once every line is counted.
    for (auto& t : pool) t.join();
    consumer.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(received, producers * per_producer);
}

// ---------------------------------------------------------------------------
// Retention at start-up

struct Other {
    // Entries that are not log files, put in the folder to show retention neither counts nor
    // deletes them.
    enum Kind { File, Folder, Symlink } kind;
    const char* name;
};
struct RetentionCase {
    const char* name;
    // List position is age rank: the test dates entry k at base plus k hours.
    std::vector<std::string> matching;  // oldest first; "@today" is the current day's file
    std::vector<Other> others;          // never counted, never deleted
    // Names start-up must remove; today's file is never among them.
    std::vector<std::string> deleted;
};
void PrintTo(const RetentionCase& c, std::ostream* os) { *os << c.name; }

// count consecutive earlier-day names in month 4 starting at first_day, so old_files(3) gives days
// 1, 2 and 3.
std::vector<std::string> old_files(int count, int first_day = 1) {
    std::vector<std::string> v;
    for (int i = 0; i < count; ++i) v.push_back(old_name(4, first_day + i));
    return v;
}
// Appends each extra name to a copy of a, so concat(old_files(13), "@today") gives 13 old names
// then today's marker.
template <typename... Extra>
std::vector<std::string> concat(std::vector<std::string> a, Extra... extra) {
    (a.push_back(extra), ...);
    return a;
}

class Retention : public ::testing::TestWithParam<RetentionCase> {};

TEST_P(Retention, KeepsAtMostFourteenWithTodaysFile) {
    const RetentionCase& c = GetParam();
    TempFolder dir;
    // The start-up clock is set to this day, so this is the file the logger opens.
    const std::string today = log_file_name(at(kToday));
    auto resolve = [&](const std::string& n) { return n == "@today" ? today : n; };

    // All files are dated about a year back; only their order among themselves matters.
    const auto base = fs::file_time_type::clock::now() - hours(24 * 365);
    int i = 0;
    // Links the platform did not create are skipped by the existence check below.
    std::set<std::string> unmade;
    for (const Other& o : c.others) {
        const fs::path p = dir.path() / o.name;
        if (o.kind == Other::Folder) {
            fs::create_directory(p);
        } else if (o.kind == Other::Symlink) {
            write_file(dir.path() / "target.bin", "x");
            std::error_code ec;
            fs::create_symlink(dir.path() / "target.bin", p, ec);
            // Under Wine the call succeeds and makes nothing: the case goes on without the link.
            if (!fs::is_symlink(fs::symlink_status(p))) unmade.insert(o.name);
            continue;
        } else {
            write_file(p, "other");
        }
        std::error_code ec;  // Windows cannot date a folder; it is never counted anyway
        // Others are dated a day before the oldest log, so were any counted they would be the
        // first pruned and the existence check below would fail.
        fs::last_write_time(p, base - hours(24) + minutes(i++), ec);  // older than every log
    }
    for (std::size_t k = 0; k < c.matching.size(); ++k) {
        const fs::path p = dir.path() / resolve(c.matching[k]);
        write_file(p, "previous\n");
        // Hour steps make k the age rank, oldest first.
        fs::last_write_time(p, base + hours(static_cast<int>(k)));
    }

    FakeClock clock;
    clock.set(at(kToday, 12h));
    // mtime_as_creation lets the dates set above decide which files are oldest.
    auto logger = Logger::start(dir.path(), {LogFilter(), clock.fn(), mtime_as_creation, 64});
    ASSERT_NE(logger, nullptr);

    // Expected: every prepared log minus the deleted ones, plus today's file, which start-up opens
    // whether or not it existed.
    std::set<std::string> expected;
    for (const auto& n : c.matching) expected.insert(resolve(n));
    for (const auto& n : c.deleted) expected.erase(n);
    expected.insert(today);
    EXPECT_EQ(matching_files(dir.path()), expected);
    // For twenty_earlier: 20 old files, 7 deleted, 13 left plus today's new file gives 14.
    EXPECT_LE(expected.size(), kMaxLogFiles);
    for (const Other& o : c.others) {
        if (unmade.contains(o.name)) continue;
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / o.name))) << o.name;
    }

    // Today's file is continued, not replaced.
    const aw::log::Field fields[] = {{"n", 1}};
    logger->write({Level::Info, "aw_test", "linha", fields});
    // The line reaches the file through the writer, so the test waits for it before reading.
    ASSERT_TRUE(logger->drain(seconds(10)));
    const std::string content = read_file(dir.path() / today);
    // Only a prepared today's file still begins with the earlier content.
    const bool existed = std::find(c.matching.begin(), c.matching.end(), "@today") != c.matching.end();
    EXPECT_EQ(content.starts_with("previous\n"), existed);
    EXPECT_THAT(content, ::testing::HasSubstr("\"message\":\"linha\",\"n\":1}"));
}

// Start-up keeps at most 13 existing log files, today's among them, before opening today's file:
// 13 old plus today's loses the oldest and leaves 13; 14 or 20 old files lose the oldest 1 or 7,
// and the new file makes 14; 13 old files lose none. The dateless name counts and, dated first
// here, is the one that goes.
INSTANTIATE_TEST_SUITE_P(
    Table, Retention,
    ::testing::Values(
        RetentionCase{"fourteen_with_today", concat(old_files(13), "@today"), {}, {old_name(4, 1)}},
        RetentionCase{"fourteen_earlier", old_files(14), {}, {old_name(4, 1)}},
        RetentionCase{"thirteen_earlier", old_files(13), {}, {}},
        RetentionCase{"twenty_earlier", old_files(20), {}, old_files(7)},
        RetentionCase{"dateless_counts_and_goes",
                      [] {
                          std::vector<std::string> v{"ardentwave.log"};
                          for (auto& n : old_files(13)) v.push_back(n);
                          return v;
                      }(),
                      {},
                      {"ardentwave.log"}},
        RetentionCase{"other_entries_ignored", old_files(13),
                      {{Other::Folder, "ardentwave.2031-03-01.log"},
                       {Other::Symlink, "ardentwave.2031-03-02.log"},
                       {Other::File, "other.log"},
                       {Other::File, "ardentwave.txt"},
                       {Other::File, "ardentwave.log.bak"},
                       {Other::File, "xardentwave.log"}},
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetentionRealCreationTime, OldestCreatedGoesFirst) {
    TempFolder dir;
    const std::string today = log_file_name(at(kToday));
    // Created in name order, so a file system that keeps only whole seconds
    // (ties broken by name) gives the same order as one that keeps more.
    for (const auto& n : old_files(13)) write_file(dir.path() / n, "x\n");
    write_file(dir.path() / today, "x\n");

    FakeClock clock;
    clock.set(at(kToday, 8h));
    // No creation-time function is passed, so order comes from the files' own creation times.
    auto logger = Logger::start(dir.path(), {LogFilter(), clock.fn(), {}, 16});
    ASSERT_NE(logger, nullptr);
    auto files = matching_files(dir.path());
    // 14 files existed, today's among them; one old file goes, leaving 13.
    EXPECT_EQ(files.size(), 13u);
    EXPECT_FALSE(files.contains(old_name(4, 1)));
    EXPECT_TRUE(files.contains(today));
}

TEST(FileCreationTime, ReadsTheFileAndFailsForMissingOnes) {
    TempFolder dir;
    const auto before = system_clock::now();
    write_file(dir.path() / "f.log", "x");
    const auto after = system_clock::now();
    const auto t = file_creation_time(dir.path() / "f.log");
    ASSERT_TRUE(t.has_value());
    // Whole seconds on Windows, a coarse kernel clock on Linux.
    EXPECT_GE(*t, before - seconds(2));
    EXPECT_LE(*t, after + seconds(2));
    // A missing file gives no value rather than an error.
    EXPECT_FALSE(file_creation_time(dir.path() / "missing.log").has_value());
}

TEST(DailyWriter, NothingOpenedWhenTheFileCannotBeMade) {
    TempFolder dir;
    write_file(dir.path() / "plain", "x");
    // plain is a file, so no logs folder can be made under it and open gives nullptr instead of a
    // writer.
    EXPECT_EQ(DailyFileWriter::open({dir.path() / "plain" / "logs", {}, {}, kMaxLogFiles}), nullptr);
}

TEST(DailyWriter, CreatesAMissingFolder) {
    TempFolder dir;
    FakeClock clock;
    clock.set(at(kToday, 9h));
    // Both missing folder levels are made; the file name comes from the clock's day.
    auto w = DailyFileWriter::open({dir.path() / "a" / "logs", clock.fn(), {}, kMaxLogFiles});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->current_path(), dir.path() / "a" / "logs" / "ardentwave.2031-05-20.log");
}

// ---------------------------------------------------------------------------
// Change of day (writer thread)

class DayChange : public ::testing::Test {
protected:
    void SetUp() override {
        // Two hundred days back keeps these files older than anything the logger writes, while the
        // file added later at 400 days is older still.
        const auto base = fs::file_time_type::clock::now() - hours(24 * 200);
        // Twelve old files plus today's file from start-up make 13 in the folder.
        for (int d = 1; d <= 12; ++d) {
            const fs::path p = dir.path() / old_name(4, d);
            write_file(p, "");
            fs::last_write_time(p, base + hours(d));
        }
        // One minute before midnight, so a test crosses into the next day just by moving the
        // clock.
        clock.set(at(kToday, 23h, 59min));
        logger = Logger::start(dir.path(), {LogFilter(), clock.fn(), mtime_as_creation, 64});
        ASSERT_NE(logger, nullptr);
    }
    void log_line(std::string_view message) {
        logger->write({Level::Info, "ardentwave_lib", message, {}});
        // Waiting here means each file check after log_line sees that line.
        ASSERT_TRUE(logger->drain(seconds(10)));
    }
    fs::path file(year_month_day day) const { return dir.path() / log_file_name(at(day)); }

    TempFolder dir;
    FakeClock clock;
    std::unique_ptr<Logger> logger;
};

TEST_F(DayChange, FirstLineAfterMidnightOpensTheNewFileAndPrunes) {
    log_line("antes");
    // Start-up added today's file to the twelve old ones.
    EXPECT_EQ(matching_files(dir.path()).size(), 13u);
    // One more old file: fourteen now lie in the folder.
    const fs::path oldest = dir.path() / "ardentwave.2030-01-01.log";
    write_file(oldest, "");
    // Dated older than the twelve, so this is the file pruning must pick.
    fs::last_write_time(oldest, fs::file_time_type::clock::now() - hours(24 * 400));

    // Moving the clock alone changes nothing on disk; the switch happens only when a line is
    // written.
    clock.set(at(2031y / May / 21, 0h, 0min, 1s));
    // Nothing logged yet on the new day: no new file, no pruning.
    EXPECT_FALSE(fs::exists(file(2031y / May / 21)));
    EXPECT_TRUE(fs::exists(oldest));

    log_line("depois");
    // Before the new day's file opened, pruning removed the oldest, so with the new file 14
    // remain.
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_EQ(matching_files(dir.path()).size(), 14u);
    const std::string day1 = read_file(file(kToday));
    const std::string day2 = read_file(file(2031y / May / 21));
    EXPECT_THAT(day1, ::testing::HasSubstr("\"antes\""));
    EXPECT_THAT(day1, ::testing::Not(::testing::HasSubstr("\"depois\"")));
    // The new file starts with the first line of the new day, stamped with the moved clock's time.
    EXPECT_THAT(day2, ::testing::StartsWith("{\"timestamp\":\"2031-05-21T00:00:01.000000Z\""));
    EXPECT_THAT(day2, ::testing::HasSubstr("\"depois\""));
    EXPECT_THAT(day2, ::testing::Not(::testing::HasSubstr("\"antes\"")));
}

TEST_F(DayChange, UnopenableNewFileKeepsTheCurrentOneUntilTheNextMidnight) {
    // A folder at the new file's path makes the open fail when the day changes.
    fs::create_directory(file(2031y / May / 21));  // a folder where the new file should go
    clock.set(at(2031y / May / 21, 0h, 0min, 5s));
    log_line("ainda no arquivo antigo");
    clock.set(at(2031y / May / 21, 18h));
    log_line("também");
    // Even late on the new day, lines still go to the previous day's file.
    EXPECT_THAT(read_file(file(kToday)), ::testing::HasSubstr("\"também\""));

    // The next change of day names a file that can be made, so the switch goes through.
    clock.set(at(2031y / May / 22, 0h, 0min, 2s));
    log_line("dia seguinte");
    const std::string day1 = read_file(file(kToday));
    EXPECT_THAT(day1, ::testing::HasSubstr("\"ainda no arquivo antigo\""));
    EXPECT_THAT(day1, ::testing::Not(::testing::HasSubstr("\"dia seguinte\"")));
    EXPECT_THAT(read_file(file(2031y / May / 22)), ::testing::HasSubstr("\"dia seguinte\""));
}

// ---------------------------------------------------------------------------
// The sink

TEST(LoggerSink, WritesPassingEventsAndNeverFormatsRejectedOnes) {
    TempFolder dir;
    FakeClock clock;
    clock.set(at(kToday, 10h, 30min, 0s, 250us));
    // Filter set to info, so the debug event below must be rejected.
    auto logger = Logger::start(dir.path(), {LogFilter::parse("info"), clock.fn(), {}, 16});
    ASSERT_NE(logger, nullptr);
    // Start-up may read the clock; counting from here isolates reads caused by events.
    const int reads_after_start = clock.reads->load();
    {
        ScopedSink installed(logger.get());
        aw::log::debug("aw_win::pdh", "contador PDH indisponível", {{"path", "\\Processor(_Total)"}});
        EXPECT_EQ(logger->lines_queued(), 0u);
        EXPECT_EQ(clock.reads->load(), reads_after_start);  // not even a time stamp was taken

        // This string is destroyed at the end of the block, before the drain below, yet its text
        // must appear in the file.
        std::string owned = "C:\\Users\\ana";
        aw::log::info("aw_cleanup", "limpeza concluída", {{"c", owned}, {"files", 3u}, {"in_use", false}});
    }
    // Leaving the block restored the previous sink, which was none.
    EXPECT_EQ(aw::log::current_sink(), nullptr);
    ASSERT_TRUE(logger->drain(seconds(10)));
    // Only the info line was queued, and none was dropped.
    EXPECT_EQ(logger->lines_queued(), 1u);
    EXPECT_EQ(logger->lines_dropped(), 0u);
    // Whole-file comparison: exactly one line, so the rejected event left nothing.
    EXPECT_EQ(read_file(dir.path() / "ardentwave.2031-05-20.log"),
              "{\"timestamp\":\"2031-05-20T10:30:00.000250Z\",\"level\":\"INFO\",\"fields\":{\"message\":"
              "\"limpeza concluída\",\"c\":\"C:\\\\Users\\\\ana\",\"files\":3,\"in_use\":false},"
              "\"target\":\"aw_cleanup\"}\n");
}

// A caller that tells the user "it is in the log" asks first: only an event
// the file holds is said to be there.
TEST(LoggerSink, SaysWhetherAnEventReachedTheFile) {
    // Asks for the event and waits up to ten seconds; the result says whether it reached the file,
    // and with no sink it is false.
    const auto kept = [] {
        return aw::log::emit_kept(Level::Error, "aw_gaming", "sessão de jogo não gravada", {{"session", "{}"}},
                                  seconds(10));
    };
    EXPECT_FALSE(kept()) << "no log at all";

    TempFolder dir;
    FakeClock clock;
    clock.set(at(kToday, 10h));
    for (const char* filter : {"off", "error"}) {
        // One subfolder per filter, so each logger has its own file.
        auto logger = Logger::start(dir.path() / filter, {LogFilter::parse(filter), clock.fn(), {}, 16});
        ASSERT_NE(logger, nullptr);
        ScopedSink installed(logger.get());
        const bool in_file = kept();
        // With off the filter rejects the event and the answer is false; with error the error
        // event is kept and the answer is true.
        EXPECT_EQ(in_file, std::string_view(filter) != "off") << filter;
        // Said only once the line is there.
        EXPECT_EQ(read_file(dir.path() / filter / "ardentwave.2031-05-20.log").find("sessão de jogo não gravada") !=
                      std::string::npos,
                  in_file)
            << filter;
    }
}

TEST(LoggerSink, LinesFromManyThreadsAreWholeAndAllThere) {
    TempFolder dir;
    // Default options, including the real clock.
    auto logger = Logger::start(dir.path(), {});
    ASSERT_NE(logger, nullptr);
    // 8 threads times 500 lines gives 4000 lines.
    constexpr int threads = 8, per_thread = 500;  // well inside the queue
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int n = 0; n < per_thread; ++n) {
                const aw::log::Field f[] = {{"t", t}, {"n", n}};
                logger->write({Level::Warn, "aw_test", "linha", f});
            }
        });
    for (auto& th : pool) th.join();
    ASSERT_TRUE(logger->drain(seconds(20)));
    std::string all;
    // Every file is read, since the real clock may pass midnight during the run and split the
    // lines over two files.
    for (const auto& e : fs::directory_iterator(dir.path())) all += read_file(e.path());
    std::istringstream in(all);
    const std::regex whole(
        R"(\{"timestamp":"[0-9-]+T[0-9:]+\.[0-9]{6}Z","level":"WARN","fields":\{"message":"linha","t":[0-9]+,"n":[0-9]+\},"target":"aw_test"\})");
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // A line mixed with another thread's output fails the full-line pattern.
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    }
    // The count shows no line was lost or split in two.
    EXPECT_EQ(count, threads * per_thread);
}

// ---------------------------------------------------------------------------
// Panic report

struct DiskFull : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PanicCase {
    const char* name;
    std::function<void()> thrower;  // empty: no exception at all
    const char* text;
};
void PrintTo(const PanicCase& c, std::ostream* os) { *os << c.name; }

class PanicText : public ::testing::TestWithParam<PanicCase> {};

// A thrower fills the exception_ptr through current_exception; without one it stays null, which
// panic_text reports as terminate with no active exception.
TEST_P(PanicText, NamesTheExceptionAndItsMessage) {
    std::exception_ptr error;
    if (GetParam().thrower) {
        try {
            GetParam().thrower();
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
    }
    EXPECT_EQ(panic_text(error), GetParam().text);
}

// Text shape: panicked at, the exception's type, a colon, a newline, then the message; std
// exceptions give what(), a thrown C string or std::string gives its text, other types give no
// message, and a null pointer gives the terminate line.
INSTANTIATE_TEST_SUITE_P(
    Table, PanicText,
    ::testing::Values(
        PanicCase{"runtime_error", [] { throw std::runtime_error("falha ao abrir"); },
                  "panicked at std::runtime_error:\nfalha ao abrir"},
        PanicCase{"derived", [] { throw DiskFull("disco cheio"); },
                  "panicked at aw::app::(anonymous namespace)::DiskFull:\ndisco cheio"},
        PanicCase{"out_of_range", [] { (void)std::vector<int>{}.at(3); },
                  "panicked at std::out_of_range:\nvector::_M_range_check: __n (which is 3) >= this->size() "
                  "(which is 0)"},
        PanicCase{"int", [] { throw 42; }, "panicked at a non-std exception of type int:\n(no message)"},
        PanicCase{"c_string", [] { throw "sem memória"; },
                  "panicked at a non-std exception of type const char*:\nsem memória"},
        PanicCase{"std_string", [] { throw std::string("texto"); },
                  "panicked at a non-std exception of type std::string:\ntexto"},
        PanicCase{"no_exception", {}, "panicked at std::terminate:\nterminate called without an active exception"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogPanic, EmitsTheErrorEventPanico) {
    // Records each event emitted while it is alive.
    aw::log::CaptureSink capture;
    log_panic("panicked at std::runtime_error:\nx \"y\"");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::Error);
    EXPECT_EQ(records[0].target, "ardentwave_lib");
    // The message is fixed and the whole panic text goes into its own field, escaped like any
    // string.
    EXPECT_EQ(records[0].fields_json,
              "{\"message\":\"pânico\",\"panic\":\"panicked at std::runtime_error:\\nx \\\"y\\\"\"}");
}

TEST(InitLogging, WhenTheFileCannotBeOpenedNothingIsInstalledAndTheRefusalNamesTheEntry) {
    TempFolder dir;
    // A file stands where the logs folder should be made.
    write_file(dir.path() / "logs", "x");
    // Saved to show that a failed init leaves the terminate handler alone.
    const std::terminate_handler before = std::get_terminate();
    // A file stands where the folder should be.
    EXPECT_EQ(init_logging(dir.path() / "logs", false),
              "a pasta de logs " + path_text(dir.path() / "logs") + " é um arquivo, não uma pasta; nada foi gravado nela");
    // No sink is installed on failure.
    EXPECT_EQ(aw::log::current_sink(), nullptr);
    EXPECT_EQ(std::get_terminate(), before);
    // With no sink the event goes nowhere.
    aw::log::error("ardentwave_lib", "sem log");  // discarded, no crash
}

// The child process installs the real logger, then dies of an uncaught
// exception; its "pânico" line must be in the file when the parent looks.
TEST(PanicDeathTest, UncaughtExceptionLeavesPanicLineInTheFile) {
    // The threadsafe style re-runs the test binary for the child, so the child executes this body
    // again from the start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child re-runs this body: it finds the folder through the environment.
    const char* inherited = std::getenv("AW_PANIC_TEST_DIR");
    // Only the parent owns the temporary folder; the child uses the one named in the environment.
    std::optional<TempFolder> own;
    fs::path dir;
    if (inherited != nullptr) {
        dir = inherited;
    } else {
        own.emplace();
        dir = own->path() / "logs";
        fs::create_directories(dir);
        // Set before EXPECT_DEATH so the re-run child inherits it.
        test_support::set_environment_variable("AW_PANIC_TEST_DIR", dir.string());
    }
    // An exception escaping a thread calls std::terminate, so the child dies through the handler
    // init_logging installed, after the start line was logged.
    EXPECT_DEATH(
        {
            init_logging(dir, false);
            aw::log::info("ardentwave_lib", "Ardentwave iniciado", {{"version", "0.1.0"}});
            std::thread([] { throw DiskFull("disco cheio"); }).join();
        },
        // The default handler's "terminate called after throwing" is gone.
        ::testing::Not(::testing::HasSubstr("terminate called")));
    // Cleared so later tests in the parent do not pick it up.
    test_support::remove_environment_variable("AW_PANIC_TEST_DIR");
    std::string all;
    // Every file in the folder is read, since the child used the real clock for its file name.
    for (const auto& e : fs::directory_iterator(dir)) all += read_file(e.path());
    EXPECT_THAT(all, ::testing::HasSubstr("\"message\":\"Ardentwave iniciado\""));
    // The panic line is there whole, newline included, so it was written before the child died.
    EXPECT_THAT(all, ::testing::HasSubstr(
                         "\"level\":\"ERROR\",\"fields\":{\"message\":\"pânico\",\"panic\":\"panicked at "
                         "aw::app::(anonymous namespace)::DiskFull:\\ndisco cheio\"},\"target\":\"ardentwave_lib\"}\n"));
}

}  // namespace
}  // namespace aw::app
