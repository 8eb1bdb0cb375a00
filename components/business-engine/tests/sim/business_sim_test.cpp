// Preview, apply and the report on the simulated default machine: the
// journal rows and the run an apply leaves, the power switch, and the report's
// clock.
#include <gtest/gtest.h>

#include "aw/business/profile_apply.hpp"
#include "aw/business/report.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/monitor/monitor_loop.hpp"
#include "aw/optimize/services.hpp"
#include "aw/process/classify.hpp"
#include "aw/test_support/fake_platform.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/power_settings.hpp"
#include "aw/win/sim/machine.hpp"
#include "business_support.hpp"

namespace aw::business {
namespace {

using testing::open_test_store;
using testing::TempFolder;

// Each test gets a fresh simulated machine in its own temporary folder. The order of steps
// matters: the machine is seeded before the platform is opened on it, and the monitor exists
// before the loop that feeds it. Two ticks run before the work-profile context is built, so the
// process list the tests read is already filled.
class BusinessOnSimMachine : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT in SetUp stops the test if seeding fails, so no test runs against a missing
        // machine.
        ASSERT_TRUE(win::sim::seed_default_machine(dir_.path() / "machine"));
        platform_ = win::make_platform({dir_.path() / "machine"});
        store_ = open_test_store(dir_);
        clock_ = std::make_shared<test_support::ManualClock>();
        monitor_ = monitor::create_monitor(platform_, clock_);
        // The loop is given the address of cache_. Members are destroyed in reverse order of
        // declaration, and loop_ is declared after cache_, so the loop is torn down before the
        // cache.
        loop_ = monitor::open_monitor_loop(monitor_, platform_, nullptr, &cache_);
        ASSERT_NE(loop_, nullptr);
        monitor::raise_process_deadline(*monitor_, 600000);
        // Two ticks, with the manual clock moved 1000 ms between them, before any test reads
        // monitor::process_list.
        monitor::run_tick(*loop_, 1000);
        clock_->advance(1000);
        monitor::run_tick(*loop_, 1000);
        // Built last, from the store, monitor and platform. apply_work_profile therefore sees
        // profiles saved to store_ during a test.
        ctx_ = work_profile_context(store_, monitor_, platform_);
    }

    // value() throws if the store read fails, and that throw fails the test.
    std::vector<store::OperationRecord> journal() { return store_->list_operations(1000).value(); }
    std::vector<store::RunRecord> runs() { return store_->list_runs(100).value(); }
    // The first row of that name.
    process::ProcessEntry named(const std::string& name) {
        for (const auto& r : monitor::process_list(*monitor_))
            if (r.name == name) return r;
        ADD_FAILURE() << name;
        return {};
    }

    // Declared first, so it is destroyed last: the folder outlives the store and platform that use
    // it.
    TempFolder dir_;
    win::Platform platform_;
    std::shared_ptr<store::SnapshotStore> store_;
    std::shared_ptr<test_support::ManualClock> clock_;
    process::ClassificationCache cache_;
    std::shared_ptr<monitor::MonitorShared> monitor_;
    std::unique_ptr<monitor::MonitorLoop> loop_;
    WorkProfileContext ctx_;
};

TEST_F(BusinessOnSimMachine, PreviewOffersTheFirstLauncherOfEachNameAndTheSchemeToSwitchTo) {
    // Empty user lists; the profile id is "performance". Several steamwebhelper.exe rows run on
    // the machine, but each name appears once. Matching ignores case: the profile lists
    // "epicgameslauncher.exe", while the preview shows the process's own spelling.
    const auto preview = preview_work_profile(ctx_, {}, "performance");
    ASSERT_TRUE(preview.has_value()) << preview.error().display();
    std::vector<std::string> names;
    for (const auto& e : preview->to_close) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"steam.exe", "steamwebhelper.exe", "EpicGamesLauncher.exe"}));
    EXPECT_TRUE(preview->power_available);
    EXPECT_EQ(preview->power_note, std::nullopt);
    // Index 3 of the built-ins is the performance profile.
    EXPECT_EQ(work_profile_preview_json(*preview)["profile"], work_profile_json(builtin_work_profiles()[3]));

    // This profile's scheme is absent on the simulated machine, so the preview marks power as
    // unavailable and attaches the note.
    const auto battery = preview_work_profile(ctx_, {}, "battery");
    ASSERT_TRUE(battery.has_value());
    EXPECT_FALSE(battery->power_available);
    EXPECT_EQ(battery->power_note,
              "O plano de energia deste perfil não existe neste computador (comum com Modern Standby).");
    // The user's protected list wins over the profile.
    const auto guarded = preview_work_profile(ctx_, process::Lists{{"steam.exe"}, {}}, "performance");
    ASSERT_TRUE(guarded.has_value());
    EXPECT_EQ(guarded->to_close.size(), 2u);
}

