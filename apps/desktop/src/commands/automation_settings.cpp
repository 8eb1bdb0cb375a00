#include "commands/automation_settings.hpp"

#include "automation/automation_document.hpp"
#include "aw/store/snapshot_store.hpp"
#include "lib/names.hpp"
#include "lib/state.hpp"

namespace aw::app {

Result<Config> normalize_user_config(Config config) {
    // Rules past the limit are dropped before any is checked.
    if (config.app_profiles.size() > kMaxAppProfileRules) config.app_profiles.resize(kMaxAppProfileRules);
    for (auto& rule : config.app_profiles) {
        rule.exe = normalize_name(rule.exe);
        if (rule.exe.empty() || rule.exe.find_first_of("/:\\") != std::string::npos)
            return fail(CoreError::invalid("regra de aplicativo inválida"));
    }
    return config;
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
            if (auto saved = state->automation->save_user_part(*user); !saved) return fail(std::move(saved.error()));
            return aw::ordered_json(nullptr);
        },
        Key<Config>{"config"});
}

// The page's changes: each over the document as stored when it is made, so
// that two made at once (two switches, two windows) are both kept. Answers
// the stored document.
std::expected<Body, aw::json> prepare_automation_change(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](ConfigChange change) -> CommandResult {
            // A rule added is checked as one saved whole is.
            if (change.add_rule) {
                Config added;
                added.app_profiles = {std::move(*change.add_rule)};
                auto checked = normalize_user_config(std::move(added));
                if (!checked) return fail(std::move(checked.error()));
                change.add_rule = std::move(checked->app_profiles.front());
            }
            auto stored = state->automation->change_user_part([&](Config& user) -> Result<void> {
                apply_config_change(user, change);
                if (user.app_profiles.size() > kMaxAppProfileRules) user.app_profiles.resize(kMaxAppProfileRules);
                return {};
            });
            if (!stored) return fail(std::move(stored.error()));
            return config_json(*stored);
        },
        Key<ConfigChange>{"change"});
}

}  // namespace aw::app
