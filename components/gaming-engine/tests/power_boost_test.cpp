// The power step a game session would take, over a power double: the
// strongest step the machine offers, or why there is none.
#include <gtest/gtest.h>

#include "aw/gaming/power_boost.hpp"
#include "support/gaming_fixture.hpp"

namespace aw::gaming {
namespace {

using testing::FakePower;
using testing::kBalanced;
using testing::kHigh;
using testing::kUltimate;

// Scheme id outside the fixture's constants; only NotOnBalanced uses it, to make the active scheme
// something other than the balanced one.
const std::string kPowerSaver = "A1841308-3541-4FAB-BC81-F71556F20B4A";

// One table row: what the fake reports (schemes as id and name pairs, active id, overlay id) and
// the whole PowerBoostChoice expected back.
struct BoostCase {
    const char* name;
    std::vector<FakePower::Scheme> schemes;
    // No value becomes an empty active id in the fake, which is how NoSchemes runs with nothing
    // active.
    std::optional<std::string> active;
    std::optional<std::string> overlay;  // none: the overlay functions are missing
    PowerBoostChoice expected;
};
// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const BoostCase& c, std::ostream* os) { *os << c.name; }

// Reason shared by every case with neither a scheme step nor an overlay step: overlay unreadable,
// active scheme not balanced, or no schemes at all.
const char* const kNoStep =
    "Este computador não expõe plano de alto desempenho nem modo de energia ajustável. "
    "Use Configurações > Energia > Modo de energia.";

class ChoosePowerBoost : public ::testing::TestWithParam<BoostCase> {};

// Besides the returned choice, the fake must record no switch and keep its active scheme and
// overlay, so choose_power_boost only reads state.
TEST_P(ChoosePowerBoost, PicksTheStrongestStepAvailable) {
    const auto& c = GetParam();
    FakePower p;
    p.schemes = c.schemes;
    p.active = c.active.value_or("");
    p.overlay = c.overlay;
    EXPECT_EQ(choose_power_boost(p), c.expected);
    EXPECT_TRUE(p.switches.empty()) << "the choice changes nothing";
    EXPECT_EQ(p.active, c.active.value_or(""));
    EXPECT_EQ(p.overlay, c.overlay);
}

// Expected choices follow the order available, kind, current, target_guid, target_name, reason.
// The table fixes the precedence: a scheme step beats an overlay step, the ultimate scheme beats
// high performance, and an active high or ultimate scheme ends the search with its own reason even
// when an overlay is readable. Only on balanced does the overlay matter: any overlay other than
// best performance, including an unrecognised id reported as a custom mode, yields a step to best
// performance. Each test is named after its case, so names must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, ChoosePowerBoost,
    ::testing::Values(
        BoostCase{"UltimatePreferred",
                  {{kBalanced, "Equilibrado"}, {kHigh, "Alto desempenho"}, {kUltimate, "Desempenho Máximo"}},
                  kBalanced,
                  std::string(win::kOverlayBalanced),
                  {true, PowerBoostKind::Scheme, "Equilibrado", kUltimate, "Desempenho Máximo", std::nullopt}},
        BoostCase{"OnlyHighPerformance",
                  {{kBalanced, "Equilibrado"}, {kHigh, "Alto desempenho"}},
                  kBalanced,
                  std::nullopt,
                  {true, PowerBoostKind::Scheme, "Equilibrado", kHigh, "Alto desempenho", std::nullopt}},
        BoostCase{"HighAlreadyActive",
                  {{kBalanced, "Equilibrado"}, {kHigh, "Alto desempenho"}},
                  kHigh,
                  std::string(win::kOverlayBalanced),
                  {false, PowerBoostKind::None, "Alto desempenho", std::nullopt, std::nullopt,
                   "O plano de alto desempenho já está ativo."}},
        BoostCase{"UltimateActiveBesideHigh",
                  {{kHigh, "Alto desempenho"}, {kUltimate, "Desempenho Máximo"}},
                  kUltimate,
                  std::string(win::kOverlayBalanced),
                  {false, PowerBoostKind::None, "Desempenho Máximo", std::nullopt, std::nullopt,
                   "O plano de alto desempenho já está ativo."}},
        BoostCase{"BalancedWithOverlay",
                  {{kBalanced, "Equilibrado"}},
                  kBalanced,
                  std::string(win::kOverlayBestEfficiency),
                  {true, PowerBoostKind::Overlay, "Modo Melhor eficiência de energia",
                   std::string(win::kOverlayBestPerformance), "Modo Melhor desempenho", std::nullopt}},
        BoostCase{"BalancedWithUnknownOverlay",
                  {{kBalanced, "Equilibrado"}},
                  kBalanced,
                  std::string("12345678-1234-1234-1234-123456789ABC"),
                  {true, PowerBoostKind::Overlay, "Modo Personalizado", std::string(win::kOverlayBestPerformance),
                   "Modo Melhor desempenho", std::nullopt}},
        BoostCase{"OverlayAlreadyBestPerformance",
                  {{kBalanced, "Equilibrado"}},
                  kBalanced,
                  std::string(win::kOverlayBestPerformance),
                  {false, PowerBoostKind::None, "Modo Melhor desempenho", std::nullopt, std::nullopt,
                   "O modo de energia Melhor desempenho já está ativo."}},
        BoostCase{"OverlayUnreadable",
                  {{kBalanced, "Equilibrado"}},
                  kBalanced,
                  std::nullopt,
                  {false, PowerBoostKind::None, "Equilibrado", std::nullopt, std::nullopt, kNoStep}},
        BoostCase{"NotOnBalanced",
                  {{kBalanced, "Equilibrado"}, {kPowerSaver, "Economia de energia"}},
                  kPowerSaver,
                  std::string(win::kOverlayBalanced),
                  {false, PowerBoostKind::None, "Economia de energia", std::nullopt, std::nullopt, kNoStep}},
        BoostCase{"NoSchemes", {}, std::nullopt, std::nullopt,
                  {false, PowerBoostKind::None, std::nullopt, std::nullopt, std::nullopt, kNoStep}}),
    [](const auto& info) { return std::string(info.param.name); });

// The dump is compared as exact text, so key order, null for absent optionals and for kind None,
// and the lower-case kind strings are all part of the contract; the target_guid literal must equal
// kUltimate as the fixture defines it.
TEST(PowerBoostChoiceJson, KeysInDeclaredOrderWithNulls) {
    const PowerBoostChoice none{false, PowerBoostKind::None, std::nullopt, std::nullopt, std::nullopt, "motivo"};
    EXPECT_EQ(power_boost_choice_json(none).dump(),
              R"({"available":false,"kind":null,"current":null,"target_guid":null,"target_name":null,"reason":"motivo"})");
    const PowerBoostChoice scheme{true, PowerBoostKind::Scheme, "Equilibrado", kUltimate, "Desempenho Máximo",
                                  std::nullopt};
    EXPECT_EQ(power_boost_choice_json(scheme).dump(),
              R"({"available":true,"kind":"scheme","current":"Equilibrado","target_guid":"E9A42B02-D5DF-448D-AA00-03F14749EB61","target_name":"Desempenho Máximo","reason":null})");
    const PowerBoostChoice overlay{true, PowerBoostKind::Overlay, "Modo Equilibrado",
                                   std::string(win::kOverlayBestPerformance), "Modo Melhor desempenho", std::nullopt};
    EXPECT_EQ(power_boost_choice_json(overlay)["kind"], "overlay");
}

}  // namespace
}  // namespace aw::gaming