TEST_F(BusinessOnSimMachine, AnUnknownProfileClosesNothingAndStoresNothing) {
    const process::Target t{named("steam.exe").pid, named("steam.exe").start_time};
    // The id lookup is exact: "office" exists, but "Office" does not. The failure comes before any
    // close or power step, so neither the journal nor the runs get a row.
    const auto r = apply_work_profile(ctx_, {}, "Office", std::span(&t, 1), true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "Não encontrado: perfil Office");
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(runs().empty());
}

TEST_F(BusinessOnSimMachine, TargetsThatAreNotEligibleAreReportedAndCappedAtAHundred) {
    std::vector<process::Target> targets;
    // The second steamwebhelper.exe, and steam.exe under another start time (a reused pid).
    std::uint32_t second_helper = 0;
    // ++seen == 2 picks the second row of that name. Later rows do not overwrite it, because seen
    // keeps counting past 2.
    int seen = 0;
    for (const auto& r : monitor::process_list(*monitor_))
        if (r.name == "steamwebhelper.exe" && ++seen == 2) second_helper = r.pid;
    ASSERT_NE(second_helper, 0u);
    const auto steam = named("steam.exe");
    targets.push_back({second_helper, named("steamwebhelper.exe").start_time});
    // Same pid with a start time off by one, so the target no longer matches the running
    // steam.exe.
    targets.push_back({steam.pid, steam.start_time + 1});
    while (targets.size() < 150) targets.push_back({7, 7});

    // The last argument is false, so no power change is attempted and r->power stays empty.
    const auto r = apply_work_profile(ctx_, {}, "performance", targets, false);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->profile, "Alto desempenho");
    EXPECT_TRUE(r->closed.empty());
    // 150 targets go in, but only the first 100 "not eligible" lines are kept, in target order.
    ASSERT_EQ(r->not_closed.size(), 100u);
    EXPECT_EQ(r->not_closed[0], "PID " + std::to_string(second_helper) + " não é elegível neste perfil");
    EXPECT_EQ(r->not_closed[1], "PID " + std::to_string(steam.pid) + " não é elegível neste perfil");
    EXPECT_EQ(r->not_closed[99], "PID 7 não é elegível neste perfil");
    EXPECT_EQ(r->power, std::nullopt);

    const auto ops = journal();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].category, "process");
    EXPECT_EQ(ops[0].description, "Perfil Alto desempenho: fechar aplicativos");
    EXPECT_EQ(ops[0].status, store::OperationStatus::Succeeded);
    // The journal row still records all 150 targets, even though nothing was closed.
    EXPECT_EQ(ops[0].before, aw::ordered_json({{"targets", 150}}));
    EXPECT_EQ(ops[0].risk, store::Risk::Medium);
    EXPECT_FALSE(ops[0].reversible);
    const auto all = runs();
    ASSERT_EQ(all.size(), 1u);
    // The operation's batch_id links it to the single run, and the run's report is the whole
    // result as JSON.
    EXPECT_EQ(ops[0].batch_id, all[0].id);
    EXPECT_TRUE(all[0].id.starts_with("profile-"));
    EXPECT_EQ(all[0].kind, "profile");
    EXPECT_EQ(all[0].report, work_profile_result_json(*r));
}

TEST_F(BusinessOnSimMachine, NoTargetsAndNoPowerStillStoresARun) {
    // "dev" has no scheme, and no targets are given. No operation is journalled, but a run is
    // still stored, with the null fields written out.
    const auto r = apply_work_profile(ctx_, {}, "dev", {}, false);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(work_profile_result_json(*r),
              aw::ordered_json::parse(
                  R"({"profile":"Desenvolvimento","closed":[],"not_closed":[],"power":null,"power_op":null,)"
                  R"("unrecorded":null})"));
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(runs().size(), 1u);
}

