// Startup entries in the real registry of the test's Wine prefix (HKCU), with
// the version data of a real system file.
#include <gtest/gtest.h>

#include "aw/startup/startup.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/registry.hpp"
#include "aw/win/system.hpp"

namespace aw::startup {
namespace {

// Both paths are relative to HKCU; each test writes and removes only its own value under them.
constexpr std::string_view kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

class StartupWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        // Test processes share the prefix's registry: a value of each test's own.
        name_ = std::string("ArdentwaveTestEntry") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The context is built over the real platform, so listing and switching go through the
        // prefix's registry and file-version services.
        platform_ = win::make_platform();
        ctx_ = startup_context(platform_);
        auto windows = platform_.system->windows_directory();
        ASSERT_TRUE(windows);
        // kernel32.dll carries a version resource under Wine too; a command
        // without ".exe" names its executable by its first word.
        target_ = *windows + "\\system32\\kernel32.dll";
        // AllAccess allows the Run key to be created if missing; the value's first word is the DLL
        // path, followed by one argument.
        auto run = platform_.registry->create_key(win::Hive::CurrentUser, kRun, win::KeyAccess::AllAccess);
        ASSERT_TRUE(run);
        ASSERT_TRUE((*run)->set_text(name_, target_ + " /background"));
    }
    // Removes the test's value from both keys. Failures are ignored because the approval value may
    // never have been written.
    void TearDown() override {
        for (auto path : {kRun, kApproved})
            if (auto key = platform_.registry->open_key(win::Hive::CurrentUser, path, win::KeyAccess::AllAccess))
                (void)(*key)->delete_value(name_);
    }
    // Returns nullopt both when the approval key is missing and when the value is; a value that is
    // present must be REG_BINARY.
    std::optional<std::vector<std::uint8_t>> approval() {
        auto key = platform_.registry->open_key(win::Hive::CurrentUser, kApproved, win::KeyAccess::Read);
        if (!key) return std::nullopt;
        auto v = (*key)->query_value(name_);
        if (!v) return std::nullopt;
        EXPECT_EQ(v->type, win::reg::binary);
        return v->data;
    }
    std::string name_;
    win::Platform platform_;
    StartupContext ctx_;
    std::string target_;
};

// The publisher comes from the DLL's version resource, and signed is false rather than unknown.
TEST_F(StartupWin32, AnEntryOfTheRealRegistryIsListedWithItsExecutablesVersionData) {
    auto e = find_startup_entry(ctx_, "user_run|" + name_);
    ASSERT_TRUE(e) << e.error().display();
    EXPECT_EQ(e->exe, target_);
    EXPECT_EQ(e->publisher, "Microsoft Corporation");
    EXPECT_TRUE(e->description.has_value());
    EXPECT_EQ(e->signed_, false) << "nothing is signed under Wine";
    EXPECT_TRUE(e->enabled);
}

// The entry starts with no approval value, so the backup holds nullopt and restoring it deletes
// the written value. Only the first four bytes are checked because the rest holds the current
// time.
TEST_F(StartupWin32, DisableWritesTheApprovalValueAndRestoreRemovesIt) {
    ASSERT_EQ(approval(), std::nullopt);
    auto backup = set_startup_enabled(ctx_, "user_run|" + name_, false);
    ASSERT_TRUE(backup) << backup.error().display();
    EXPECT_EQ(backup->value, std::nullopt);
    const auto written = approval();
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), 12u);
    EXPECT_EQ((std::vector<std::uint8_t>(written->begin(), written->begin() + 4)), (std::vector<std::uint8_t>{3, 0, 0, 0}));
    EXPECT_FALSE(find_startup_entry(ctx_, "user_run|" + name_)->enabled);

    ASSERT_TRUE(restore_startup_approved(ctx_, *backup));
    EXPECT_EQ(approval(), std::nullopt);
    EXPECT_TRUE(find_startup_entry(ctx_, "user_run|" + name_)->enabled);
}

}  // namespace
}  // namespace aw::startup
