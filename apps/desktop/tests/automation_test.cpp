// The automation's tick over a fake clock and fake services, on a real store:
// when each job is due, what it journals, stores and announces, the busy lock,
// the automatic game session and the application rules, and the thread's loop.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "automation/automation_document.hpp"
#include "automation/automation_tick.hpp"
#include "aw/common/log.hpp"
#include "aw/common/util.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "commands/automation_settings.hpp"
#include "support/shell_support.hpp"

namespace aw::app::automation {
namespace {

using cleanup::CleanupCategory;
using test_support::TempFolder;

// Fixed starting value of the fake clock; every expected stored time is written relative to it, so
// tests compare against kNow plus the milliseconds they advanced.
constexpr std::int64_t kNow = 1'800'000'000'000;

// One notify call, title and body; the defaulted equality lets whole vectors of notices be
// compared with EXPECT_EQ.
struct Note {
    std::string title;
    std::string body;
    friend bool operator==(const Note&, const Note&) = default;
};
// Lets gtest print a Note as "title: body" when a comparison fails, instead of raw bytes.
void PrintTo(const Note& n, std::ostream* os) { *os << n.title << ": " << n.body; }

// The start time defaults to 1000; the tick tells instances apart by pid and start time, so tests
// pass 2000 or 5000 to model a new run of the same program or a reused pid.
process::ProcessEntry proc(std::uint32_t pid, std::string name, std::optional<std::string> exe = std::nullopt,
                           std::uint64_t start = 1000) {
    process::ProcessEntry p;
    p.pid = pid;
    p.name = std::move(name);
    p.exe = std::move(exe);
    p.start_time = start;
    return p;
}

// The rule is fixed and only the severity varies, since the severity is what the daily diagnostic
// counts.
optimize::Finding finding(optimize::Severity severity) {
    optimize::Finding f;
    f.rule = "low_disk";
    f.severity = severity;
    return f;
}

// Startup entries are enabled unless stated; the startup check only keeps enabled ones.
startup::StartupEntry entry(std::string id, bool enabled = true) {
    startup::StartupEntry e;
    e.id = std::move(id);
    e.enabled = enabled;
    return e;
}

// Fixture that runs the tick over a real store in a temporary folder, with fake services whose
// calls are recorded in the fields below for the tests to inspect.
class AutomationTick : public ::testing::Test {
protected:
    // Each test gets a fresh database file; the document shares the same store, so writes through
    // either one are seen by stored().
    void SetUp() override {
        auto store = store::open_store(dir_.path() / "ardentwave.db");
        ASSERT_TRUE(store) << store.error().display();
        store_ = *store;
        document_ = std::make_shared<AutomationDocument>(store_);
    }

    // Builds the service table wired to this fixture; the lambdas capture this, so a test may
    // change a field between ticks and the next call sees it even through a copy of the table.
    AutomationServices services() {
        AutomationServices s;
        // A clock that may move on at each reading, as a real one does.
        s.now_ms = [this] { return std::exchange(clock_, clock_ + clock_step_); };
        s.store = store_;
        s.document = document_;
        s.keep_process_list_fresh = [this](std::int64_t ms) { raised_.push_back(ms); };
        s.process_list = [this] { return processes_; };
        s.lists_snapshot = [] { return process::Lists{}; };
        // Fails only when a test sets lists_error_, to model protection lists that cannot be read.
        s.protection_lists = [this]() -> Result<process::Lists> {
            if (lists_error_) return fail(*lists_error_);
            return process::Lists{};
        };
        // Counts each run and calls the optional hook in the middle of it, so a test can save a
        // config or throw while a tick is under way.
        s.run_diagnostics = [this](const process::Lists&) {
            ++diagnostics_;
            if (during_diagnostic_) during_diagnostic_();
            return findings_;
        };
        // Fake busy lock: the handle's deleter clears busy_, so the lock is released when the tick
        // drops its last copy; the pointer only needs to be non-null and is never freed.
        s.try_busy = [this]() -> Result<std::shared_ptr<void>> {
            if (busy_) return fail(CoreError::busy("outra otimização está em andamento"));
            busy_ = true;
            return std::shared_ptr<void>(static_cast<void*>(this), [this](void*) { busy_ = false; });
        };
        s.is_elevated = [this] { return elevated_; };
        // Checks that the lock is held, fails the category in failing_ with a denied error, and
        // otherwise reports 1536 freed bytes, so two categories total 3072 bytes.
        s.run_cleanup = [this](CleanupCategory c) -> Result<cleanup::CleanupReport> {
            EXPECT_TRUE(busy_) << "a cleanup ran without the busy lock";
            if (failing_ == c) return fail(CoreError::denied("pasta protegida"));
            cleanup::CleanupReport r;
            r.category = c;
            r.freed_bytes = 1536;
            return r;
        };
        s.list_startup_entries = [this] { return startup_; };
        s.session_active = [this] { return session_; };
        // Records the tick counter at each call, which is how the tests see on which ticks the
        // game list is read.
        s.list_games = [this] {
            listed_at_.push_back(memory_.tick_count);
            return games_;
        };
        // Every attempt is recorded, failing ones included; only a successful start marks the
        // session active, which then blocks further automatic starts.
        s.start_session = [this](const KnownGame& g, const process::Lists&) -> Result<void> {
            EXPECT_TRUE(busy_) << "a session started without the busy lock";
            started_.push_back(g.id);
            if (start_error_) return fail(*start_error_);
            session_ = true;
            return {};
        };
        // Each requested id is recorded; "trabalho" comes with a power plan, "leve" with none, and
        // any other id fails as not found.
        s.apply_work_profile = [this](std::string_view id) -> Result<ProfileApplied> {
            applied_.emplace_back(id);
            if (id == "trabalho") return ProfileApplied{"Trabalho", "Alto desempenho"};
            if (id == "leve") return ProfileApplied{"Leve", std::nullopt};
            return fail(CoreError::not_found(fmt::format("perfil {}", id)));
        };
        // Collects notices in the order the tick sends them.
        s.notify = [this](std::string_view t, std::string_view b) { notes_.push_back({std::string(t), std::string(b)}); };
        return s;
    }

