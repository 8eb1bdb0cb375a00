// The optimisation commands over the loopback transport, on the simulated
// default machine: a plan, the execution of its preselected actions with the
// journal rows and the run it leaves, cancel, the busy lock and expiry.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "aw/common/util.hpp"
#include "aw/monitor/monitor_loop.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/sim/machine.hpp"
#include "commands/plan_commands.hpp"
#include "lib/runtime.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"
#include "lib/transport.hpp"
#include "support/sim_transport_fixture.hpp"

namespace aw::app {
namespace {

using testing_support::Reply;

// Fixture over the simulated default machine: post sends a command over the loopback transport and
// returns a Reply with its status, its parsed body and its raw text, while state_ exposes the
// shared store, cancel flag, last plan and monitor.
class PlanCommands : public testing_support::SimTransportTest {
protected:
    PlanCommands() : SimTransportTest("aw-plan-commands") {}
};

TEST_F(PlanCommands, ExecutingEveryPreselectedActionLeavesMatchingJournalRowsAndRun) {
    // An empty object asks for a fresh plan, whose body carries its id and its actions, each with
    // a preselected flag.
    const Reply plan = post("optimize_plan", aw::json::object());
    ASSERT_EQ(plan.status, 200u) << plan.body.dump();
    const std::string plan_id = plan.body["id"];
    std::vector<std::string> selected;
    for (const auto& a : plan.body["actions"])
        if (a["preselected"].get<bool>()) selected.push_back(a["id"]);
    ASSERT_FALSE(selected.empty());

    // Only the preselected ids are passed, so the reply must account for exactly those and list
    // every other action of the plan as not selected.
    const Reply run = post("optimize_execute", {{"planId", plan_id}, {"actionIds", selected}});
    ASSERT_EQ(run.status, 200u) << run.body.dump();
    EXPECT_EQ(run.body["id"], plan_id);
    const std::size_t completed = run.body["completed"].size();
    const std::size_t skipped = run.body["skipped"].size();
    const std::size_t failed = run.body["failed"].size();
    // Every selected action ends up in exactly one of the completed, skipped or failed lists.
    EXPECT_EQ(completed + skipped + failed, selected.size());
    EXPECT_EQ(run.body["cancelled"], false);
    EXPECT_EQ(run.body["not_selected"].size(), plan.body["actions"].size() - selected.size());

    auto ops = state_->store->list_operations(1000);
    ASSERT_TRUE(ops.has_value());
    // Journal rows are tied to this execution by a batch_id equal to the plan id, and rows of any
    // other batch are ignored.
    std::size_t rows = 0, ok = 0, skip = 0, bad = 0;
    for (const auto& op : *ops) {
        if (op.batch_id != plan_id) continue;
        ++rows;
        // Each comparison adds 1 or 0, so each counter tallies one status.
        ok += op.status == store::OperationStatus::Succeeded;
        skip += op.status == store::OperationStatus::Skipped;
        bad += op.status == store::OperationStatus::Failed;
    }
    // One journal row per selected action, and none for the actions left out.
    EXPECT_EQ(rows, selected.size());
    EXPECT_EQ(ok, completed);
    EXPECT_EQ(skip, skipped);
    EXPECT_EQ(bad, failed);

    auto runs = state_->store->list_runs(10);
    ASSERT_TRUE(runs.has_value());
    // The run list must hold this execution alone, recorded with the optimize kind under the
    // plan's id.
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ((*runs)[0].kind, "optimize");
    EXPECT_EQ((*runs)[0].id, plan_id);
    // The stored report, written compactly, matches the reply text character for character.
    EXPECT_EQ(aw::to_compact((*runs)[0].report), run.text);

    // A plan runs once.
    const Reply again = post("optimize_execute", {{"planId", plan_id}, {"actionIds", selected}});
    // Executing consumes the plan, so the same request now finds no plan.
    EXPECT_EQ(again.status, 400u);
    EXPECT_EQ(again.body, "Parâmetro inválido: plano não encontrado; analise novamente");
}

TEST_F(PlanCommands, ArgumentsAreReadByTheirCamelCaseKeys) {
    // With only planId given, the error names actionIds as the missing key.
    const Reply missing = post("optimize_execute", {{"planId", "plan-1-1"}});
    EXPECT_EQ(missing.status, 400u);
    EXPECT_EQ(missing.body, "command optimize_execute missing required key actionIds");
    // A snake_case plan_id is not read as planId, so planId is reported missing.
    const Reply snake = post("optimize_execute", {{"plan_id", "plan-1-1"}, {"actionIds", aw::json::array()}});
    EXPECT_EQ(snake.body, "command optimize_execute missing required key planId");
}

TEST_F(PlanCommands, CancelAnswersNullAndSetsTheFlag) {
    // Cancel needs no running optimisation: it answers JSON null and only sets the shared cancel
    // flag.
    const Reply r = post("optimize_cancel", aw::json::object());
    EXPECT_EQ(r.status, 200u);
    EXPECT_TRUE(r.body.is_null());
    EXPECT_TRUE(state_->cancel.load());
}

TEST_F(PlanCommands, ExecuteWhileBusyChangesNothing) {
    const Reply plan = post("optimize_plan", aw::json::object());
    ASSERT_EQ(plan.status, 200u);
    // Holding the optimisation guard here makes the command see another optimisation in progress;
    // a value means the guard was free to take.
    auto guard = optimization_guard(*state_);
    ASSERT_TRUE(guard.has_value());
    const Reply r = post("optimize_execute", {{"planId", plan.body["id"]}, {"actionIds", aw::json::array()}});
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, "Ocupado: outra otimização está em andamento");
    // The busy refusal leaves the stored plan untouched, unlike the expiry case below.
    EXPECT_EQ(state_->last_plan.lock()->value().id, plan.body["id"].get<std::string>());
}

TEST_F(PlanCommands, APlanAgedPastFifteenMinutesIsRefusedAndConsumed) {
    const Reply plan = post("optimize_plan", aw::json::object());
    ASSERT_EQ(plan.status, 200u);
    // What the test configuration's age_plan hook does.
    (*state_->last_plan.lock())->created_at -= 900001;
    const Reply r = post("optimize_execute", {{"planId", plan.body["id"]}, {"actionIds", aw::json::array()}});
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, "Parâmetro inválido: plano expirado; analise novamente");
    // The expired plan is cleared as well as refused.
    EXPECT_FALSE(state_->last_plan.lock()->has_value());
}

