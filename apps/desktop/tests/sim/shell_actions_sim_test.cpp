// The shell's actions on the simulated machine, whose shell records what
// Windows would have started and whose elevation prompt a test can decline.
#include <gtest/gtest.h>

#include <fstream>

#include "aw/win/sim/machine.hpp"
#include "support/state_fixture.hpp"

namespace aw::app {
namespace {

using testing::failure_text;
using ShellActions = testing::StateFixture;

TEST_F(ShellActions, ASettingsPageIsOpenedThroughExplorer) {
    EXPECT_EQ(call("open_settings_page", {{"page", "gaming-gamemode"}}).json, "null");
    EXPECT_EQ(call("open_power_settings").json, "null");
    std::ifstream in(machine_.root() / "shell.json");
    const auto log = aw::json::parse(in)["log"];
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["args"], aw::json({"ms-settings:gaming-gamemode"}));
    EXPECT_EQ(log[1]["args"], aw::json({"ms-settings:powersleep"}));
}

TEST_F(ShellActions, ADeclinedElevationPromptLeavesTheProgramRunning) {
    auto machine = win::sim::Machine::open(machine_.root());
    ASSERT_TRUE(machine);
    ASSERT_TRUE((*machine)->update("system", [](aw::json& doc) { doc["uac_prompt"] = "decline"; }));
    EXPECT_EQ(failure_text(call("relaunch_elevated")), "Elevação cancelada ou negada");
}

}  // namespace
}  // namespace aw::app
