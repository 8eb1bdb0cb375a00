#pragma once
// The two commands of the automation settings page, over the document of
// automation/automation_config.hpp.

#include <vector>

#include "automation/automation_config.hpp"
#include "aw/common/error.hpp"
#include "lib/dispatch.hpp"

namespace aw::store {
class SnapshotStore;
}

namespace aw::app {

// The user's part of `config` made ready to store, each `exe` normalised
// (normalized_rule); refused (Invalid) past the limit of rules and for one
// executable with two rules.
Result<Config> normalize_user_config(Config config);

// The rules of `after` that `before` does not hold name a work profile that
// exists: NotFound "perfil {id}", or the profiles' read error when they
// cannot be read (nothing changed).
Result<void> check_rule_profiles(store::SnapshotStore& store, const std::vector<AppProfileRule>& before,
                                 const std::vector<AppProfileRule>& after);

template <>
struct ArgReader<Config> {
    static ReadResult<Config> read(const aw::json& v) { return config_from_json(v); }
};

template <>
struct ArgReader<ConfigChange> {
    static ReadResult<ConfigChange> read(const aw::json& v) { return config_change_from_json(v); }
};

std::expected<Body, aw::json> prepare_automation_get(const Invocation& in);
std::expected<Body, aw::json> prepare_automation_set(const Invocation& in);
std::expected<Body, aw::json> prepare_automation_change(const Invocation& in);

}  // namespace aw::app
