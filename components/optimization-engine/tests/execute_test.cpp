// Executing a plan with scripted actions and a clock moved by hand: the order
// of kinds, cancel, the checks before anything runs, the outcomes of each
// kind, the journal rows and the stored run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "aw/common/json.hpp"
#include "aw/common/util.hpp"
#include "aw/optimize/execute.hpp"
#include "optimize_support.hpp"

namespace aw::optimize {
namespace {

using cleanup::CleanupCategory;
using process::CloseOutcome;
using store::OperationRecord;
using store::OperationStatus;
using testing::kGiB;

// Builds a clean action for one cleanup category. Its title and admin flag come from the
// category's facts, so tests compare against those facts instead of fixed text. The estimate it is
// given becomes the journal row's before state, as the cleanup test checks with 4096.
PlanAction clean_action(std::string id, CleanupCategory c, std::uint64_t bytes) {
    PlanAction a;
    a.id = std::move(id);
    a.kind = CleanKind{c};
    a.title = "Limpar: " + std::string(cleanup::category_facts(c).label);
    // Only the recycle bin is marked medium risk. Every other category built here is low risk.
    a.risk = c == CleanupCategory::RecycleBin ? store::Risk::Medium : store::Risk::Low;
    a.requires_admin = cleanup::category_facts(c).requires_admin;
    a.estimated_bytes = bytes;
    return a;
}

// Builds a medium-risk close-process action with an estimated memory. Its pid is what the scripted
// close service records as "close:<pid>" and what close_results is keyed by.
PlanAction close_action(std::string id, std::uint32_t pid, std::string name, std::uint64_t mem) {
    PlanAction a;
    a.id = std::move(id);
    a.title = "Fechar " + name;
    a.kind = CloseProcessKind{pid, 1700000000 + pid, std::move(name)};
    a.risk = store::Risk::Medium;
    a.estimated_mem = mem;
    return a;
}

// Builds a reversible startup action whose entry id is "user_run|" followed by the name. The
// scripted disable service records that same id, and startup_errors is searched by it. The admin
// flag is false unless a test asks for it.
PlanAction startup_action(std::string id, std::string name, bool requires_admin = false) {
    PlanAction a;
    a.id = std::move(id);
    a.title = "Não iniciar " + name + " com o Windows";
    a.kind = DisableStartupKind{"user_run|" + name, name};
    a.requires_admin = requires_admin;
    a.reversible = true;
    return a;
}

// Wires an ExecuteContext to a test monitor, a scratch store and a hand-moved clock. The cleanup,
// startup and close services are replaced by lambdas that log each call to "calls", move the clock
// by 10 ms and answer from per-test maps of errors or outcomes.
class Execute : public ::testing::Test {
protected:
    void SetUp() override {
        // The one sample, with 7 GiB available, is what the after snapshot reads. Against the 5
        // GiB in plan_of's before state it gives the 2 GiB delta that the run test checks.
        monitor::MetricSample s;
        s.ram_avail = 7 * kGiB;
        m.push_samples(1, s);

        ctx.monitor = m.shared;
        ctx.store = db.store;
        ctx.clock = m.clock;
        // Each scripted service logs the call, then runs on_action, then advances the clock. The
        // order of "calls" is therefore the order in which the executor ran the actions, and a
        // cancel set in on_action lands while an action is in progress.
        ctx.services.run_cleanup = [this](CleanupCategory c) -> Result<cleanup::CleanupReport> {
            calls.push_back(std::string("clean:") + std::string(cleanup::category_facts(c).json_name));
            if (on_action) on_action();
            m.clock->advance(10);
            // A category listed in clean_errors fails before any report is built, so it frees
            // nothing. Otherwise the report carries fixed counts: 12 files and 1536 × 1024 =
            // 1572864 bytes freed, which the expected messages show as "1,5 MB".
            if (auto it = clean_errors.find(c); it != clean_errors.end()) return fail(it->second);
            cleanup::CleanupReport r;
            r.category = c;
            r.deleted_files = 12;
            r.freed_bytes = 1536 * 1024;
            r.skipped_in_use = 2;
            r.skipped_denied = 1;
            r.removed_dirs = 3;
            r.duration_ms = 40;
            // clean_cut runs after the counts are filled in. It can mark the report as stopped or
            // cut at the limit while the counts stay as they are.
            if (clean_cut) clean_cut(r);
            return r;
        };
        ctx.services.disable_startup = [this](std::string_view id) -> Result<startup::ApprovedBackup> {
            calls.push_back("startup:" + std::string(id));
            if (on_action) on_action();
            m.clock->advance(10);
            if (auto it = startup_errors.find(std::string(id)); it != startup_errors.end()) return fail(it->second);
            // The four backup bytes returned here reappear as "value" in the journal row's before
            // state, as the startup test expects with [2,0,0,0].
            return startup::ApprovedBackup{std::string(id), std::vector<std::uint8_t>{2, 0, 0, 0}};
        };
        // Also keeps the protected names and the wait it was given. Tests can then check that the
        // executor passes on the lists read for this execution and kCloseWaitMs.
        ctx.services.close_gracefully = [this](const process::Target& t, const process::NameSet& protected_names,
                                               std::uint32_t wait_ms) -> Result<CloseOutcome> {
            calls.push_back("close:" + std::to_string(t.pid));
            seen_protected = protected_names;
            seen_wait = wait_ms;
            if (on_action) on_action();
            m.clock->advance(10);
            // A pid listed in close_results gets that result, which may be an error. Any other pid
            // is reported as closed.
            if (auto it = close_results.find(t.pid); it != close_results.end()) return it->second;
            return CloseOutcome::closed("x", true, 1);
        };
    }