    // Runs one tick with a fresh service table and the fixture's memory, which carries over from
    // tick to tick.
    void tick() { run_tick(services(), memory_); }
    // ASSERT here ends only this helper on failure, so the caller goes on with whatever was stored
    // before.
    void put(const Config& c) { ASSERT_TRUE(save_automation_config(*store_, c)); }
    Config stored() { return load_automation_config(*store_); }
    // Reads up to 100 journal rows, well above the few any test writes.
    std::vector<store::OperationRecord> journal() { return store_->list_operations(100).value(); }
    // Counts captured log records whose message matches exactly.
    std::size_t warnings(std::string_view message) { return logs_.count(message); }

    TempFolder dir_;
    std::shared_ptr<store::SnapshotStore> store_;
    std::shared_ptr<AutomationDocument> document_;
    // State the tick keeps between calls (tick counter, boosted games, handled processes), shared
    // by every tick() in one test.
    AutomationMemory memory_;
    // Captures log output for the whole test so warnings can be counted.
    log::CaptureSink logs_;

    std::int64_t clock_ = kNow;
    std::int64_t clock_step_ = 0;  // ms added after each reading
    std::vector<process::ProcessEntry> processes_;
    std::vector<optimize::Finding> findings_;
    // Optional code run inside the diagnostic, empty unless a test sets it.
    std::function<void()> during_diagnostic_;
    // Shared by the fake lock and by the fakes that check the lock is held.
    bool busy_ = false;
    bool elevated_ = false;
    std::optional<CleanupCategory> failing_;
    std::vector<startup::StartupEntry> startup_;
    bool session_ = false;
    std::vector<KnownGame> games_;
    std::optional<CoreError> start_error_;
    std::optional<CoreError> lists_error_;

