// The one-click optimisation over the simulated default machine: a plan from
// its processes, files and startup entries, and the execution of every
// preselected action with real cleanups and graceful closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "aw/common/util.hpp"
#include "aw/monitor/monitor_loop.hpp"
#include "aw/optimize/execute.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/fake_platform.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::optimize {
namespace {

// Each test gets a freshly seeded simulated machine in its own temp folder, a monitor whose
// process list is already built, an open snapshot store and services that log under logs.
class SimPlan : public ::testing::Test {
protected:
    void SetUp() override {
        // Seeding must succeed before the platform is created over that directory; an ASSERT
        // failure in SetUp stops the test before its body runs.
        ASSERT_TRUE(win::sim::seed_default_machine(root_ / "machine"));
        platform_ = win::make_platform({root_ / "machine"});
        // The logs directory has to exist before the services are pointed at it.
        std::filesystem::create_directories(root_ / "logs");

        clock_->wall = aw::now_ms();
        monitor_ = monitor::create_monitor(platform_, clock_);
        // The loop keeps the address of cache_, so cache_ must outlive loop_; it does, because
        // cache_ is declared earlier and members are destroyed in reverse order.
        loop_ = monitor::open_monitor_loop(monitor_, platform_, nullptr, &cache_);
        ASSERT_NE(loop_, nullptr);
        monitor::raise_process_deadline(*monitor_, 60000);
        // The process list is built on every second tick.
        ASSERT_TRUE(monitor::monitor_step(*loop_));
        ASSERT_TRUE(monitor::monitor_step(*loop_));

        auto opened = store::open_store(root_ / "ardentwave.db");
        ASSERT_TRUE(opened.has_value());
        store_ = *opened;
        services_ = platform_services(platform_, root_ / "logs");
    }
    void TearDown() override {
        // Drops the fixture's store reference explicitly; folder_ is declared first, so it is
        // destroyed after every other member.
        store_.reset();
    }

    test_support::TempFolder folder_{"aw-plan-machine"};
    // Initialised from folder_, so folder_ must stay declared above root_.
    std::filesystem::path root_ = folder_.path();
    win::Platform platform_;
    std::shared_ptr<test_support::ManualClock> clock_ = std::make_shared<test_support::ManualClock>();
    process::ClassificationCache cache_;
    std::shared_ptr<monitor::MonitorShared> monitor_;
    std::unique_ptr<monitor::MonitorLoop> loop_;
    std::shared_ptr<store::SnapshotStore> store_;
    OptimizeServices services_;
};

TEST_F(SimPlan, ExecutingEveryPreselectedActionLeavesMatchingRowsAndRun) {
    process::Lists lists;
    // Only this name is listed, yet the run is expected to report "Spotify.exe", so the name match
    // does not depend on letter case.
    lists.optimize_names = {"spotify.exe"};
    PlanSlot slot;
    // The plan id is parked in slot; a successful execution empties it.
    const OptimizationPlan plan = plan_optimization(*monitor_, lists, services_, slot);

    EXPECT_GT(plan.before.process_count, 40u);
    EXPECT_FALSE(plan.before.disks.empty());
    std::vector<std::string> selected;
    std::size_t cleans = 0, closes = 0;
    // Only preselected actions are run, and startup-disable actions must never be among them.
    for (const auto& a : plan.actions) {
        if (!a.preselected) continue;
        selected.push_back(a.id);
        if (std::holds_alternative<CleanKind>(a.kind)) ++cleans;
        if (std::holds_alternative<CloseProcessKind>(a.kind)) ++closes;
        EXPECT_FALSE(std::holds_alternative<DisableStartupKind>(a.kind)) << a.title;
    }
    ASSERT_GE(cleans, 1u);
    ASSERT_GE(closes, 1u);  // Spotify's processes

    CancelFlag cancel;
    ExecuteContext ctx;
    ctx.monitor = monitor_;
    ctx.store = store_;
    ctx.services = services_;
    // The lists provider hands the executor a copy of the same lists used to build the plan.
    auto run = optimize_execute_task(slot, cancel, plan.id, selected, ctx, [&] { return lists; });
    ASSERT_TRUE(run.has_value()) << run.error().display();
    EXPECT_FALSE(slot.plan_id().has_value());

    // Each selected id must land in exactly one outcome bucket.
    EXPECT_EQ(run->completed.size() + run->skipped.size() + run->failed.size(), selected.size());
    EXPECT_FALSE(run->cancelled);
    EXPECT_EQ(run->processes_closed, std::vector<std::string>{"Spotify.exe"});

    // One journal row per executed action, under the plan's id.
    auto ops = store_->list_operations(1000);
    ASSERT_TRUE(ops.has_value());
    std::size_t batch_rows = 0, succeeded = 0, skipped = 0, failed = 0;
    std::uint64_t journalled_freed = 0;
    // Only rows journalled under this plan's id are counted; each bool adds 0 or 1 to its tally.
    for (const auto& op : *ops) {
        if (op.batch_id != plan.id) continue;
        ++batch_rows;
        succeeded += op.status == store::OperationStatus::Succeeded;
        skipped += op.status == store::OperationStatus::Skipped;
        failed += op.status == store::OperationStatus::Failed;
        // Freed bytes come only from cleanup rows whose after-state is an object, and their sum
        // must equal the run's total.
        if (op.category == "cleanup" && op.after.is_object())
            journalled_freed += op.after["freed_bytes"].get<std::uint64_t>();
    }
    EXPECT_EQ(batch_rows, selected.size());
    EXPECT_EQ(succeeded, run->completed.size());
    EXPECT_EQ(skipped, run->skipped.size());
    EXPECT_EQ(failed, run->failed.size());
    EXPECT_EQ(journalled_freed, run->freed_bytes);
    EXPECT_GT(run->freed_bytes, 0u);

    auto runs = store_->list_runs(10);
    ASSERT_TRUE(runs.has_value());
    // Exactly one run record is expected, and its report mirrors the in-memory result field by
    // field.
    ASSERT_EQ(runs->size(), 1u);
    const auto& report = (*runs)[0].report;
    EXPECT_EQ((*runs)[0].kind, "optimize");
    EXPECT_EQ((*runs)[0].id, plan.id);
    EXPECT_EQ(report["completed"].size(), run->completed.size());
    EXPECT_EQ(report["skipped"].size(), run->skipped.size());
    EXPECT_EQ(report["failed"].size(), run->failed.size());
    EXPECT_EQ(report["freed_bytes"].get<std::uint64_t>(), run->freed_bytes);

    // The same plan cannot run twice.
    auto again = optimize_execute_task(slot, cancel, plan.id, selected, ctx, [&] { return lists; });
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().display(), "Parâmetro inválido: plano não encontrado; analise novamente");
}

TEST_F(SimPlan, DiagnosticsRunOverTheMachine) {
    // Runs with an empty second argument over the two monitor samples taken in SetUp.
    const auto findings = run_diagnostics(*monitor_, {}, services_);
    // Two samples: no group-A finding; whatever else fires is well formed.
    for (const auto& f : findings) {
        EXPECT_NE(f.rule, "cpu_sustained");
        // Every finding's reason must start with this prefix, whichever rule produced it.
        EXPECT_TRUE(f.reason.starts_with("Regra: ")) << f.rule;
    }
    // The JSON form stays an array even when no rule fires.
    EXPECT_TRUE(finding_list_json(findings).is_array());
}

}  // namespace
}  // namespace aw::optimize