TEST_F(PlanCommands, DiagnosticsRaiseTheDetailsDeadlineAndAnswerFindings) {
    // Zeroing the deadline makes any raise visible.
    state_->monitor->process_deadline_ms = 0;
    const std::int64_t before = state_->monitor->clock().wall_ms();
    const Reply r = post("diagnostics", aw::json::object());
    ASSERT_EQ(r.status, 200u);
    EXPECT_TRUE(r.body.is_array());
    // The deadline must be at least the wall time read before the call plus
    // kDiagnosticsDeadlineMs.
    EXPECT_GE(state_->monitor->process_deadline_ms.load(), before + kDiagnosticsDeadlineMs);
}

TEST_F(PlanCommands, ABrokenLastPlanLockFailsThePlannerAndHidesAnyPlan) {
    ASSERT_EQ(post("optimize_plan", aw::json::object()).status, 200u);
    const std::string id = state_->last_plan.lock()->value().id;
    try {
        // Leaving the lock's scope by an exception while a holder is alive marks the lock broken.
        auto held = state_->last_plan.lock();
        throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(state_->last_plan.broken());

    // With the lock broken, planning fails with a message that names the broken lock.
    const Reply plan = post("optimize_plan", aw::json::object());
    EXPECT_EQ(plan.status, 400u);
    EXPECT_NE(plan.body.get<std::string>().find("trava do último plano quebrada"), std::string::npos);
    const Reply run = post("optimize_execute", {{"planId", id}, {"actionIds", aw::json::array()}});
    // Execution can no longer see the earlier plan and answers as if it had never been made.
    EXPECT_EQ(run.body, "Parâmetro inválido: plano não encontrado; analise novamente");
}

}  // namespace
}  // namespace aw::app