TEST_F(BusinessOnSimMachine, AnActiveSchemeIsNotSwitchedAgain) {
    // Office's scheme is the one the simulated machine starts with (see the "before" GUID further
    // down), so nothing is switched or journalled.
    const auto r = apply_work_profile(ctx_, {}, "office", {}, true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->power, std::nullopt);
    EXPECT_EQ(r->power_op, std::nullopt);
    EXPECT_TRUE(journal().empty());
}

TEST_F(BusinessOnSimMachine, ALowerCaseSchemeIsSwitchedToAndJournalledForTheUndo) {
    // Overwrites the stored performance profile with no close list and a lower-case scheme, so
    // only the power step runs.
    WorkProfile p = builtin_work_profiles()[3];
    p.close = {};
    p.power = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
    ASSERT_TRUE(save_work_profile(*store_, p).has_value());
    const auto r = apply_work_profile(ctx_, {}, "performance", {}, true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->power, "Plano de energia alterado (reversível no Histórico).");
    // The platform reports the active scheme in upper case, whatever case the profile gave.
    EXPECT_EQ(win::active_power_scheme(*platform_.power), "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C");
    const auto ops = journal();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(r->power_op, ops[0].id);
    EXPECT_EQ(ops[0].category, "power");
    EXPECT_EQ(ops[0].description, "Perfil Alto desempenho: plano de energia");
    // "before" holds the previously active scheme, for the undo. "after" keeps the profile's text
    // exactly as stored, in lower case.
    EXPECT_EQ(ops[0].before, aw::ordered_json({{"guid", "381B4222-F694-41F0-9685-FF5BB260DF2E"}}));
    EXPECT_EQ(ops[0].after, aw::ordered_json({{"guid", "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"}}));
    EXPECT_TRUE(ops[0].reversible);
    EXPECT_EQ(ops[0].risk, store::Risk::Low);
    // Even a power-only apply belongs to a run, through batch_id.
    EXPECT_EQ(ops[0].batch_id, runs().at(0).id);
}

TEST_F(BusinessOnSimMachine, TheReportReadsTheInjectedClockForItsWindowAndItsTime) {
    // The manual clock moves only when advanced, so this value still equals the report's time.
    const std::int64_t now = clock_->wall_ms();
    // The lambda returns void, so an ASSERT failure inside it leaves only the lambda; the test
    // continues.
    auto add = [&](std::string id, std::int64_t at, store::OperationStatus status) {
        store::OperationRecord r;
        r.id = std::move(id);
        r.category = "process";
        r.description = r.id;
        r.status = status;
        r.started_at = at;
        ASSERT_TRUE(store_->insert_operation(r).has_value());
    };
    add("edge", now - kEventWindowMs, store::OperationStatus::Failed);
    add("older", now - kEventWindowMs - 1, store::OperationStatus::Failed);
    add("recent", now - 5, store::OperationStatus::Succeeded);

    // The report takes the injected clock for both its time stamp and its 30-day window.
    const BusinessReport r = build_business_report(*monitor_, *store_, {}, optimize::OptimizeServices{}, *clock_);
    EXPECT_EQ(r.generated_at, static_cast<std::uint64_t>(clock_->wall_ms()));
    ASSERT_EQ(r.events.size(), 2u);
    // "recent" comes before "edge" even though it was inserted last, so the order follows the
    // store's listing, not insertion.
    EXPECT_EQ(r.events[0].id, "recent");
    EXPECT_EQ(r.events[1].id, "edge");
    ASSERT_EQ(r.failures.size(), 1u);
    // "older" also failed, but it lies one millisecond outside the window.
    EXPECT_EQ(r.failures[0].id, "edge");
    EXPECT_EQ(r.app_version, "0.1.0");
    EXPECT_EQ(r.ram_total, r.system.ram_total);
    EXPECT_LE(r.top_cpu.size(), kTopRows);
    // The memory table must be full, while the CPU table may be shorter.
    EXPECT_EQ(r.top_mem.size(), kTopRows);
    // The summary is derived from the report's diagnostics count, through the same report_advice
    // rules.
    EXPECT_EQ(r.health.front(), report_advice(r.system, r.diagnostics.size()).health.front());
}

}  // namespace
}  // namespace aw::business
