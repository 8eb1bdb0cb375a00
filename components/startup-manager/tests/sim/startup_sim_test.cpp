// The startup entries of the default simulated machine, and a toggle that
// the machine keeps.
#include <gtest/gtest.h>

#include <filesystem>

#include "aw/common/text.hpp"
#include "aw/startup/startup.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/registry.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::startup {
namespace {

namespace fs = std::filesystem;

// Each test seeds the default simulated machine into its own temporary folder.
class DefaultMachineStartup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::sim::seed_default_machine(root_));
        ctx_ = startup_context(win::make_platform({root_}));
    }
    // A missing id returns a static empty entry after ADD_FAILURE, so the remaining checks still
    // run.
    const StartupEntry& entry(const std::vector<StartupEntry>& list, std::string_view id) {
        for (const auto& e : list)
            if (e.id == id) return e;
        ADD_FAILURE() << "no entry " << id;
        static const StartupEntry none;
        return none;
    }
    test_support::TempFolder folder_{"aw-startup-machine"};
    fs::path root_ = folder_.path();
    StartupContext ctx_;
};

// Covers entries from each of the five sources: enabled state from approvals, exe extraction and
// expansion, keep recommendations, admin flags and labels.
TEST_F(DefaultMachineStartup, ListsAllFiveSources) {
    const auto list = list_startup_entries(ctx_);
    EXPECT_FALSE(entry(list, "user_run|Discord").enabled);
    const auto& onedrive = entry(list, "user_run|OneDrive");
    EXPECT_TRUE(onedrive.enabled);
    EXPECT_EQ(onedrive.exe, "C:\\Users\\lucas\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe");
    EXPECT_EQ(onedrive.recommendation, kKeepRecommendation);
    EXPECT_TRUE(entry(list, "user_run|MicrosoftEdgeAutoLaunch_6F1D7C6E2B0A4F4AB7A2E9C1D3F5A8B0").enabled) << "06";
    EXPECT_EQ(entry(list, "machine_run|SecurityHealth").recommendation, kKeepRecommendation);
    EXPECT_TRUE(entry(list, "machine_run|SecurityHealth").requires_admin);
    EXPECT_EQ(entry(list, "machine_run|ETDCtrl").exe, "C:\\Program Files\\Elantech\\ETDCtrl.exe") << "expanded";
    EXPECT_FALSE(entry(list, "machine_run32|Logitech Download Assistant").enabled);
    EXPECT_TRUE(entry(list, "user_folder|Rainmeter.lnk").enabled);
    EXPECT_FALSE(entry(list, "user_folder|Enviar para o OneNote.lnk").enabled);
    EXPECT_EQ(entry(list, "common_folder|Logitech G HUB.lnk").source_label, "Pasta Inicializar (todos os usuários)");
    // desktop.ini files in the Startup folders must not appear, in any letter case.
    for (const auto& e : list) EXPECT_FALSE(ascii_lower(e.name) == "desktop.ini");
}

// A second platform opened over the same root must see the stored disabled value. A source that
// needs admin must refuse on the non-elevated machine.
TEST_F(DefaultMachineStartup, ADisabledEntryStaysDisabledForTheNextProgram) {
    ASSERT_TRUE(set_startup_enabled(ctx_, "user_run|Steam", false));
    const auto fresh = startup_context(win::make_platform({root_}));
    EXPECT_FALSE(entry(list_startup_entries(fresh), "user_run|Steam").enabled);
    auto r = set_startup_enabled(fresh, "machine_run|AvastUI.exe", false);
    ASSERT_FALSE(r) << "the default machine is not elevated";
    EXPECT_EQ(r.error().kind(), ErrorKind::RequiresAdmin);
}

}  // namespace
}  // namespace aw::startup