    // Builds a plan created at the current wall time, with a before snapshot taken 1000 ms earlier
    // showing 5 GiB available. Tests that need an old plan move created_at afterwards.
    OptimizationPlan plan_of(std::vector<PlanAction> actions) {
        OptimizationPlan plan;
        plan.id = new_id("plan");
        plan.created_at = m.clock->wall;
        plan.before.t = m.clock->wall - 1000;
        plan.before.ram_avail = 5 * kGiB;
        plan.actions = std::move(actions);
        return plan;
    }

    // Reads back up to 1000 journal rows. A failed read marks the test failed and yields an empty
    // list, so the remaining checks still run.
    std::vector<OperationRecord> rows() {
        auto r = db.store->list_operations(1000);
        EXPECT_TRUE(r.has_value());
        return r ? *r : std::vector<OperationRecord>{};
    }
    // Looks up one journal row by its op id. Both the store call and the row must be present;
    // otherwise the test fails, naming the id, and an empty record is returned.
    OperationRecord row(const std::string& id) {
        auto r = db.store->get_operation(id);
        EXPECT_TRUE(r.has_value() && r->has_value()) << id;
        return (r && *r) ? **r : OperationRecord{};
    }
    // Reads back up to 100 stored runs. A failed read yields an empty list after marking the test
    // failed.
    std::vector<store::RunRecord> runs() {
        auto r = db.store->list_runs(100);
        EXPECT_TRUE(r.has_value());
        return r ? *r : std::vector<store::RunRecord>{};
    }

    testing::TestMonitor m{16 * kGiB};
    testing::ScratchStore db;
    ExecuteContext ctx;
    CancelFlag cancel;
    std::vector<std::string> calls;
    // Hook run inside every scripted service call, before the clock moves. Tests use it to set the
    // cancel flag during an action.
    std::function<void()> on_action;
    // Cleanup categories that the scripted cleanup fails, each with the given error.
    std::map<CleanupCategory, CoreError> clean_errors;
    // Ends a cleanup as the quit or the entry limit would.
    std::function<void(cleanup::CleanupReport&)> clean_cut;
    // Startup entry ids, in the "user_run|name" form, for which the scripted disable fails.
    std::map<std::string, CoreError> startup_errors;
    std::map<std::uint32_t, Result<CloseOutcome>> close_results;
    // Last protected names and wait passed to close_gracefully. The wait stays zero while no close
    // has run.
    process::NameSet seen_protected;
    std::uint32_t seen_wait = 0;
};

// Collects the action ids of outcomes in their order, so a whole list can be compared with one
// expected vector.
std::vector<std::string> ids_of(const std::vector<ActionOutcome>& outcomes) {
    std::vector<std::string> out;
    for (const auto& o : outcomes) out.push_back(o.action_id);
    return out;
}

using Texts = std::vector<std::string>;

// ---- order -----------------------------------------------------------------------------------

TEST_F(Execute, RunsCleanupsThenStartupEntriesThenClosesWhateverTheIdOrder) {
    // The plan order is clean, close, startup, and the ids arrive close-first. The expected calls
    // are still clean, startup, close, so the kind decides the order, not the plan or the
    // selection.
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 100),
                               close_action("p1", 900, "spotify.exe", 5), startup_action("s1", "Discord")});
    const Texts ids = {"p1", "c1", "s1"};
    auto run = execute_plan(plan, ctx, ids, cancel);
    ASSERT_TRUE(run.has_value()) << run.error().display();
    EXPECT_EQ(calls, (Texts{"clean:user_temp", "startup:user_run|Discord", "close:900"}));
    EXPECT_EQ(ids_of(run->completed), (Texts{"c1", "s1", "p1"}));
    EXPECT_TRUE(run->not_selected.empty());
    EXPECT_FALSE(run->cancelled);
    EXPECT_EQ(seen_wait, kCloseWaitMs);
}

TEST_F(Execute, ActionsOfOneKindKeepPlanOrderAndAnIdGivenTwiceRunsOnce) {
    // Two kinds interleaved in the plan. The selection lists them backwards and repeats "c2".
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1), startup_action("s1", "A"),
                               clean_action("c2", CleanupCategory::RecycleBin, 1), startup_action("s2", "B")});
    const Texts ids = {"s2", "c2", "s1", "c1", "c2"};
    auto run = execute_plan(plan, ctx, ids, cancel);
    ASSERT_TRUE(run.has_value());
    // Within each kind the plan's order holds. The repeated "c2" runs once, so four actions leave
    // exactly four journal rows.
    EXPECT_EQ(calls, (Texts{"clean:user_temp", "clean:recycle_bin", "startup:user_run|A", "startup:user_run|B"}));
    EXPECT_EQ(rows().size(), 4u);
}

// Only the close action is selected. The other two are reported by title, not by id, in the order
// the plan lists them.
TEST_F(Execute, UnselectedActionsAreListedByTitleInPlanOrder) {
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1), close_action("p1", 9, "a.exe", 1),
                               startup_action("s1", "Discord")});
    const Texts ids = {"p1"};
    auto run = execute_plan(plan, ctx, ids, cancel);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->not_selected,
              (Texts{"Limpar: " + std::string(cleanup::category_facts(CleanupCategory::UserTemp).label),
                     "Não iniciar Discord com o Windows"}));
}

