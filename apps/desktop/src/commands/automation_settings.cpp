#include "commands/automation_settings.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "automation/automation_document.hpp"
#include "aw/business/work_profiles.hpp"
#include "aw/store/snapshot_store.hpp"
#include "lib/state.hpp"

namespace aw::app {

Result<Config> normalize_user_config(Config config) {
    // What is sent is stored whole or not at all: nothing past the limit is
    // dropped unsaid.
    if (config.app_profiles.size() > kMaxAppProfileRules) return fail(too_many_rules_error());
    for (auto& rule : config.app_profiles) {
        auto normalized = normalized_rule(std::move(rule));
        if (!normalized) return fail(std::move(normalized.error()));
        rule = std::move(*normalized);
    }
    for (auto it = config.app_profiles.begin(); it != config.app_profiles.end(); ++it)
        if (std::any_of(config.app_profiles.begin(), it, [&](const AppProfileRule& r) { return r.exe == it->exe; }))
            return fail(CoreError::invalid(
                fmt::format("uma regra por executável: {} aparece mais de uma vez", it->exe)));
    return config;
}

Result<void> check_rule_profiles(store::SnapshotStore& store, const std::vector<AppProfileRule>& before,
                                 const std::vector<AppProfileRule>& after) {
    std::vector<const AppProfileRule*> added;
    for (const auto& rule : after)
        if (std::ranges::find(before, rule) == before.end()) added.push_back(&rule);
    if (added.empty()) return {};
    // Profiles that cannot be read are not the built-ins: no rule is stored
    // against a list the user cannot see.
    auto profiles = business::read_work_profiles(store);
    if (!profiles) return fail(store::SnapshotStore::nothing_changed(profiles.error()));
    for (const AppProfileRule* rule : added)
        if (std::ranges::none_of(*profiles, [&](const business::WorkProfile& p) { return p.id == rule->profile_id; }))
            return fail(business::profile_not_found(rule->profile_id));
    return {};
}

std::expected<Body, aw::json> prepare_automation_get(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult {
        auto config = state->automation->read();
        if (!config) return fail(std::move(config.error()));
        return config_json(*config);
    });
}

std::expected<Body, aw::json> prepare_automation_set(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](Config config) -> CommandResult {
            auto user = normalize_user_config(std::move(config));
            if (!user) return fail(std::move(user.error()));
            auto stored = state->automation->change_user_part([&](Config& doc) -> Result<void> {
                if (auto named = check_rule_profiles(*state->store, doc.app_profiles, user->app_profiles); !named)
                    return named;
                doc = *user;
                return {};
            });
            if (!stored) return fail(std::move(stored.error()));
            return aw::ordered_json(nullptr);
        },
        Key<Config>{"config"});
}

// The page's changes: each over the document as stored when it is made, so
// that two made at once (two switches, two windows) are both kept. Answers
// the stored document, and only what it stored.
std::expected<Body, aw::json> prepare_automation_change(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](ConfigChange change) -> CommandResult {
            auto stored = state->automation->change_user_part([&](Config& user) -> Result<void> {
                const std::vector<AppProfileRule> before = user.app_profiles;
                if (auto changed = apply_config_change(user, std::move(change)); !changed) return changed;
                return check_rule_profiles(*state->store, before, user.app_profiles);
            });
            if (!stored) return fail(std::move(stored.error()));
            return config_json(*stored);
        },
        Key<ConfigChange>{"change"});
}

}  // namespace aw::app
