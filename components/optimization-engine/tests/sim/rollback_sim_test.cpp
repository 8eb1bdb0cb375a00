// Rollbacks on the default simulated machine: a power plan, a power mode, a
// GPU preference and a startup toggle, each written back where the machine
// keeps it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "aw/common/util.hpp"
#include "aw/optimize/rollback.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/power_settings.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::optimize {
namespace {

namespace fs = std::filesystem;

// Fixture: each test gets a freshly seeded simulated machine in its own temporary folder, a
// platform built over that root, and a rollback context bound to a new store in the same folder.
// SetUp stops the test if seeding or opening the store fails.
class RollbackSim : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::sim::seed_default_machine(root_));
        platform_ = win::make_platform({root_});
        // The shared wait bound converted to the 32-bit milliseconds that the process API's waits
        // take.
        auto s = store::open_store(root_ / "ardentwave.db");
        ASSERT_TRUE(s);
        ctx_ = rollback_context(*s, platform_);
    }

    // Inserts a Succeeded, reversible operation whose `before` is the given JSON and returns its
    // id. A test can then roll back a change it never made, because rollback works only from the
    // stored before-state. A failed insert is reported but does not stop the test.
    std::string row(const std::string& category, const json& before) {
        store::OperationRecord r;
        r.id = new_id("op");
        r.category = category;
        r.description = "d";
        r.status = store::OperationStatus::Succeeded;
        r.reversible = true;
        r.before = ordered_json(before);
        r.started_at = now_ms();
        EXPECT_TRUE(ctx_.store->insert_operation(r));
        return r.id;
    }

    test_support::TempFolder folder_{"aw-rollback-machine"};
    // Members are initialised in declaration order, so `folder_` must stay above `root_`;
    // otherwise `root_` would read the path of a folder not yet constructed.
    fs::path root_ = folder_.path();
    win::Platform platform_;
    RollbackContext ctx_;
};

TEST_F(RollbackSim, PowerPlanAndPowerModeAreRestored) {
    ASSERT_TRUE(win::set_active_power_scheme(*platform_.power, std::string(win::kSchemeUltimatePerformance)));
    ASSERT_TRUE(rollback_operation(ctx_, row("power", {{"guid", std::string(win::kSchemeBalanced)}})));
    // The check uses a second platform made over the same root, so it shows the scheme was written
    // to the simulated machine and not just held in `platform_`.
    EXPECT_EQ(win::active_power_scheme(*win::make_platform({root_}).power), std::string(win::kSchemeBalanced));

    // A row with "overlay" instead of "guid" restores the power mode rather than the plan.
    ASSERT_TRUE(rollback_operation(ctx_, row("power", {{"overlay", std::string(win::kOverlayBestEfficiency)}})));
    EXPECT_EQ(win::effective_power_overlay(*platform_.power), std::string(win::kOverlayBestEfficiency));
}

TEST_F(RollbackSim, AGpuPreferenceIsWrittenBackOrRemoved) {
    const std::string cyberpunk =
        "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Cyberpunk 2077\\bin\\x64\\Cyberpunk2077.exe";
    ASSERT_TRUE(win::set_gpu_preference(*platform_.registry, cyberpunk, "GpuPreference=1;SwapEffectUpgradeEnable=1;"));
    // A non-null "value" is written back as the exe's preference string.
    ASSERT_TRUE(rollback_operation(ctx_, row("graphics", {{"exe", cyberpunk}, {"value", "GpuPreference=2;"}})));
    EXPECT_EQ(win::get_gpu_preference(*platform_.registry, cyberpunk), "GpuPreference=2;");
    // A null "value" removes the preference, so the lookup afterwards finds nothing.
    ASSERT_TRUE(rollback_operation(ctx_, row("graphics", {{"exe", cyberpunk}, {"value", nullptr}})));
    EXPECT_EQ(win::get_gpu_preference(*platform_.registry, cyberpunk), std::nullopt);
}

TEST_F(RollbackSim, AStartupToggleOnTheMachineIsUndone) {
    // Enabling the entry records the before-state itself. The expected JSON pins the id and the
    // exact binary value the seeded machine held.
    auto op = startup::startup_set_operation(*ctx_.store, ctx_.startup, "user_run|Discord", true);
    ASSERT_TRUE(op) << op.error().display();
    EXPECT_EQ(to_compact(op->before),
              R"({"id":"user_run|Discord","value":[3,0,0,0,0,52,69,20,173,51,219,1]})");
    ASSERT_TRUE(rollback_operation(ctx_, op->id));
    const auto list = startup::list_startup_entries(ctx_.startup);
    const auto it = std::find_if(list.begin(), list.end(), [](const auto& e) { return e.id == "user_run|Discord"; });
    ASSERT_NE(it, list.end());
    // The toggle enabled the entry, and the rollback must leave it disabled again.
    EXPECT_FALSE(it->enabled);
}

}  // namespace
}  // namespace aw::optimize