// ---- cancel ------------------------------------------------------------------------------------

TEST_F(Execute, CancelDuringTheFirstActionSkipsTheRestAndStillStoresTheRun) {
    // Cancel is raised while the first action runs. That action still completes and keeps its row.
    // The other two are skipped without being called and without an op id.
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1), startup_action("s1", "Discord"),
                               close_action("p1", 900, "spotify.exe", 5)});
    on_action = [this] { cancel.store(true); };  // the user presses cancel while the cleanup runs
    const Texts ids = {"c1", "s1", "p1"};
    auto run = execute_plan(plan, ctx, ids, cancel);
    ASSERT_TRUE(run.has_value());

    EXPECT_EQ(calls, (Texts{"clean:user_temp"}));
    EXPECT_TRUE(run->cancelled);
    EXPECT_EQ(ids_of(run->completed), (Texts{"c1"}));
    ASSERT_EQ(run->skipped.size(), 2u);
    for (const auto& o : run->skipped) {
        EXPECT_EQ(o.message, "Cancelado pelo usuário");
        EXPECT_FALSE(o.op_id.has_value());
    }
    EXPECT_EQ(ids_of(run->skipped), (Texts{"s1", "p1"}));
    EXPECT_EQ(rows().size(), 1u);  // no row for a cancelled action
    // A skipped outcome without an op id serialises its op_id as JSON null rather than leaving the
    // field out.
    EXPECT_NE(to_compact(action_outcome_json(run->skipped[0])).find(R"("op_id":null)"), std::string::npos);

    // The after snapshot and the run row are still made.
    EXPECT_EQ(run->after.t, m.clock->wall);
    // Cancelling does not stop the run from being stored; its report records the cancel.
    const auto stored = runs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].report["cancelled"], true);
    EXPECT_TRUE(m.clock->sleeps.empty());  // nothing closed, no pause
}

// ---- a journal that refuses its rows ------------------------------------------------------

// Another program's connection to the database file, for as long as a test holds it.
class OtherConnection {
public:
    // Opens a separate SQLite connection on the store's file, so triggers and locks made through
    // it act on the store under test. A failed open is only flagged, and the test goes on.
    explicit OtherConnection(const std::filesystem::path& file) {
        EXPECT_EQ(sqlite3_open(file.string().c_str(), &db_), SQLITE_OK);
    }
    // Closing on destruction ends any transaction or lock the connection still holds when the
    // scope ends.
    ~OtherConnection() { sqlite3_close(db_); }
    // Copies are deleted so that the handle is closed exactly once.
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;
    // Runs one statement with no result callback and expects success, printing the statement if it
    // fails.
    void exec(const char* sql) { EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

private:
    sqlite3* db_ = nullptr;
};

// The database that refused one row would refuse the next ones too, each
// after its wait: the plan stops at the first refused row, and the actions
// after it are skipped without a row and without being run.
TEST_F(Execute, TheFirstRefusedJournalRowStopsThePlan) {
    OtherConnection other(db.dir() / "ardentwave.db");
    // The trigger refuses only rows whose category is 'startup'. The clean row is written first,
    // and the startup row is the first refused. The raised text comes back prefixed as "Banco de
    // dados: cheio".
    other.exec("CREATE TRIGGER no_startup BEFORE INSERT ON operations WHEN NEW.category = 'startup' "
               "BEGIN SELECT RAISE(FAIL, 'cheio'); END");
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1), startup_action("s1", "Discord"),
                               close_action("p1", 900, "spotify.exe", 5)});
    auto run = execute_plan(plan, ctx, Texts{"c1", "s1", "p1"}, cancel);
    ASSERT_TRUE(run.has_value()) << run.error().display();

    // The refused row's action is never called, and the close after it is skipped with
    // kJournalRefusedMessage, so only the cleanup ran.
    EXPECT_EQ(calls, (Texts{"clean:user_temp"}));
    EXPECT_EQ(ids_of(run->completed), (Texts{"c1"}));
    ASSERT_EQ(run->failed.size(), 1u);
    EXPECT_EQ(run->failed[0].action_id, "s1");
    EXPECT_EQ(run->failed[0].message, "Banco de dados: cheio");
    ASSERT_EQ(run->skipped.size(), 1u);
    EXPECT_EQ(run->skipped[0].action_id, "p1");
    EXPECT_EQ(run->skipped[0].message, kJournalRefusedMessage);
    EXPECT_FALSE(run->skipped[0].op_id.has_value());
    EXPECT_FALSE(run->cancelled);
    EXPECT_EQ(rows().size(), 1u);
    // One refused row still leaves the run stored: the trigger blocks operations only, not runs.
    EXPECT_EQ(runs().size(), 1u);
}

