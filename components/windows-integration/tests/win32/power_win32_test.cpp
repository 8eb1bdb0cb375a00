#include <gtest/gtest.h>

#include "aw/win/power_settings.hpp"
#include "src/backends.hpp"

namespace aw::win {
namespace {

// Under Wine the power functions fail (120) or are missing; on Windows they
// work. Either way every call must come back cleanly.
TEST(PowerWin32, CallsComeBackCleanly) {
    auto power = detail::make_win32_power();
    const auto schemes = list_power_schemes(*power);
    const auto active = active_power_scheme(*power);
    if (schemes.empty()) {
        EXPECT_EQ(active, std::nullopt);
    } else {
        for (const auto& s : schemes) {
            EXPECT_TRUE(parse_guid(s.guid)) << s.guid;
            EXPECT_FALSE(s.name.empty()) << s.guid;
        }
    }
}

TEST(PowerWin32, OverlaySwitchGivesItsFailureTextWhereTheSystemLacksIt) {
    auto power = detail::make_win32_power();
    if (effective_power_overlay(*power)) GTEST_SKIP() << "a real Windows with power modes: not switched by tests";
    const auto r = set_power_overlay(*power, std::string(kOverlayBestPerformance));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().display().starts_with("PowerSetActiveOverlayScheme falhou: código ")) << r.error().display();
}

TEST(PowerWin32, UnknownSchemeIsRefusedBeforeTheSystem) {
    auto power = detail::make_win32_power();
    const auto r = set_active_power_scheme(*power, "12345678-90ab-cdef-1234-567890abcdef");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Plano de energia 12345678-90AB-CDEF-1234-567890ABCDEF não existe neste computador");
}

TEST(PowerWin32, PowerStatusIsRead) {
    const auto status = detail::make_win32_power()->power_status();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ac_line_status <= 1 || status->ac_line_status == 255);
    EXPECT_TRUE(status->battery_percent <= 100 || status->battery_percent == 255);
}

TEST(PowerWin32, SavedOverlaysReadWhenTheKeyExists) {
    // Wine has no PowerSchemes key; Windows does. Both answers are fine, a crash is not.
    const auto pair = read_power_overlays(*detail::make_win32_registry());
    if (pair) {
        EXPECT_TRUE(parse_guid(pair->ac)) << pair->ac;
        EXPECT_TRUE(parse_guid(pair->dc)) << pair->dc;
    }
}

}  // namespace
}  // namespace aw::win
