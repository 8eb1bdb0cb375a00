// Rollbacks against the real Windows API under Wine: a startup toggle round
// trip in HKCU, and a power plan that Wine cannot switch.
#include <gtest/gtest.h>

#include "aw/common/util.hpp"
#include "aw/optimize/rollback.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/power_settings.hpp"
#include "aw/win/registry.hpp"

namespace aw::optimize {
namespace {

namespace fs = std::filesystem;

// The Run key holds the startup value itself, and "user_run|" ids refer to values under it.
constexpr std::string_view kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The StartupApproved key holds the binary approval value that disabling rewrites and rollback
// restores.
constexpr std::string_view kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

class RollbackWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        // Test processes share the prefix's registry: a value of each test's own.
        name_ = std::string("ArdentwaveRollbackEntry") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        platform_ = win::make_platform();
        auto s = store::open_store(dir_ / "ardentwave.db");
        ASSERT_TRUE(s);
        ctx_ = rollback_context(*s, platform_);
        auto run = platform_.registry->create_key(win::Hive::CurrentUser, kRun, win::KeyAccess::AllAccess);
        ASSERT_TRUE(run);
        // The Run value makes the startup entry exist, so "user_run|" plus the name can be
        // toggled.
        ASSERT_TRUE((*run)->set_text(name_, "C:\\windows\\notepad.exe"));
    }
    void TearDown() override {
        // The prefix registry outlives the test, so its value is removed from both keys. Missing
        // keys and failed deletes are ignored.
        for (auto path : {kRun, kApproved})
            if (auto key = platform_.registry->open_key(win::Hive::CurrentUser, path, win::KeyAccess::AllAccess))
                (void)(*key)->delete_value(name_);
        ctx_.store.reset();
    }
    // The raw approval bytes, or none when either the key or the value is missing.
    std::optional<std::vector<std::uint8_t>> approval() {
        auto key = platform_.registry->open_key(win::Hive::CurrentUser, kApproved, win::KeyAccess::Read);
        if (!key) return std::nullopt;
        auto v = (*key)->query_value(name_);
        if (!v) return std::nullopt;
        return v->data;
    }
    void set_approval(const std::vector<std::uint8_t>& bytes) {
        // `create_key` is used because the approval key may not exist yet.
        auto key = platform_.registry->create_key(win::Hive::CurrentUser, kApproved, win::KeyAccess::AllAccess);
        ASSERT_TRUE(key);
        ASSERT_TRUE((*key)->set_value(name_, win::reg::binary, bytes));
    }

    std::string name_;
    win::Platform platform_;
    test_support::TempFolder dir_{"aw-rollback"};
    RollbackContext ctx_;
};

TEST_F(RollbackWin32, DisableThenRollBackRestoresTheExactBytesInTheRealRegistry) {
    // Arbitrary bytes: the rollback has to put back exactly these, not a recomputed value.
    const std::vector<std::uint8_t> previous = {6, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    set_approval(previous);
    auto op = startup::startup_set_operation(*ctx_.store, ctx_.startup, "user_run|" + name_, false);
    ASSERT_TRUE(op) << op.error().display();
    ASSERT_TRUE(approval());
    // Disabling has rewritten the value, so its first byte no longer matches `previous`.
    EXPECT_EQ((*approval())[0], 3);
    ASSERT_TRUE(rollback_operation(ctx_, op->id));
    EXPECT_EQ(approval(), previous);
    // A second rollback of the same operation is refused, because its status is now RolledBack.
    const auto again = rollback_operation(ctx_, op->id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "Parâmetro inválido: operação está em estado RolledBack");
}

TEST_F(RollbackWin32, RollingBackAnEntryThatHadNoValueDeletesTheValue) {
    // No approval value exists beforehand, so the rollback must delete the value that disabling
    // created.
    auto op = startup::startup_set_operation(*ctx_.store, ctx_.startup, "user_run|" + name_, false);
    ASSERT_TRUE(op) << op.error().display();
    ASSERT_TRUE(approval());
    ASSERT_TRUE(rollback_operation(ctx_, op->id));
    EXPECT_EQ(approval(), std::nullopt);
}

TEST_F(RollbackWin32, APowerPlanTheSystemCannotSwitchFailsAndTheRowStays) {
    // Wine enumerates no power schemes, so the plan is "not on this computer".
    store::OperationRecord r;
    r.id = new_id("op");
    r.category = "power";
    r.description = "d";
    r.status = store::OperationStatus::Succeeded;
    r.reversible = true;
    r.before = ordered_json{{"guid", std::string(win::kSchemeBalanced)}};
    ASSERT_TRUE(ctx_.store->insert_operation(r));
    // This test only applies where no schemes exist, since the switch could otherwise succeed. The
    // row is inserted before the skip check, but it is never used if the test is skipped.
    if (!win::list_power_schemes(*platform_.power).empty()) GTEST_SKIP() << "this system has power schemes";
    const auto result = rollback_operation(ctx_, r.id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::Win);
    EXPECT_EQ(result.error().display(),
              "Plano de energia " + std::string(win::kSchemeBalanced) + " não existe neste computador");
    // A failed rollback leaves the row Succeeded, so it can still be rolled back later.
    EXPECT_EQ((*ctx_.store->get_operation(r.id))->status, store::OperationStatus::Succeeded);
}

}  // namespace
}  // namespace aw::optimize
