// The power step a game session would take on the simulated machine, as its
// power documents stand.
#include <gtest/gtest.h>

#include <functional>

#include "aw/gaming/power_boost.hpp"
#include "aw/test_support/seeded_machine.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/power_settings.hpp"

namespace aw::gaming {
namespace {

// Held as a std::string so the table rows can use it both as an expected value and as the scheme
// to switch on.
const std::string kUltimate(win::kSchemeUltimatePerformance);

// One table row: a name that labels the instantiation and failure output, a step that changes the
// seeded machine, and the choice the check must get.
struct SimBoostCase {
    const char* name;
    // Brings the seeded machine to the case's state.
    std::function<void(const win::Platform& platform, win::sim::Machine& machine)> prepare;
    // Compared whole with EXPECT_EQ, so every field must match, the reason text included; the
    // first field is whether a boost is offered and the last is the reason given when none is.
    PowerBoostChoice expected;
};
// gtest prints a parameter through this on failure; printing only the name keeps the std::function
// out of the message.
void PrintTo(const SimBoostCase& c, std::ostream* os) { *os << c.name; }

class SimPowerBoost : public test_support::SeededMachine, public ::testing::WithParamInterface<SimBoostCase> {};

TEST_P(SimPowerBoost, ChoosesFromTheMachinesSchemesAndPowerMode) {
    const auto& c = GetParam();
    // The platform handed to prepare is over the same folder as machine_, so changes made through
    // either land in the documents the check reads.
    c.prepare(win::make_platform({root_}), *machine_);
    // A fresh platform over the same folder, as the next session's check reads it.
    const win::Platform platform = win::make_platform({root_});
    // choose_power_boost is given only the power API of the fresh platform.
    EXPECT_EQ(choose_power_boost(*platform.power), c.expected);
}

// The last lambda names each instantiation after its case.
INSTANTIATE_TEST_SUITE_P(
    Table, SimPowerBoost,
    ::testing::Values(
        SimBoostCase{"DefaultMachineOffersUltimate", [](const win::Platform&, win::sim::Machine&) {},
                     {true, PowerBoostKind::Scheme, "Equilibrado", kUltimate, "Desempenho Máximo", std::nullopt}},
        SimBoostCase{"UltimateSwitchedOn",
                     [](const win::Platform& p, win::sim::Machine&) {
                         // An ASSERT here returns from the lambda only; the failure is still
                         // recorded and the test goes on to its check.
                         ASSERT_TRUE(win::set_active_power_scheme(*p.power, kUltimate));
                     },
                     {false, PowerBoostKind::None, "Desempenho Máximo", std::nullopt, std::nullopt,
                      "O plano de alto desempenho já está ativo."}},
        SimBoostCase{"NoSchemesNorOverlayFunctions",
                     [](const win::Platform&, win::sim::Machine& m) {
                         // update rewrites the stored "power" document through the callback;
                         // asserting its result catches a failed write before the check runs.
                         ASSERT_TRUE(m.update("power", [](json& doc) {
                             // With overlay functions off, no schemes and no active key, there is
                             // neither a scheme to switch to nor a mode to adjust, so the expected
                             // choice has kind None, no names and only a reason.
                             doc["overlay_functions"] = false;
                             doc["schemes"] = json::array();
                             doc.erase("active");
                         }));
                     },
                     {false, PowerBoostKind::None, std::nullopt, std::nullopt, std::nullopt,
                      "Este computador não expõe plano de alto desempenho nem modo de energia ajustável. "
                      "Use Configurações > Energia > Modo de energia."}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aw::gaming