    // What the fakes were asked to do: durations passed to keep_process_list_fresh, diagnostic
    // runs, game list reads, session starts, profiles and notices.
    std::vector<std::int64_t> raised_;
    int diagnostics_ = 0;
    std::vector<std::uint64_t> listed_at_;
    std::vector<std::string> started_;
    std::vector<std::string> applied_;
    std::vector<Note> notes_;
};

// ---- when a job is due ---------------------------------------------------------------------

enum class Job { Diagnostic, Cleanup, Startup };

// One job, the time stored as its last run, and whether a tick at kNow must run it.
struct DueCase {
    std::string label;
    Job job;
    std::int64_t last;  // the stored time
    bool due;
};
void PrintTo(const DueCase& c, std::ostream* os) { *os << c.label; }

class DueTimes : public AutomationTick, public ::testing::WithParamInterface<DueCase> {};

// Only the case's job is switched on and all three stored times are set to c.last, so a stray
// write to another job's time shows up.
TEST_P(DueTimes, AJobRunsOnlyOnceItsPeriodHasPassed) {
    const auto& c = GetParam();
    Config config;
    config.daily_diagnostic = c.job == Job::Diagnostic;
    config.weekly_cleanup = c.job == Job::Cleanup;
    config.weekly_startup_check = c.job == Job::Startup;
    // One shared value for all three fields keeps the "untouched" checks below simple.
    config.last_diagnostic = config.last_cleanup = config.last_startup_check = c.last;
    put(config);
    tick();

    const Config after = stored();
    // Picks the stored field of the job under test.
    const std::int64_t field = c.job == Job::Diagnostic ? after.last_diagnostic
                               : c.job == Job::Cleanup  ? after.last_cleanup
                                                        : after.last_startup_check;
    EXPECT_EQ(field, c.due ? kNow : c.last);
    // A diagnostic shows as one run and a cleanup as journal rows; the startup check leaves no
    // other trace with an empty entry list, so its stored time stands for having run.
    const bool ran = c.job == Job::Diagnostic ? diagnostics_ == 1
                     : c.job == Job::Cleanup  ? !journal().empty()
                                              : field == kNow;
    EXPECT_EQ(ran, c.due);
    // The other jobs' times are never touched.
    if (c.job != Job::Diagnostic) {
        EXPECT_EQ(after.last_diagnostic, c.last);
    }
    if (c.job != Job::Cleanup) {
        EXPECT_EQ(after.last_cleanup, c.last);
    }
    // None of the three periodic jobs asks for the process list to be kept fresh.
    EXPECT_TRUE(raised_.empty());
}

// Worked bounds: kNow - 86'399'999 is one ms short of a day and not due, while kNow - 86'400'000
// is due, so an elapsed time equal to the period counts. A future time is not due, 0 is due,
// INT64_MIN must come out due without the subtraction overflowing, and INT64_MAX is not due. The
// week cases work the same with 604'800'000.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, DueTimes,
    ::testing::Values(DueCase{"diagnostic_one_ms_short", Job::Diagnostic, kNow - 86'399'999, false},
                      DueCase{"diagnostic_exactly_a_day", Job::Diagnostic, kNow - 86'400'000, true},
                      DueCase{"diagnostic_in_the_future", Job::Diagnostic, kNow + 1, false},
                      DueCase{"diagnostic_never_run", Job::Diagnostic, 0, true},
                      DueCase{"diagnostic_far_past_no_overflow", Job::Diagnostic, INT64_MIN, true},
                      DueCase{"diagnostic_far_future", Job::Diagnostic, INT64_MAX, false},
                      DueCase{"cleanup_one_ms_short", Job::Cleanup, kNow - 604'799'999, false},
                      DueCase{"cleanup_exactly_a_week", Job::Cleanup, kNow - 604'800'000, true},
                      DueCase{"cleanup_in_the_future", Job::Cleanup, kNow + 1, false},
                      DueCase{"cleanup_never_run", Job::Cleanup, 0, true},
                      DueCase{"startup_one_ms_short", Job::Startup, kNow - 604'799'999, false},
                      DueCase{"startup_exactly_a_week", Job::Startup, kNow - 604'800'000, true},
                      DueCase{"startup_in_the_future", Job::Startup, kNow + 1, false},
                      DueCase{"startup_never_run", Job::Startup, 0, true}),
    [](const auto& info) { return info.param.label; });

// The first tick, with nothing saved, must not write a config at all; the second has triggers for
// every job ready and must leave the stored config equal and call no service.
TEST_F(AutomationTick, WithEverySwitchOffATickDoesNothing) {
    tick();
    EXPECT_FALSE(store_->get_setting<aw::json>("automation").has_value());
    Config config;
    config.known_startup = {"user_run|Old"};
    put(config);
    startup_ = {entry("user_run|New")};
    findings_ = {finding(optimize::Severity::Critical)};
    games_ = {KnownGame{"g", "Jogo", [](std::string_view) { return true; }}};
    processes_ = {proc(10, "jogo.exe", "C:\\Jogos\\jogo.exe")};
    tick();
    EXPECT_EQ(stored(), config);
    EXPECT_EQ(diagnostics_, 0);
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(listed_at_.empty());
    EXPECT_TRUE(notes_.empty());
    EXPECT_TRUE(raised_.empty());
}

// Either an application rule or auto_boost makes the tick ask for a fresh process list with
// 30'000; one request per tick here.
TEST_F(AutomationTick, TheRuleDrivenTasksKeepTheProcessListFresh) {
    Config config;
    config.app_profiles = {{"code.exe", "trabalho"}};
    put(config);
    tick();
    config.app_profiles.clear();
    config.auto_boost = true;
    put(config);
    tick();
    EXPECT_EQ(raised_, (std::vector<std::int64_t>{30'000, 30'000}));
}

// ---- the daily diagnostic ----------------------------------------------------------------

struct DiagnosticCase {
    // Severities of the fake findings and the notices expected from them.
    std::string label;
    std::vector<optimize::Severity> severities;
    std::vector<Note> notes;
};
void PrintTo(const DiagnosticCase& c, std::ostream* os) { *os << c.label; }

class DailyDiagnostic : public AutomationTick, public ::testing::WithParamInterface<DiagnosticCase> {};

// Only Warning and Critical count toward the notice; the stored report still holds every finding,
// Info included.
TEST_P(DailyDiagnostic, StoresItsRunAndCountsOnlyWarningsAndCriticals) {
    for (const auto s : GetParam().severities) findings_.push_back(finding(s));
    Config config;
    config.daily_diagnostic = true;
    put(config);
    tick();
    EXPECT_EQ(notes_, GetParam().notes);
    const auto runs = store_->list_runs(10).value();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, "diagnostic");
    // rfind with position 0 is a prefix check on the run id.
    EXPECT_EQ(runs[0].id.rfind("diag-", 0), 0u) << runs[0].id;
    EXPECT_EQ(runs[0].report, optimize::finding_list_json(findings_));
    EXPECT_EQ(stored().last_diagnostic, kNow);
}

// Info alone gives no notice; two warnings and one info give a count of 2; a single critical gives
// 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DailyDiagnostic,
    ::testing::Values(
        DiagnosticCase{"nothing_found", {}, {}},
        DiagnosticCase{"only_info", {optimize::Severity::Info}, {}},
        DiagnosticCase{"two_warnings_one_info",
                       {optimize::Severity::Warning, optimize::Severity::Info, optimize::Severity::Warning},
                       {{"Diagnóstico diário", "2 ponto(s) de atenção encontrados. Veja o Dashboard."}}},
        DiagnosticCase{"a_critical",
                       {optimize::Severity::Critical},
                       {{"Diagnóstico diário", "1 ponto(s) de atenção encontrados. Veja o Dashboard."}}}),
    [](const auto& info) { return info.param.label; });

// The user part is saved while the diagnostic runs; the tick must merge its own last_diagnostic
// into that save rather than write back the config it read at the start.
TEST_F(AutomationTick, AUserSaveDuringATickIsKeptBesideTheTicksOwnFields) {
    Config config;
    config.daily_diagnostic = true;
    put(config);
    Config user;
    user.daily_diagnostic = true;
    user.auto_boost = true;
    user.app_profiles = {{"code.exe", "trabalho"}};
    // ASSERT inside the lambda aborts only the lambda, but still fails the test.
    during_diagnostic_ = [&] { ASSERT_TRUE(document_->save_user_part(user)); };
    tick();
    user.last_diagnostic = kNow;
    EXPECT_EQ(stored(), user);
}

