#pragma once
// The automation settings document (settings key "automation"). The user edits
// the switches and the rules on the settings page; the time and known-entry
// fields are the automation thread's bookkeeping.

#include <cstdint>
#include <string>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/common/json_read.hpp"

namespace aw::store {
class SnapshotStore;
}

namespace aw::app {

inline constexpr std::size_t kMaxAppProfileRules = 50;

struct AppProfileRule {
    std::string exe;         // an executable's file name, trimmed and lower-cased
    std::string profile_id;  // the work profile to apply
    friend bool operator==(const AppProfileRule&, const AppProfileRule&) = default;
};

struct Config {
    bool daily_diagnostic = false;
    bool weekly_cleanup = false;
    bool weekly_startup_check = false;
    bool auto_boost = false;
    std::vector<AppProfileRule> app_profiles;
    std::int64_t last_diagnostic = 0;  // ms since the Unix epoch; 0 = never
    std::int64_t last_cleanup = 0;
    std::int64_t last_startup_check = 0;
    std::vector<std::string> known_startup;
    friend bool operator==(const Config&, const Config&) = default;
};

// An object read field by field (absent fields take their defaults, unknown
// ones are ignored) or an array of at most nine values in field order.
ReadResult<Config> config_from_json(const aw::json& v);
ReadResult<AppProfileRule> app_profile_rule_from_json(const aw::json& v);
// The fields in declared order.
aw::ordered_json config_json(const Config& config);

// The stored document, or the defaults when it is absent, cannot be read or
// does not read as a Config. Never fails.
Config load_automation_config(store::SnapshotStore& store);
// Replaces the stored document whole; Db on a database failure.
Result<void> save_automation_config(store::SnapshotStore& store, const Config& config);

}  // namespace aw::app