// Another program holds the database for the whole execution: the first row
// is refused once its wait has run out, nothing is run, and the execution
// fails with the database's error as its run cannot be stored either.
TEST_F(Execute, UnderALockedDatabaseNothingRunsAfterTheFirstRefusedRow) {
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1), startup_action("s1", "Discord"),
                               close_action("p1", 900, "spotify.exe", 5)});
    {
        OtherConnection other(db.dir() / "ardentwave.db");
        // BEGIN IMMEDIATE takes the write lock and keeps it until the COMMIT below, so every write
        // the store tries meanwhile finds the database busy.
        other.exec("BEGIN IMMEDIATE");
        db.store->limit_waits(std::chrono::steady_clock::now());
        auto run = execute_plan(plan, ctx, Texts{"c1", "s1", "p1"}, cancel);
        // Unlike a refused row, a locked database makes the whole execution fail, with the store's
        // in-use text as the error.
        ASSERT_FALSE(run.has_value());
        EXPECT_EQ(run.error().display(), "Banco de dados: " + std::string(store::kDatabaseInUseText));
        // The lock is released before the reads below, which would otherwise meet the same busy
        // database.
        other.exec("COMMIT");
    }
    // No service was called, and neither a row nor a run was written.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(runs().empty());
}

// Cancel is already set when the task starts. The test expects a normal, uncancelled run with c1
// completed, so a request made before the plan is matched is not honoured.
TEST_F(Execute, CancelRequestedBeforeTheTaskMatchedItsPlanIsDiscarded) {
    PlanSlot slot;
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1)});
    slot.replace(plan);
    cancel.store(true);
    const Texts ids = {"c1"};
    // No list reader is given here; the plan holds no close action that would use protected names.
    auto run = optimize_execute_task(slot, cancel, plan.id, ids, ctx, {});
    ASSERT_TRUE(run.has_value());
    EXPECT_FALSE(run->cancelled);
    EXPECT_EQ(ids_of(run->completed), (Texts{"c1"}));
}

// A cancel raised during the first cleanup is still set after the task returns; the task does not
// clear it on the way out.
TEST_F(Execute, CancelFlagStaysSetAfterTheExecution) {
    PlanSlot slot;
    const auto plan =
        plan_of({clean_action("c1", CleanupCategory::UserTemp, 1), clean_action("c2", CleanupCategory::WerReports, 1)});
    slot.replace(plan);
    on_action = [this] { cancel.store(true); };
    const Texts ids = {"c1", "c2"};
    ASSERT_TRUE(optimize_execute_task(slot, cancel, plan.id, ids, ctx, {}).has_value());
    EXPECT_TRUE(cancel.load());
}

// ---- checks before anything runs ---------------------------------------------------------------------

TEST_F(Execute, AnIdNotInThePlanRefusesTheWholeSelection) {
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1), startup_action("s1", "Discord")});
    // Two ids are foreign. The error names only the first one met in the selection's order.
    const Texts ids = {"c1", "act-from-another-plan", "also-foreign"};
    auto run = execute_plan(plan, ctx, ids, cancel);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(), CoreError::invalid("ação act-from-another-plan não pertence ao plano"));
    EXPECT_EQ(run.error().display(), "Parâmetro inválido: ação act-from-another-plan não pertence ao plano");
    // The selection is checked before anything runs: no call, no row and no run.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(runs().empty());
}

// With no actions, any id is foreign. An empty selection passes and yields empty outcome lists.
TEST_F(Execute, APlanWithoutActionsFailsOnTheFirstIdAndPassesWithNone) {
    const auto plan = plan_of({});
    const Texts one = {"x"};
    auto refused = execute_plan(plan, ctx, one, cancel);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), CoreError::invalid("ação x não pertence ao plano"));

    auto run = execute_plan(plan, ctx, {}, cancel);
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->completed.empty() && run->skipped.empty() && run->failed.empty());
}

// An empty selection still stores a run of kind "optimize", with both titles unselected. No row is
// written and no settle pause is taken.
TEST_F(Execute, NoSelectionStoresARunWithEveryTitleUnselectedAndNoRow) {
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1), close_action("p1", 9, "a.exe", 1)});
    auto run = execute_plan(plan, ctx, {}, cancel);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->not_selected.size(), 2u);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(m.clock->sleeps.empty());
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].kind, "optimize");
}

// label names the test instance. age_ms is subtracted from the wall clock to set created_at.
// accepted says whether the execution should pass.
struct AgeCase {
    const char* label;
    std::int64_t age_ms;
    bool accepted;
};
// Lets gtest print a case by its label instead of dumping the struct's bytes.
void PrintTo(const AgeCase& c, std::ostream* os) { *os << c.label; }

class PlanAge : public Execute, public ::testing::WithParamInterface<AgeCase> {};

// Ages of 0 and exactly 900000 ms pass, and 900001 ms is refused. A negative age, where the plan
// was created after the current wall time as when the clock is set back, also passes.
TEST_P(PlanAge, OlderThanFifteenMinutesIsRefused) {
    auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1)});
    plan.created_at = m.clock->wall - GetParam().age_ms;
    const Texts ids = {"c1"};
    auto run = execute_plan(plan, ctx, ids, cancel);
    if (GetParam().accepted) {
        ASSERT_TRUE(run.has_value()) << run.error().display();
        EXPECT_EQ(calls.size(), 1u);
    } else {
        ASSERT_FALSE(run.has_value());
        EXPECT_EQ(run.error(), CoreError::invalid("plano expirado; analise novamente"));
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(rows().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Boundary, PlanAge,
                         ::testing::Values(AgeCase{"fresh", 0, true}, AgeCase{"exactly_900000_ms", 900000, true},
                                           AgeCase{"900001_ms", 900001, false}, AgeCase{"an_hour", 3600000, false},
                                           AgeCase{"clock_set_back", -60000, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The plan is an hour old and its only selected id is foreign. The error names the id, not the
// expiry, so the selection is checked first.
TEST_F(Execute, SelectionIsCheckedBeforeAge) {
    auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1)});
    plan.created_at -= 3600000;
    const Texts ids = {"zz"};
    auto run = execute_plan(plan, ctx, ids, cancel);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error().text(), "ação zz não pertence ao plano");
}

