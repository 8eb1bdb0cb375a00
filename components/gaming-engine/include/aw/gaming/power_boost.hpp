#pragma once
// The power step a game session would take now: the Ultimate Performance or
// High performance scheme, else (on Balanced) the Best performance power mode.
// The schemes and the power mode are read through the platform layer
// (aw/win/power_settings.hpp); the choice is the game booster's.

#include <cstdint>
#include <optional>
#include <string>

#include "aw/common/json.hpp"
#include "aw/win/power.hpp"

namespace aw::gaming {

enum class PowerBoostKind : std::uint8_t { None, Scheme, Overlay };

struct PowerBoostChoice {
    bool available = false;
    PowerBoostKind kind = PowerBoostKind::None;
    std::optional<std::string> current;      // the active scheme's name or the power mode's label
    std::optional<std::string> target_guid;  // what a switch would activate
    std::optional<std::string> target_name;
    std::optional<std::string> reason;       // why no switch is available

    friend bool operator==(const PowerBoostChoice&, const PowerBoostChoice&) = default;
};

// Reads the schemes and the effective overlay; changes nothing, never fails.
PowerBoostChoice choose_power_boost(const win::PowerApi& power);

// {"available", "kind" ("scheme" | "overlay" | null), "current", "target_guid",
//  "target_name", "reason"} in that order; absent texts are null. The caller
// puts it under its own key ("boost", "power").
ordered_json power_boost_choice_json(const PowerBoostChoice& choice);

}  // namespace aw::gaming
