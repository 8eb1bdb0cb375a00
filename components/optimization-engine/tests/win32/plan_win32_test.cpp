// The one-click optimisation on Windows (run under Wine in CI): a plan over
// the real machine, and an execution that closes the project's small
// windowed program through the real window messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "aw/common/util.hpp"
#include "aw/monitor/monitor_loop.hpp"
#include "aw/optimize/execute.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/eventually.hpp"
#include "aw/test_support/fake_platform.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/test_support/test_windows.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/processes.hpp"
#include "aw/win/shell.hpp"

namespace aw::optimize {
namespace {

// A wait for a test program's start or end: the bound only ends one that fails.
constexpr auto kWaitMs = static_cast<std::uint32_t>(aw::test_support::kProcessWaitBound.count());

// Fixture: a monitor over the real platform, driven by a manual clock set to wall time, and a loop
// that uses the fixture's own classification cache. It also has a store and services in a
// temporary folder, plus the test window program for closes.
class Win32Plan : public ::testing::Test {
protected:
    void SetUp() override {
        // The logs folder must exist before it is handed to `platform_services`.
        std::filesystem::create_directories(dir_ / "logs");
        clock_->wall = aw::now_ms();
        monitor_ = monitor::create_monitor(platform_, clock_);
        loop_ = monitor::open_monitor_loop(monitor_, platform_, nullptr, &cache_);
        ASSERT_NE(loop_, nullptr);
        monitor::raise_process_deadline(*monitor_, 60000);
        auto opened = store::open_store(dir_ / "ardentwave.db");
        ASSERT_TRUE(opened.has_value());
        store_ = *opened;
        services_ = platform_services(platform_, dir_ / "logs");
    }
    // `dir_` is declared last and is therefore destroyed first, so the store is released here,
    // before any member is destroyed.
    void TearDown() override { store_.reset(); }

    win::Platform platform_ = win::make_platform();
    test_support::TestWindows windows_{AW_TEST_WINDOW_EXE};
    std::shared_ptr<test_support::ManualClock> clock_ = std::make_shared<test_support::ManualClock>();
    process::ClassificationCache cache_;
    std::shared_ptr<monitor::MonitorShared> monitor_;
    std::unique_ptr<monitor::MonitorLoop> loop_;
    std::shared_ptr<store::SnapshotStore> store_;
    OptimizeServices services_;
    test_support::TempFolder dir_{"aw-plan"};
};

TEST_F(Win32Plan, PlansOverTheMachine) {
    monitor::run_tick(*loop_, 1000);
    // Two ticks give the monitor a second reading, since CPU use and disk rates come from
    // differences between readings.
    monitor::run_tick(*loop_, 1000);
    PlanSlot slot;
    // An empty first argument is passed, and the slot receives the new plan so that its id can be
    // checked against it.
    const OptimizationPlan plan = plan_optimization(*monitor_, {}, services_, slot);
    EXPECT_TRUE(plan.id.starts_with("plan-"));
    EXPECT_GT(plan.before.process_count, 0u);
    EXPECT_GT(plan.before.ram_total, 0u);
    EXPECT_FALSE(plan.before.disks.empty());
    EXPECT_EQ(slot.plan_id(), plan.id);
    for (const auto& a : plan.actions) {
        EXPECT_TRUE(a.id.starts_with("act-"));
        // The program's own processes are never proposed for closing.
        if (const auto* k = std::get_if<CloseProcessKind>(&a.kind)) {
            // Compares against the test process's own pid, which the planner must exclude.
            EXPECT_NE(k->pid, platform_.processes->current_pid());
        }
    }
}

TEST_F(Win32Plan, ExecutionClosesAWindowedProgramAndStoresTheRun) {
    const std::uint32_t pid = windows_.start("aw plan probe", "now");
    // A pid of 0 means the window program did not start.
    ASSERT_NE(pid, 0u);
    monitor::run_tick(*loop_, 1000);
    monitor::run_tick(*loop_, 1000);
    std::optional<process::ProcessEntry> row;
    for (const auto& r : monitor::process_list(*monitor_))
        if (r.pid == pid) row = r;
    ASSERT_TRUE(row.has_value());

    // The plan is built by hand with one close action rather than by the planner. The test then
    // depends only on its own window process.
    OptimizationPlan plan;
    plan.id = new_id("plan");
    plan.created_at = clock_->wall;
    plan.before = context_snapshot(*monitor_, services_);
    PlanAction close;
    close.id = new_id("act");
    // The pid and start time together identify the instance, so a reused pid would be refused
    // rather than closed.
    close.kind = CloseProcessKind{row->pid, row->start_time, row->name};
    close.title = "Fechar " + row->name;
    close.risk = store::Risk::Medium;
    close.estimated_mem = row->mem;
    plan.actions = {close};
    PlanSlot slot;
    // Execution looks the plan up by id in this slot, so the slot must hold it first.
    slot.replace(plan);

    CancelFlag cancel;
    ExecuteContext ctx;
    ctx.monitor = monitor_;
    ctx.store = store_;
    ctx.services = services_;
    const std::vector<std::string> ids = {close.id};
    // The lists callback returns no protected names, so the close cannot be refused by the user's
    // protection list.
    auto run = optimize_execute_task(slot, cancel, plan.id, ids, ctx, [] { return process::Lists{}; });
    ASSERT_TRUE(run.has_value()) << run.error().display();
    ASSERT_EQ(run->completed.size(), 1u) << to_compact(optimization_run_json(*run));
    EXPECT_EQ(run->completed[0].message, "Fechado graciosamente.");
    EXPECT_EQ(run->processes_closed, std::vector<std::string>{"aw_test_window.exe"});
    // The result alone does not prove the process is gone; this waits for its actual exit.
    EXPECT_TRUE(process::wait_for_exit(*platform_.processes, pid, kWaitMs));

    auto op = store_->get_operation(*run->completed[0].op_id);
    // The outer optional is the store read and the inner one the row, so both must be present.
    ASSERT_TRUE(op.has_value() && op->has_value());
    EXPECT_EQ((*op)->status, store::OperationStatus::Succeeded);
    auto runs = store_->list_runs(5);
    ASSERT_TRUE(runs.has_value());
    ASSERT_EQ(runs->size(), 1u);
    // Exactly one run is listed within the limit of 5, and it is recorded as an optimisation.
    EXPECT_EQ((*runs)[0].kind, "optimize");
}

}  // namespace
}  // namespace aw::optimize
