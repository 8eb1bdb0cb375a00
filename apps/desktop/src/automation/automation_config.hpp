#pragma once
// The automation settings document (settings key "automation"). The user edits
// the switches and the rules on the settings page; the time and known-entry
// fields are the automation thread's bookkeeping.

#include <cstdint>
#include <optional>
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

// One change the settings page makes: the switches it names, a rule
// removed, then a rule added. What it does not name stays as stored, so
// changes made at once from two places are all kept.
struct ConfigChange {
    std::optional<bool> daily_diagnostic;
    std::optional<bool> weekly_cleanup;
    std::optional<bool> weekly_startup_check;
    std::optional<bool> auto_boost;
    std::optional<AppProfileRule> add_rule;
    std::optional<AppProfileRule> remove_rule;
};

// An object read field by field (absent fields take their defaults, unknown
// ones are ignored) or an array of at most nine values in field order.
ReadResult<Config> config_from_json(const aw::json& v);
ReadResult<AppProfileRule> app_profile_rule_from_json(const aw::json& v);
// An object of the fields to change, each optional or null for unchanged. A
// name it does not know, and any other JSON value (an array read by position
// would change what the caller did not mean), are refused.
ReadResult<ConfigChange> config_change_from_json(const aw::json& v);

// The executable of a rule as rules are stored and compared: trimmed and
// lower-cased; Invalid "regra de aplicativo inválida" for an empty name or
// one with "/", ":" or "\".
Result<AppProfileRule> normalized_rule(AppProfileRule rule);
// Invalid, naming the limit: a new rule past kMaxAppProfileRules.
CoreError too_many_rules_error();

// `change` made over `config`, whose rules are stored ones: the rules equal
// to `remove_rule` (its exe normalised) go, all copies of it an older
// release kept; `add_rule` (normalised) replaces the profile of the rule of
// its exe, copies of it folded into that one, or is appended, refused past
// the limit. Rules a document holds past the limit or twice stay until the
// user removes them: none is dropped unasked. Nothing is changed on a refusal.
Result<void> apply_config_change(Config& config, ConfigChange change);
// The fields in declared order.
aw::ordered_json config_json(const Config& config);

// The stored document, or the defaults when it is absent, cannot be read or
// does not read as a Config. Never fails.
Config load_automation_config(store::SnapshotStore& store);
// Replaces the stored document whole; Db on a database failure.
Result<void> save_automation_config(store::SnapshotStore& store, const Config& config);

}  // namespace aw::app