// ---- the slot ---------------------------------------------------------------------------------------

TEST_F(Execute, ASecondExecuteOfTheSamePlanIsRefused) {
    // After a matched execution the slot is empty. Calling again with the same plan id finds no
    // plan, and the service count stays at one.
    PlanSlot slot;
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1)});
    slot.replace(plan);
    const Texts ids = {"c1"};
    ASSERT_TRUE(optimize_execute_task(slot, cancel, plan.id, ids, ctx, {}).has_value());
    EXPECT_FALSE(slot.plan_id().has_value());

    auto again = optimize_execute_task(slot, cancel, plan.id, ids, ctx, {});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), CoreError::invalid("plano não encontrado; analise novamente"));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Execute, AnotherPlanIdLeavesTheSlotAsItWas) {
    PlanSlot slot;
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1)});
    slot.replace(plan);
    cancel.store(true);
    // An id that matches no stored plan is refused, and the stored plan stays in place for a
    // later, matching call.
    auto refused = optimize_execute_task(slot, cancel, "plan-0-0", Texts{"c1"}, ctx, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "plano não encontrado; analise novamente");
    EXPECT_EQ(slot.plan_id(), plan.id);
    EXPECT_TRUE(cancel.load());  // not cleared by a call that did not match
}

// label names the instance. age_ms is how far slot.age moves the stored plan. ids is the
// selection. error is the expected error text; an empty one means success is expected.
struct ConsumedCase {
    const char* label;
    std::int64_t age_ms;
    Texts ids;
    const char* error;  // empty: succeeds
};
void PrintTo(const ConsumedCase& c, std::ostream* os) { *os << c.label; }

class PlanConsumed : public Execute, public ::testing::WithParamInterface<ConsumedCase> {};

TEST_P(PlanConsumed, AMatchedPlanIsEmptiedWhateverTheOutcome) {
    PlanSlot slot;
    auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1)});
    slot.replace(plan);
    // slot.age must report success before the task runs, or the case would test nothing.
    ASSERT_TRUE(slot.age(GetParam().age_ms));
    auto run = optimize_execute_task(slot, cancel, plan.id, GetParam().ids, ctx, {});
    // Whether the task succeeds, meets a foreign action or finds the plan expired, once the plan
    // id matched the slot is left without a plan.
    if (std::string_view(GetParam().error).empty()) {
        EXPECT_TRUE(run.has_value());
    } else {
        ASSERT_FALSE(run.has_value());
        EXPECT_EQ(run.error().text(), GetParam().error);
    }
    EXPECT_FALSE(slot.plan_id().has_value());
}

// The limit works the same through the slot: an age of 900000 ms still executes and 900001 ms
// expires. A foreign action also consumes the plan.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PlanConsumed,
    ::testing::Values(ConsumedCase{"executed", 0, {"c1"}, ""},
                      ConsumedCase{"foreign_action", 0, {"c9"}, "ação c9 não pertence ao plano"},
                      ConsumedCase{"expired_by_the_test_hook", 900001, {"c1"}, "plano expirado; analise novamente"},
                      ConsumedCase{"aged_to_the_limit", 900000, {"c1"}, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Execute, ClosesUseTheProtectedListReadForThisExecution) {
    PlanSlot slot;
    const auto plan = plan_of({close_action("p1", 77, "game.exe", 1)});
    slot.replace(plan);
    process::Lists lists;
    lists.protected_names = {"game.exe", "obs64.exe"};
    // The list reader's protected names reach close_gracefully unchanged for this call.
    auto run = optimize_execute_task(slot, cancel, plan.id, Texts{"p1"}, ctx, [&] { return lists; });
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(seen_protected, lists.protected_names);
}

// ---- outcomes by kind ------------------------------------------------------------------------------------

struct CloseCase {
    // outcome is what the scripted close returns for pid 900. status and row_message are expected
    // on the journal row. list names the run list that must hold the outcome. outcome_message is
    // the run's text. after is the row's after state in compact JSON.
    const char* label;
    Result<CloseOutcome> outcome;
    OperationStatus status;
    const char* list;  // completed, skipped, failed
    const char* row_message;
    const char* outcome_message;
    const char* after;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.label; }

class CloseOutcomes : public Execute, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseOutcomes, AreJournalledAndReportedByKind) {
    const CloseCase& c = GetParam();
    // Keyed by pid 900, the pid of the close action built below.
    close_results.emplace(900, c.outcome);
    const auto plan = plan_of({close_action("p1", 900, "spotify.exe", 123456)});
    auto run = execute_plan(plan, ctx, Texts{"p1"}, cancel);
    ASSERT_TRUE(run.has_value());

    // Chooses the run list named by the case. The check after it makes sure no other list has an
    // entry.
    const std::vector<ActionOutcome>& list = std::string_view(c.list) == "completed" ? run->completed
                                             : std::string_view(c.list) == "skipped" ? run->skipped
                                                                                     : run->failed;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(run->completed.size() + run->skipped.size() + run->failed.size(), 1u);
    EXPECT_EQ(list[0].message, c.outcome_message);
    ASSERT_TRUE(list[0].op_id.has_value());
    EXPECT_FALSE(run->cancelled);

