/*
 * Tests the simulated power backend that detail::make_sim_power builds over a seeded machine. The
 * tests cover scheme listing, switching the active scheme, the effective power overlay, and
 * machines with those features removed. Some state is changed through the backend and some through
 * machine_->update on the "power" document. That state is then read back through new backends
 * built over open(), which shows it persists in the machine's documents rather than in a backend
 * object.
 */
#include <gtest/gtest.h>

#include "aw/test_support/seeded_machine.hpp"
#include "aw/win/power_settings.hpp"
#include "src/backends.hpp"

namespace aw::win::sim {
namespace {

using PowerSim = test_support::SeededMachine;

TEST_F(PowerSim, DefaultMachineHasThreeSchemesWithBalancedActive) {
    auto power = detail::make_sim_power(machine_);
    const auto schemes = list_power_schemes(*power);
    ASSERT_EQ(schemes.size(), 3u);
    // Schemes come back in the document's order, and only the first carries the active flag.
    EXPECT_EQ(schemes[0], (PowerScheme{std::string(kSchemeBalanced), "Equilibrado", true}));
    EXPECT_EQ(schemes[1], (PowerScheme{std::string(kSchemeHighPerformance), "Alto desempenho", false}));
    EXPECT_EQ(schemes[2], (PowerScheme{std::string(kSchemeUltimatePerformance), "Desempenho Máximo", false}));
    const auto status = power->power_status();
    ASSERT_TRUE(status);
    // 1 is on mains power; the overlay test later sets 0 to put the machine on battery.
    EXPECT_EQ(status->ac_line_status, 1);
    EXPECT_LE(status->battery_percent, 100);
}

TEST_F(PowerSim, SchemeSwitchOutlastsAReopen) {
    {
        auto power = detail::make_sim_power(machine_);
        // The inner scope drops this backend before reopening, so the check below can only see
        // what was written to the machine.
        ASSERT_TRUE(set_active_power_scheme(*power, "e9a42b02-d5df-448d-aa00-03f14749eb61"));
    }
    auto power = detail::make_sim_power(open());
    EXPECT_EQ(active_power_scheme(*power), std::string(kSchemeUltimatePerformance));
}

TEST_F(PowerSim, OverlayIsTheRegistryValueOfTheCurrentPowerSource) {
    auto power = detail::make_sim_power(machine_);
    auto reg = detail::make_sim_registry(machine_);
    EXPECT_EQ(effective_power_overlay(*power), std::string(kOverlayBalanced));
    // A user may change the power mode without elevation.
    ASSERT_TRUE(set_power_overlay(*power, "ded574b5-45a0-4f42-8737-46345c09c238"));
    EXPECT_EQ(effective_power_overlay(*detail::make_sim_power(open())), std::string(kOverlayBestPerformance));
    // The overlays are read through the simulated registry, which keeps separate AC and DC values;
    // the set call changed only AC, because the machine is on mains.
    const auto pair = read_power_overlays(*reg);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->ac, std::string(kOverlayBestPerformance));
    EXPECT_EQ(pair->dc, std::string(kOverlayBestEfficiency));

    ASSERT_TRUE(machine_->update("power", [](json& doc) { doc["status"]["ac_line_status"] = 0; }));
    // This is the same backend object, with no reopen, yet it follows the updated document and
    // picks the DC value now that ac_line_status is 0.
    EXPECT_EQ(effective_power_overlay(*power), std::string(kOverlayBestEfficiency)) << "on battery";
}

TEST_F(PowerSim, MachineWithoutOverlayFunctionsOrSchemes) {
    ASSERT_TRUE(machine_->update("power", [](json& doc) {
        doc["overlay_functions"] = false;
        doc["schemes"] = json::array();
        doc.erase("active");
    }));
    auto power = detail::make_sim_power(machine_);
    EXPECT_TRUE(list_power_schemes(*power).empty());
    EXPECT_EQ(active_power_scheme(*power), std::nullopt);
    // With overlay_functions false, the set call fails, and its message carries the numeric code.
    EXPECT_EQ(set_power_overlay(*power, std::string(kOverlayBestPerformance)).error().display(),
              "PowerSetActiveOverlayScheme falhou: código 120");
}

TEST_F(PowerSim, SchemeWithoutReadableNameIsNamedByItsGuid) {
    // Removing the second scheme's name makes its GUID stand in as the name.
    ASSERT_TRUE(machine_->update("power", [](json& doc) { doc["schemes"][1].erase("name"); }));
    const auto schemes = list_power_schemes(*detail::make_sim_power(machine_));
    ASSERT_EQ(schemes.size(), 3u);
    EXPECT_EQ(schemes[1].name, std::string(kSchemeHighPerformance));
}

}  // namespace
}  // namespace aw::win::sim