// ---- the weekly cleanup --------------------------------------------------------------------

struct CleanupCase {
    // Whether the tick is elevated, which category fails, the journal rows expected and the notice
    // body.
    std::string label;
    bool elevated;
    std::optional<CleanupCategory> failing;
    std::vector<std::pair<std::string, std::string>> ops;  // description, status, in order
    std::string body;
};
void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.label; }

class WeeklyCleanup : public AutomationTick, public ::testing::WithParamInterface<CleanupCase> {};

// Checks one batch per cleanup: shared batch id, non-reversible rows, failure text on a failed
// row, and the total in the notice.
TEST_P(WeeklyCleanup, JournalsEachCategoryUnderOneBatchAndAnnouncesTheTotal) {
    const auto& c = GetParam();
    elevated_ = c.elevated;
    failing_ = c.failing;
    Config config;
    config.weekly_cleanup = true;
    put(config);
    tick();

    auto ops = journal();
    // In the order they were planned: by the id's counter.
    const auto counter = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
    std::sort(ops.begin(), ops.end(), [&](const auto& a, const auto& b) { return counter(a.id) < counter(b.id); });
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& op : ops) {
        seen.emplace_back(op.description, std::string(store::status_word(op.status)));
        EXPECT_EQ(op.category, "cleanup");
        ASSERT_TRUE(op.batch_id);
        // Every row carries the first row's batch id, which starts with "sched-cleanup-".
        EXPECT_EQ(*op.batch_id, *ops[0].batch_id);
        EXPECT_EQ(op.batch_id->rfind("sched-cleanup-", 0), 0u);
        // Cleanup rows store an empty before state and cannot be undone.
        EXPECT_EQ(op.before, aw::ordered_json::object());
        EXPECT_FALSE(op.reversible);
        // A failed row keeps the error text and no after state; a succeeded row stores the freed
        // bytes.
        if (op.status == store::OperationStatus::Failed) {
            EXPECT_EQ(op.message, "Operação bloqueada: pasta protegida");
            EXPECT_TRUE(op.after.is_null());
        } else {
            EXPECT_EQ(op.after.at("freed_bytes"), 1536);
        }
    }
    EXPECT_EQ(seen, c.ops);
    EXPECT_EQ(notes_, (std::vector<Note>{{"Limpeza semanal", c.body}}));
    EXPECT_EQ(stored().last_cleanup, kNow);
    // The lock handle was dropped once the cleanup ended.
    EXPECT_FALSE(busy_);
}

// Unelevated runs UserTemp then OwnLogs: 2 × 1536 = 3072 bytes, "3,0 KB". Elevated adds
// WindowsTemp last: 4608 bytes, "4,5 KB". A failed UserTemp leaves only OwnLogs' 1536 bytes, "1,5
// KB", and does not stop OwnLogs.
INSTANTIATE_TEST_SUITE_P(
    Cases, WeeklyCleanup,
    ::testing::Values(
        CleanupCase{"unelevated",
                    false,
                    std::nullopt,
                    {{"Limpeza agendada: UserTemp", "succeeded"}, {"Limpeza agendada: OwnLogs", "succeeded"}},
                    "3,0 KB liberados de temporários elegíveis."},
        CleanupCase{"elevated_windows_temp_last",
                    true,
                    std::nullopt,
                    {{"Limpeza agendada: UserTemp", "succeeded"},
                     {"Limpeza agendada: OwnLogs", "succeeded"},
                     {"Limpeza agendada: WindowsTemp", "succeeded"}},
                    "4,5 KB liberados de temporários elegíveis."},
        CleanupCase{"a_failed_category_does_not_stop_the_rest",
                    false,
                    CleanupCategory::UserTemp,
                    {{"Limpeza agendada: UserTemp", "failed"}, {"Limpeza agendada: OwnLogs", "succeeded"}},
                    "1,5 KB liberados de temporários elegíveis."}),
    [](const auto& info) { return info.param.label; });

