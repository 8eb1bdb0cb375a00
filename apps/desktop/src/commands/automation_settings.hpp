#pragma once
// The two commands of the automation settings page, over the document of
// automation/automation_config.hpp.

#include "automation/automation_config.hpp"
#include "aw/common/error.hpp"
#include "lib/dispatch.hpp"

namespace aw::app {

// The user's part of `config` made ready to store: at most 50 rules, each
// `exe` trimmed and lower-cased; Invalid "regra de aplicativo inválida" for an
// empty name or one with "/", ":" or "\".
Result<Config> normalize_user_config(Config config);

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