    const OperationRecord r = row(*list[0].op_id);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.row_message);
    EXPECT_EQ(to_compact(r.after), c.after);
    EXPECT_EQ(r.category, "process");
    EXPECT_EQ(r.batch_id, plan.id);
    EXPECT_EQ(r.description, "Fechar spotify.exe");
    EXPECT_EQ(r.risk, store::Risk::Medium);
    EXPECT_FALSE(r.reversible);
    EXPECT_FALSE(r.requires_admin);
    // The before state records memory, name and pid; the expected compact JSON lists its keys
    // alphabetically.
    EXPECT_EQ(to_compact(r.before), R"({"mem":123456,"name":"spotify.exe","pid":900})");

    // Only a successful close adds the name to processes_closed and triggers the one settle pause.
    const bool closed = c.status == OperationStatus::Succeeded;
    EXPECT_EQ(run->processes_closed, closed ? Texts{"spotify.exe"} : Texts{});
    if (closed) {
        // The memory of a closed process is given time to show up as available.
        EXPECT_EQ(m.clock->sleeps, (std::vector<std::int64_t>{kSettleAfterCloseMs}));
        // The pause moves the hand clock, so the span from start to the after snapshot covers at
        // least kSettleAfterCloseMs.
        EXPECT_GE(run->after.t - run->started_at, kSettleAfterCloseMs);
    } else {
        EXPECT_TRUE(m.clock->sleeps.empty());
    }
}

// A close becomes Succeeded with after {"closed":true}, its run message adding a final period.
// Still running and no window are Skipped with {"closed":false}. An error becomes Failed, with a
// null after state and the error's display text as both messages.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CloseOutcomes,
    ::testing::Values(
        CloseCase{"closed", CloseOutcome::closed("spotify.exe", true, 1), OperationStatus::Succeeded, "completed",
                  "Fechado graciosamente", "Fechado graciosamente.", R"({"closed":true})"},
        CloseCase{"still_running", CloseOutcome::still_running("spotify.exe", 1), OperationStatus::Skipped, "skipped",
                  "Não fechou em 5 s (pode estar pedindo para salvar). Nada foi forçado.",
                  "Não fechou em 5 s (pode estar pedindo para salvar). Nada foi forçado.", R"({"closed":false})"},
        CloseCase{"no_window", CloseOutcome::no_window("spotify.exe"), OperationStatus::Skipped, "skipped",
                  "Sem janela para fechamento gracioso. Para forçar, use a tela Processos.",
                  "Sem janela para fechamento gracioso. Para forçar, use a tela Processos.", R"({"closed":false})"},
        CloseCase{"already_ended", fail(CoreError::not_found("processo 900 já encerrado")), OperationStatus::Failed,
                  "failed", "Não encontrado: processo 900 já encerrado", "Não encontrado: processo 900 já encerrado",
                  "null"},
        CloseCase{"protected_meanwhile", fail(CoreError::denied("spotify.exe está na sua lista de proteção")),
                  OperationStatus::Failed, "failed", "Operação bloqueada: spotify.exe está na sua lista de proteção",
                  "Operação bloqueada: spotify.exe está na sua lista de proteção", "null"}),
    [](const auto& info) { return std::string(info.param.label); });

// The startup action is built with the admin flag set. The row keeps that flag, is reversible and
// low risk, and stores the backup's id and value as its before state.
TEST_F(Execute, ADisabledStartupEntryKeepsItsBackupAsTheStateBefore) {
    const auto plan = plan_of({startup_action("s1", "Discord", true)});
    auto run = execute_plan(plan, ctx, Texts{"s1"}, cancel);
    ASSERT_TRUE(run.has_value());
    ASSERT_EQ(run->completed.size(), 1u);
    EXPECT_EQ(run->completed[0].message, "Não iniciará mais com o Windows. Reversível.");
    EXPECT_EQ(run->startup_disabled, Texts{"Discord"});

    const OperationRecord r = row(*run->completed[0].op_id);
    EXPECT_EQ(r.status, OperationStatus::Succeeded);
    EXPECT_EQ(r.category, "startup");
    EXPECT_TRUE(r.reversible);
    EXPECT_TRUE(r.requires_admin);
    EXPECT_EQ(r.risk, store::Risk::Low);
    EXPECT_EQ(r.message, "Desativado na inicialização");
    EXPECT_EQ(to_compact(r.before), R"({"id":"user_run|Discord","value":[2,0,0,0]})");
    EXPECT_EQ(to_compact(r.after), R"({"enabled":false})");
}

TEST_F(Execute, AStartupEntryThatIsGoneFailsWithItsStateBeforeAsPlanned) {
    // The entry's id is listed with a not-found error, so its disable call fails.
    startup_errors.emplace("user_run|Gone", CoreError::not_found("entrada de inicialização 'user_run|Gone'"));
    const auto plan = plan_of({startup_action("s1", "Gone"), clean_action("c1", CleanupCategory::UserTemp, 1)});
    auto run = execute_plan(plan, ctx, Texts{"s1", "c1"}, cancel);
    ASSERT_TRUE(run.has_value());
    // One failure does not stop the others.
    EXPECT_EQ(ids_of(run->completed), Texts{"c1"});
    ASSERT_EQ(run->failed.size(), 1u);
    EXPECT_EQ(run->failed[0].message, "Não encontrado: entrada de inicialização 'user_run|Gone'");
    EXPECT_TRUE(run->startup_disabled.empty());

    const OperationRecord r = row(*run->failed[0].op_id);
    EXPECT_EQ(r.status, OperationStatus::Failed);
    EXPECT_EQ(r.message, "Não encontrado: entrada de inicialização 'user_run|Gone'");
    // Without a backup the before state holds only the entry id, and the after state stays null.
    EXPECT_EQ(to_compact(r.before), R"({"id":"user_run|Gone"})");
    EXPECT_TRUE(r.after.is_null());
}

