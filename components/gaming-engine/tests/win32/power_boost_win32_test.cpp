// The power step a game session would take on this Windows (or Wine): where
// the system offers no step, the choice says why.
#include <gtest/gtest.h>

#include "aw/gaming/power_boost.hpp"
#include "aw/win/platform.hpp"

namespace aw::gaming {
namespace {

TEST(PowerBoostWin32, ChoiceComesBackWithAReasonWhenNothingIsAvailable) {
    const win::Platform platform = win::make_platform();
    const auto choice = choose_power_boost(*platform.power);
    if (!choice.available) {
        EXPECT_TRUE(choice.reason.has_value());
    }
}

}  // namespace
}  // namespace aw::gaming