// A held lock skips the cleanup without storing a time; ten seconds later the lock is free, both
// categories run and the later time kNow + 10'000 is stored.
TEST_F(AutomationTick, AHeldBusyLockPutsTheCleanupOffToTheNextTick) {
    Config config;
    config.weekly_cleanup = true;
    put(config);
    busy_ = true;
    tick();
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(notes_.empty());
    EXPECT_EQ(stored().last_cleanup, 0);

    busy_ = false;
    clock_ += 10'000;
    tick();
    EXPECT_EQ(journal().size(), 2u);
    EXPECT_EQ(notes_.size(), 1u);
    EXPECT_EQ(stored().last_cleanup, kNow + 10'000);
}

// No file is deleted without its journal row: the cleanup stays due, is tried
// at every tick and is reported once until it runs.
TEST_F(AutomationTick, ACleanupWhoseRowCannotBeWrittenDeletesNothingAndStaysDue) {
    // One service table for every tick, with run_cleanup wrapped to count calls.
    Config config;
    config.weekly_cleanup = true;
    put(config);
    std::size_t cleanups = 0;
    auto s = services();
    const auto run_cleanup = s.run_cleanup;
    s.run_cleanup = [&](CleanupCategory c) {
        ++cleanups;
        return run_cleanup(c);
    };
    {
        // A second connection to the same file installs a trigger that refuses any insert into
        // operations, so no journal row can be written.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((dir_.path() / "ardentwave.db").string().c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "CREATE TRIGGER no_journal BEFORE INSERT ON operations "
                               "BEGIN SELECT RAISE(FAIL, 'journal refused'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    // Three ticks ten seconds apart; the clock ends at kNow + 30'000.
    for (int i = 0; i < 3; ++i) {
        run_tick(s, memory_);
        clock_ += 10'000;
    }
    // No category is cleaned when its row cannot be written, and the warning appears once across
    // the three ticks.
    EXPECT_EQ(cleanups, 0u);
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(notes_.empty());
    EXPECT_EQ(stored().last_cleanup, 0);
    EXPECT_FALSE(busy_);
    EXPECT_EQ(warnings("limpeza semanal adiada: o histórico não pôde ser gravado"), 1u);

    {
        // Removing the trigger lets the journal be written again.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((dir_.path() / "ardentwave.db").string().c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "DROP TRIGGER no_journal", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    // The next tick runs both categories and stores the current time, kNow + 30'000.
    run_tick(s, memory_);
    EXPECT_EQ(cleanups, 2u);
    EXPECT_EQ(journal().size(), 2u);
    EXPECT_EQ(stored().last_cleanup, kNow + 30'000);
}

// The quit during the week's cleanup: the category under way is recorded
// with what it removed, none is begun after it, and the week does not count
// as done: no notice, no last_cleanup, so the next start cleans again. A
// category cut by the entry limit ran to its end and counts (else every
// tick would walk the same folder again), and its row names the limit.
struct CutCleanupCase {
    // Whether the quit interrupts UserTemp, the rows expected and whether the week counts as done.
    const char* name;
    bool quit;
    std::vector<std::pair<std::string, std::string>> ops;  // description, status, in order
    bool done;
};
void PrintTo(const CutCleanupCase& c, std::ostream* os) { *os << c.name; }

class WeeklyCleanupCut : public AutomationTick, public ::testing::WithParamInterface<CutCleanupCase> {};

// The quit case shows the cleanup stopping between categories; the limit case shows a cut category
// still counting.
TEST_P(WeeklyCleanupCut, CountsAsDoneOnlyWhenItRanToItsEnd) {
    const auto& c = GetParam();
    Config config;
    config.weekly_cleanup = true;
    put(config);
    // The stop flag the tick reads; the wrapper below sets it as if the app quit during UserTemp.
    auto quitting = std::make_shared<StopFlag>(false);
    auto s = services();
    s.stop = quitting;
    const auto run_cleanup = s.run_cleanup;
    std::vector<CleanupCategory> cleaned;
    // For UserTemp only: 7 files removed, then either the quit (flag set, report stopped) or a cut
    // at kEntryLimit.
    s.run_cleanup = [&](CleanupCategory category) {
        cleaned.push_back(category);
        auto r = run_cleanup(category);
        if (category == CleanupCategory::UserTemp && r) {
            r->deleted_files = 7;
            if (c.quit) {
                quitting->store(true);
                r->stopped = true;
            } else {
                r->cut_at_limit = cleanup::kEntryLimit;
            }
        }
        return r;
    };
    run_tick(s, memory_);

    auto ops = journal();
    const auto counter = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
    std::sort(ops.begin(), ops.end(), [&](const auto& a, const auto& b) { return counter(a.id) < counter(b.id); });
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& op : ops) seen.emplace_back(op.description, std::string(store::status_word(op.status)));
    EXPECT_EQ(seen, c.ops);
    ASSERT_FALSE(ops.empty());
    // The 1536 bytes of the cut category show as "1,5 KB"; the cut row stays "planned" in both
    // cases and its message names the cause.
    const std::string cut =
        c.quit ? "Interrompida: o Ardentwave foi encerrado durante esta limpeza. 7 arquivo(s) removido(s) (1,5 KB "
                 "liberados); os demais ficaram onde estavam."
               : "Interrompida: a limpeza parou no limite de 500.000 itens examinados por pasta. 7 arquivo(s) "
                 "removido(s) (1,5 KB liberados); os demais ficaram onde estavam.";
    EXPECT_EQ(ops[0].message, cut);
    EXPECT_EQ(ops[0].after.at("deleted_files"), 7);
    // Ran to its end: both categories, one notice with the 3072-byte total, and kNow stored.
    if (c.done) {
        EXPECT_EQ(cleaned, (std::vector<CleanupCategory>{CleanupCategory::UserTemp, CleanupCategory::OwnLogs}));
        EXPECT_EQ(notes_, (std::vector<Note>{{"Limpeza semanal", "3,0 KB liberados de temporários elegíveis."}}));
        EXPECT_EQ(stored().last_cleanup, kNow);
    } else {
        EXPECT_EQ(cleaned, (std::vector<CleanupCategory>{CleanupCategory::UserTemp})) << "none begun after the quit";
        EXPECT_TRUE(notes_.empty());
        EXPECT_EQ(stored().last_cleanup, 0) << "the week's cleanup stays due";
    }
    EXPECT_FALSE(busy_);
}

// The quit leaves one planned row; the limit case goes on to a succeeded OwnLogs row.
INSTANTIATE_TEST_SUITE_P(
    Cases, WeeklyCleanupCut,
    ::testing::Values(CutCleanupCase{"StoppedByTheQuit", true, {{"Limpeza agendada: UserTemp", "planned"}}, false},
                      CutCleanupCase{"CutAtTheEntryLimit",
                                     false,
                                     {{"Limpeza agendada: UserTemp", "planned"},
                                      {"Limpeza agendada: OwnLogs", "succeeded"}},
                                     true}),
    [](const ::testing::TestParamInfo<CutCleanupCase>& i) { return std::string(i.param.name); });

// ---- the weekly startup check ----------------------------------------------------------------

TEST_F(AutomationTick, TheFirstStartupCheckOnlyRecordsAndTheNextNamesNewEntries) {
    // The first check records enabled ids without a notice; a disabled entry is never recorded.
    Config config;
    config.weekly_startup_check = true;
    put(config);
    startup_ = {entry("user_run|OneDrive"), entry("hklm_run|Off", false)};
    tick();
    EXPECT_TRUE(notes_.empty());
    EXPECT_EQ(stored().known_startup, (std::vector<std::string>{"user_run|OneDrive"}));
    EXPECT_EQ(stored().last_startup_check, kNow);

    // Not due again within the week, whatever changed.
    startup_ = {entry("user_run|Discord"), entry("user_run|OneDrive")};
    // One ms short of a week from kNow, so the check is not due.
    clock_ += 604'799'999;
    tick();
    EXPECT_TRUE(notes_.empty());

    // The last ms reaches the week and the check is due.
    clock_ += 1;
    // Names shown are the text after the last '|', or the whole id when it has none; Discord is
    // still new because the earlier tick did not run the check.
    startup_ = {entry("user_run|Discord"), entry("hklm_run|Off", false), entry("startup_folder|a|b|Steam.lnk"),
                entry("semBarra")};
    tick();
    EXPECT_EQ(notes_, (std::vector<Note>{{"Novos aplicativos na inicialização", "Discord, Steam.lnk, semBarra"}}));
    // Removed and disabled entries drop out.
    EXPECT_EQ(stored().known_startup,
              (std::vector<std::string>{"user_run|Discord", "startup_folder|a|b|Steam.lnk", "semBarra"}));
}

// ---- the automatic game session --------------------------------------------------------------

class AutomaticSession : public AutomationTick {
protected:
    // auto_boost on and two games matched by executable path prefix; the order of games_ is the
    // library order that picks the winner.
    void SetUp() override {
        AutomationTick::SetUp();
        Config config;
        config.auto_boost = true;
        put(config);
        // Returns a matcher that tests whether an exe path starts with the given folder.
        const auto under = [](std::string folder) {
            return [folder](std::string_view exe) { return exe.starts_with(folder); };
        };
        games_ = {KnownGame{"steam:1", "Hades", under("C:\\Games\\Hades\\")},
                  KnownGame{"epic:2", "Fortnite", under("C:\\Games\\Fortnite\\")}};
    }
};

// With only notepad running, 31 ticks read the game list on tick counts 0 and 30, and start
// nothing.
TEST_F(AutomaticSession, TheGameListIsReadOnTicksZeroAndThirtyOnly) {
    processes_ = {proc(4, "notepad.exe", "C:\\Windows\\notepad.exe")};
    for (int i = 0; i < 31; ++i) tick();
    EXPECT_EQ(listed_at_, (std::vector<std::uint64_t>{0, 30}));
    EXPECT_TRUE(started_.empty());
}

// Fortnite's process comes before Hades's, yet Hades is started because it is first in the
// library.
TEST_F(AutomaticSession, ARunningGameStartsOneSessionThatIsNotRestartedWhileItRuns) {
    processes_ = {proc(4, "notepad.exe", "C:\\Windows\\notepad.exe"),
                  proc(50, "FortniteClient.exe", "C:\\Games\\Fortnite\\FortniteClient.exe"),
                  proc(60, "Hades.exe", "C:\\Games\\Hades\\Hades.exe")};
    tick();
    // The first game of the library's order wins, not the first process.
    EXPECT_EQ(started_, (std::vector<std::string>{"steam:1"}));
    EXPECT_EQ(notes_, (std::vector<Note>{{"Boost automático",
                                          "Hades detectado. Sessão iniciada; será restaurada ao fechar o jogo."}}));
    EXPECT_FALSE(busy_);

    // session_ is now true, so no second start.
    tick();  // the session runs
    EXPECT_EQ(started_.size(), 1u);

    // The user stops the session; Hades keeps running and is left alone,
    // while the other running game is boosted.
    session_ = false;
    // Hades is still remembered as boosted, so it is skipped and Fortnite is started.
    tick();
    EXPECT_EQ(started_, (std::vector<std::string>{"steam:1", "epic:2"}));

    // Both games end; Hades starts again as a new instance.
    session_ = false;
    processes_ = {proc(4, "notepad.exe", "C:\\Windows\\notepad.exe")};
    // With both games gone, the tick forgets them.
    tick();
    EXPECT_TRUE(memory_.boosted_games.empty());
    // Start time 2000 makes this a new instance, which is boosted again.
    processes_.push_back(proc(61, "Hades.exe", "C:\\Games\\Hades\\Hades.exe", 2000));
    tick();
    EXPECT_EQ(started_, (std::vector<std::string>{"steam:1", "epic:2", "steam:1"}));
}

// An active session stops the tick before it even reads the game list.
TEST_F(AutomaticSession, AnActiveSessionBlocksTheAutomaticOne) {
    session_ = true;
    processes_ = {proc(60, "Hades.exe", "C:\\Games\\Hades\\Hades.exe")};
    tick();
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(listed_at_.empty());
    EXPECT_TRUE(notes_.empty());
}

// Lock held or not, the start error, the warning's e field, attempts over three ticks and an
// optional protection-list error.
struct FailureCase {
    std::string label;
    bool busy;
    std::optional<CoreError> error;
    std::string warning;  // the field e
    std::size_t attempts;  // start_session calls over three ticks
    std::optional<CoreError> lists_error = std::nullopt;  // the protection lists' reading
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class SessionFailure : public AutomaticSession, public ::testing::WithParamInterface<FailureCase> {};

// Three ticks with the same running game: a warning once with the error text in field e, then
// again when a new instance starts.
TEST_P(SessionFailure, IsRetriedEveryTickAndLoggedOncePerRunOfTheGame) {
    const auto& c = GetParam();
    busy_ = c.busy;
    start_error_ = c.error;
    lists_error_ = c.lists_error;
    processes_ = {proc(60, "Hades.exe", "C:\\Games\\Hades\\Hades.exe")};
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(started_.size(), c.attempts);
    EXPECT_TRUE(notes_.empty());
    const auto records = logs_.records();
    std::vector<std::string> warned;
    for (const auto& r : records)
        if (r.message == "boost automático não iniciado") {
            EXPECT_EQ(r.level, log::Level::Warn);
            EXPECT_EQ(r.target, kLogTarget);
            warned.push_back(r.fields_json);
        }
    // fields_json is compared as exact text, message first, then e.
    EXPECT_EQ(warned, (std::vector<std::string>{R"({"message":"boost automático não iniciado","e":")" + c.warning +
                                                R"("})"}));

    // The game ends and runs again: reported again.
    processes_ = {proc(61, "Hades.exe", "C:\\Games\\Hades\\Hades.exe", 2000)};
    tick();
    EXPECT_EQ(warnings("boost automático não iniciado"), 2u);
}

// A held lock and unreadable lists give 0 start calls, as the attempt stops before start_session;
// a refused start is tried on each of the three ticks.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionFailure,
    ::testing::Values(FailureCase{"busy_lock_held", true, std::nullopt,
                                  "Ocupado: outra otimização está em andamento", 0},
                      FailureCase{"start_refused", false, CoreError::invalid("sessão recusada"),
                                  "Parâmetro inválido: sessão recusada", 3},
                      // No session on empty lists: it would lower and throttle protected processes.
                      FailureCase{"protection_lists_unreadable", false, std::nullopt,
                                  "Banco de dados: as listas de proteção gravadas não puderam ser lidas", 0,
                                  CoreError::db("as listas de proteção gravadas não puderam ser lidas")}),
    [](const auto& info) { return info.param.label; });

// The first tick is skipped by the lock; the next starts the session and sends one notice.
TEST_F(AutomaticSession, StartsOnceTheBusyLockIsFree) {
    busy_ = true;
    processes_ = {proc(60, "Hades.exe", "C:\\Games\\Hades\\Hades.exe")};
    tick();
    busy_ = false;
    tick();
    EXPECT_EQ(started_, (std::vector<std::string>{"steam:1"}));
    EXPECT_EQ(notes_.size(), 1u);
}

// ---- the application rules -----------------------------------------------------------------

class ApplicationRules : public AutomationTick {
protected:
    // Saves a config whose only setting is the given rules.
    void rules(std::vector<AppProfileRule> r) {
        Config config;
        config.app_profiles = std::move(r);
        put(config);
    }
};

TEST_F(ApplicationRules, ARuleFiresOncePerProcessInstanceWhateverTheLetterCase) {
    rules({{"code.exe", "trabalho"}, {"spotify.exe", "leve"}});
    processes_ = {proc(1, "Code.exe"), proc(2, "explorer.exe"), proc(3, "CODE.EXE"), proc(4, "code.exe"),
                  proc(5, "code.exe.bak"), proc(6, "Spotify.exe"), proc(7, "çode.exe")};
    tick();
    EXPECT_EQ(applied_, (std::vector<std::string>{"trabalho", "trabalho", "trabalho", "leve"}));
    EXPECT_EQ(notes_, (std::vector<Note>{
                          {"Perfil automático", "Code.exe aberto: perfil Trabalho aplicado (Alto desempenho)."},
                          {"Perfil automático", "CODE.EXE aberto: perfil Trabalho aplicado (Alto desempenho)."},
                          {"Perfil automático", "code.exe aberto: perfil Trabalho aplicado (Alto desempenho)."},
                          {"Perfil automático", "Spotify.exe aberto: perfil Leve aplicado (sem mudança de energia)."},
                      }));
    // Two more ticks with the same instances apply nothing.
    tick();
    tick();
    EXPECT_EQ(applied_.size(), 4u);

    // A reused pid is another instance.
    processes_[0].start_time = 5000;
    tick();
    EXPECT_EQ(applied_.size(), 5u);
}

// The unknown profile is tried once per instance, two over four ticks, with no notice and one log
// record each.
TEST_F(ApplicationRules, AnUnknownProfileIsReportedOncePerInstance) {
    rules({{"code.exe", "sumiu"}});
    processes_ = {proc(1, "code.exe"), proc(2, "Code.exe")};
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(applied_.size(), 2u);
    EXPECT_TRUE(notes_.empty());
    const auto records = logs_.records();
    std::size_t n = 0;
    for (const auto& r : records)
        if (r.message == "perfil automático falhou") {
            ++n;
            EXPECT_EQ(r.fields_json, R"({"message":"perfil automático falhou","e":"Não encontrado: perfil sumiu"})");
        }
    EXPECT_EQ(n, 2u);
}

// Only matched processes are remembered, by pid and start time; an instance that ends is dropped.
TEST_F(ApplicationRules, EndedInstancesAreForgotten) {
    rules({{"code.exe", "trabalho"}});
    processes_ = {proc(1, "code.exe"), proc(2, "code.exe"), proc(3, "explorer.exe")};
    tick();
    EXPECT_EQ(memory_.handled_processes.size(), 2u);
    processes_ = {proc(2, "code.exe"), proc(3, "explorer.exe")};
    tick();
    EXPECT_EQ(memory_.handled_processes, (std::set<ProcessInstance>{{2, 1000}}));
    // A list the monitor has not built yet forgets nothing.
    processes_.clear();
    tick();
    EXPECT_EQ(memory_.handled_processes.size(), 1u);
    EXPECT_EQ(applied_.size(), 2u);
}

// ---- the loop and the runner -----------------------------------------------------------------

TEST_F(AutomationTick, TheLoopWaitsNinetySecondsThenTenAfterEachTick) {
    // The wait callback records each duration and the diagnostic count before it; returning false
    // at the fourth wait ends the loop after three ticks.
    Config config;
    config.daily_diagnostic = true;
    put(config);
    AutomationRunner runner(services());
    std::vector<std::int64_t> waits;
    std::vector<int> ticks_before;
    run_loop(runner, [&](std::chrono::milliseconds d) {
        waits.push_back(d.count());
        ticks_before.push_back(diagnostics_);
        return waits.size() < 4;
    });
    // 90'000 before the first tick, then 10'000 after each.
    EXPECT_EQ(waits, (std::vector<std::int64_t>{90'000, 10'000, 10'000, 10'000}));
    // The diagnostic ran at the first tick and was not due at the next two.
    EXPECT_EQ(ticks_before, (std::vector<int>{0, 1, 1, 1}));
}

// The hook throws on the first run, after diagnostics_ reached 1, so that tick stores nothing.
TEST_F(AutomationTick, ATickThatThrowsIsLoggedAndTheLoopGoesOn) {
    Config config;
    config.daily_diagnostic = true;
    put(config);
    during_diagnostic_ = [this] {
        if (diagnostics_ == 1) throw std::runtime_error("diagnóstico falhou");
    };
    // A local sink captures the loop's own log record.
    log::CaptureSink capture;
    AutomationRunner runner(services());
    std::vector<int> ticks_before;
    run_loop(runner, [&](std::chrono::milliseconds) {
        ticks_before.push_back(diagnostics_);
        return ticks_before.size() < 4;
    });
    // The tick that threw stored nothing: the diagnostic was still due at the next.
    EXPECT_EQ(ticks_before, (std::vector<int>{0, 1, 2, 2}));
    EXPECT_EQ(stored().last_diagnostic, kNow);
    EXPECT_EQ(capture.count("falha num ciclo da thread; ela continua"), 1u);
}

// advance_and_tick adds to the runner's clock, ticks and returns the time used; the stored time
// follows.
TEST_F(AutomationTick, TheRunnersClockMovesForwardForGood) {
    Config config;
    config.daily_diagnostic = true;
    put(config);
    AutomationRunner runner(services());
    runner.tick();
    EXPECT_EQ(stored().last_diagnostic, kNow);
    // 86'399'999 is one ms short of a day, so no second run.
    EXPECT_EQ(runner.advance_and_tick(86'399'999), kNow + 86'399'999);
    EXPECT_EQ(diagnostics_, 1);
    EXPECT_EQ(runner.advance_and_tick(1), kNow + 86'400'000);
    EXPECT_EQ(diagnostics_, 2);
    // now() is the service reading plus the 86'400'000 advanced in total.
    EXPECT_EQ(runner.now(), kNow + 86'400'000);
    // A clock before the epoch reads 0.
    clock_ = -86'500'000;
    EXPECT_EQ(runner.now(), 0);
}

// With clock_step_ at 1 each reading moves, so the returned time must be the one the tick stored,
// not a later reading.
TEST_F(AutomationTick, TheRunnerAnswersTheTimeItsTickStoredOnAClockThatMovesOn) {
    Config config;
    config.daily_diagnostic = true;
    put(config);
    clock_step_ = 1;
    AutomationRunner runner(services());
    const std::int64_t first = runner.advance_and_tick(0);
    EXPECT_EQ(stored().last_diagnostic, first);
    // A day on the moved clock: due again, and the time stored is the moved
    // one the tick used, not a later reading.
    const std::int64_t second = runner.advance_and_tick(86'400'000);
    EXPECT_EQ(diagnostics_, 2);
    // At least a day past the first run, plus the readings taken in between.
    EXPECT_GE(second, first + 86'400'000);
    EXPECT_EQ(stored().last_diagnostic, second);
}

}  // namespace
}  // namespace aw::app::automation