TEST_F(Execute, CleanupsAddUpTheirFreedBytesAndJournalTheirReports) {
    // The Windows Temp cleanup fails with an admin error. The other two succeed at 1572864 bytes
    // each, so freed_bytes is 3145728.
    clean_errors.emplace(CleanupCategory::WindowsTemp, CoreError::requires_admin("limpeza de C:\\Windows\\Temp"));
    PlanAction unknown_size = clean_action("c3", CleanupCategory::WerReports, 0);
    // An unknown estimate is recorded as "estimated_bytes":null in that action's row.
    unknown_size.estimated_bytes = std::nullopt;
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 4096),
                               clean_action("c2", CleanupCategory::WindowsTemp, 1), unknown_size});
    auto run = execute_plan(plan, ctx, Texts{"c1", "c2", "c3"}, cancel);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->freed_bytes, 2u * 1536 * 1024);
    ASSERT_EQ(run->completed.size(), 2u);
    // The scripted report's 1572864 bytes, 12 files, 2 in use and 1 denied appear in the run's
    // message, with a decimal comma. The same text becomes the row's message.
    EXPECT_EQ(run->completed[0].message, "1,5 MB removidos (12 arquivos); 2 em uso e 1 sem permissão foram mantidos.");
    ASSERT_EQ(run->failed.size(), 1u);
    EXPECT_EQ(run->failed[0].message, "Requer privilégio de administrador: limpeza de C:\\Windows\\Temp");

    const OperationRecord ok = row(*run->completed[0].op_id);
    EXPECT_EQ(ok.category, "cleanup");
    EXPECT_EQ(ok.status, OperationStatus::Succeeded);
    EXPECT_FALSE(ok.reversible);
    EXPECT_EQ(ok.message, run->completed[0].message);
    EXPECT_EQ(to_compact(ok.before), R"({"estimated_bytes":4096})");
    EXPECT_EQ(
        to_compact(ok.after),
        R"({"category":"user_temp","deleted_files":12,"duration_ms":40,"errors":[],"freed_bytes":1572864,"removed_dirs":3,"skipped_denied":1,"skipped_in_use":2})");
    EXPECT_EQ(to_compact(row(*run->completed[1].op_id).before), R"({"estimated_bytes":null})");
    EXPECT_EQ(row(*run->failed[0].op_id).status, OperationStatus::Failed);
}

// A clean action cut short, by the quit between two files or by the entry
// limit: its row is finished with its counts and says so, never left as a
// bare planned row, and the run answers with the same text. After the quit
// nothing more is begun.
struct CutCase {
    // quit chooses between the quit and the entry limit. message is the text expected on both the
    // row and the outcome.
    const char* name;
    bool quit;
    const char* message;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CleanCut : public Execute, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CleanCut, FinishesItsRowWithItsCountsAndAnswersSo) {
    const auto& c = GetParam();
    // ctx.stop points at a local flag, which the scripted cleanup raises to stand for the program
    // quitting.
    StopFlag quitting{false};
    ctx.stop = &quitting;
    // For the quit, the flag is raised and the report marked stopped. For the limit, the report
    // records kEntryLimit.
    clean_cut = [&](cleanup::CleanupReport& r) {
        if (c.quit) {
            quitting = true;
            r.stopped = true;
        } else {
            r.cut_at_limit = cleanup::kEntryLimit;
        }
    };
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1),
                               clean_action("c2", CleanupCategory::OwnLogs, 1), startup_action("s1", "Discord")});
    auto run = execute_plan(plan, ctx, Texts{"c1", "c2", "s1"}, cancel);
    ASSERT_TRUE(run.has_value());
    // After the quit only c1 ran, so one report's bytes count. At the limit both cleanups ran, so
    // two reports count.
    EXPECT_EQ(run->freed_bytes, (c.quit ? 1u : 2u) * 1536 * 1024) << "what was freed counts";

    // An action cut by the quit is listed as skipped; one cut at the limit is listed as completed.
    // In both cases it keeps its op id.
    const std::vector<ActionOutcome>& cut_list = c.quit ? run->skipped : run->completed;
    ASSERT_FALSE(cut_list.empty());
    EXPECT_EQ(cut_list[0].action_id, "c1");
    EXPECT_EQ(cut_list[0].message, c.message);
    ASSERT_TRUE(cut_list[0].op_id);
    const OperationRecord cut = row(*cut_list[0].op_id);
    // Finished as the journal's interrupted state, with what it did.
    EXPECT_EQ(cut.status, OperationStatus::Planned);
    EXPECT_EQ(cut.message, c.message);
    EXPECT_EQ(cut.after["deleted_files"], 12);
    // The cut message is also the single entry of the row's error list.
    EXPECT_EQ(cut.after["errors"], aw::json::array({c.message}));
    EXPECT_GE(cut.duration_ms, 0);
    // After the quit, c1 and the two actions that never began are all skipped. Only c1 has a row,
    // and the run counts as cancelled.
    if (c.quit) {
        EXPECT_EQ(calls, (Texts{"clean:user_temp"})) << "nothing begun after the quit";
        EXPECT_TRUE(run->cancelled);
        EXPECT_EQ(ids_of(run->skipped), (Texts{"c1", "c2", "s1"}));
        EXPECT_EQ(rows().size(), 1u);
    } else {
        EXPECT_EQ(calls, (Texts{"clean:user_temp", "clean:own_logs", "startup:user_run|Discord"}));
        EXPECT_FALSE(run->cancelled);
    }
    EXPECT_EQ(runs().size(), 1u) << "the run is stored and answered";
}

// Both cases report 12 files and 1,5 MB. They differ only in the reason given at the start of the
// message.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanCut,
    ::testing::Values(CutCase{"AtTheQuit", true,
                              "Interrompida: o Ardentwave foi encerrado durante esta limpeza. 12 arquivo(s) "
                              "removido(s) (1,5 MB liberados); os demais ficaram onde estavam."},
                      CutCase{"AtTheEntryLimit", false,
                              "Interrompida: a limpeza parou no limite de 500.000 itens examinados por pasta. 12 "
                              "arquivo(s) removido(s) (1,5 MB liberados); os demais ficaram onde estavam."}),
    [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.name); });

// ---- the run ---------------------------------------------------------------------------------------------

TEST_F(Execute, TheRunComparesTheAfterSnapshotWithThePlansOwnBefore) {
    auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1)});
    const std::int64_t planned_at = m.clock->wall;
    // 30 s pass between planning and executing, so started_at reflects the execution while before
    // stays the plan's.
    m.clock->advance(30000);
    auto run = execute_plan(plan, ctx, Texts{"c1"}, cancel);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->id, plan.id);
    EXPECT_EQ(run->before, plan.before);  // not measured again
    EXPECT_EQ(run->started_at, planned_at + 30000);
    EXPECT_EQ(run->after.ram_avail, 7 * kGiB);
    // 7 GiB after minus the plan's 5 GiB before gives +2 GiB.
    EXPECT_EQ(run->ram_avail_delta, static_cast<std::int64_t>(2 * kGiB));
    EXPECT_EQ(run->finished_at, m.clock->wall);

    // Raising the plan's before to 9 GiB turns the delta negative. An empty selection is enough,
    // since the delta comes only from the two snapshots.
    plan.before.ram_avail = 9 * kGiB;
    auto lower = execute_plan(plan, ctx, {}, cancel);
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->ram_avail_delta, -static_cast<std::int64_t>(2 * kGiB));
}

TEST_F(Execute, TheStoredReportIsTheReturnedRun) {
    const auto plan = plan_of({clean_action("c1", CleanupCategory::UserTemp, 1), close_action("p1", 5, "a.exe", 1)});
    auto run = execute_plan(plan, ctx, Texts{"c1", "p1"}, cancel);
    ASSERT_TRUE(run.has_value());
    const auto stored = runs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, plan.id);
    EXPECT_EQ(stored[0].kind, "optimize");
    // The report stored with the run equals the JSON of the returned run, field for field.
    EXPECT_EQ(to_compact(stored[0].report), to_compact(optimization_run_json(*run)));
}

// The expected string fixes the field order of optimization_run_json, ending with "unrecorded",
// which is null here.
TEST(OptimizationRunJson, FieldsInTheirDeclaredOrder) {
    OptimizationRun run;
    run.id = "plan-1-2";
    run.started_at = 10;
    run.finished_at = 20;
    run.before.t = 1;
    run.after.t = 2;
    run.freed_bytes = 1024;
    run.ram_avail_delta = -5;
    run.processes_closed = {"a.exe"};
    run.startup_disabled = {"Discord"};
    // An outcome is built from action id, title, message and op id, in that order.
    run.completed = {{"act-1", "Fechar a.exe", "Fechado graciosamente.", "op-1"}};
    run.skipped = {{"act-2", "Limpar: X", "Cancelado pelo usuário", std::nullopt}};
    run.not_selected = {"Não iniciar Y com o Windows"};
    run.cancelled = true;
    // Before and after serialise an unset snapshot the same way; only t differs, and the CPU
    // average of an unset snapshot is null.
    const std::string empty_snapshot =
        R"("ram_total":0,"ram_avail":0,"cpu_avg_10s":null,"disks":[],"top":[],"process_count":0,"startup_enabled":0})";
    EXPECT_EQ(
        to_compact(optimization_run_json(run)),
        std::string(R"({"id":"plan-1-2","started_at":10,"finished_at":20,"before":{"t":1,)") + empty_snapshot +
            R"(,"after":{"t":2,)" + empty_snapshot +
            R"j(,"freed_bytes":1024,"ram_avail_delta":-5,"processes_closed":["a.exe"],"startup_disabled":["Discord"],"completed":[{"action_id":"act-1","title":"Fechar a.exe","message":"Fechado graciosamente.","op_id":"op-1"}],"skipped":[{"action_id":"act-2","title":"Limpar: X","message":"Cancelado pelo usuário","op_id":null}],"failed":[],"not_selected":["Não iniciar Y com o Windows"],"cancelled":true,"unrecorded":null})j");
}

}  // namespace
}  // namespace aw::optimize
