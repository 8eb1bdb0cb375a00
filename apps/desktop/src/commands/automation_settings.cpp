#include "commands/automation_settings.hpp"

#include <fmt/format.h>

#include "automation/automation_document.hpp"
#include "aw/store/snapshot_store.hpp"
#include "lib/names.hpp"
#include "lib/state.hpp"

namespace aw::app {

namespace {

constexpr std::string_view kKey = "automation";
constexpr std::size_t kConfigFields = 9;

std::string too_long(std::size_t n) { return fmt::format("invalid length {}, expected fewer elements in array", n); }

ReadResult<std::vector<AppProfileRule>> read_rules(const aw::json& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<AppProfileRule> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        auto rule = app_profile_rule_from_json(e);
        if (!rule) return std::unexpected(std::move(rule.error()));
        out.push_back(std::move(*rule));
    }
    return out;
}

// Reads the value of field `index` into the config.
std::optional<std::string> read_field(Config& c, std::size_t index, const aw::json& v) {
    auto take = [](auto r, auto& into) -> std::optional<std::string> {
        if (!r) return std::move(r.error());
        into = std::move(*r);
        return std::nullopt;
    };
    switch (index) {
        case 0: return take(read_bool(v), c.daily_diagnostic);
        case 1: return take(read_bool(v), c.weekly_cleanup);
        case 2: return take(read_bool(v), c.weekly_startup_check);
        case 3: return take(read_bool(v), c.auto_boost);
        case 4: return take(read_rules(v), c.app_profiles);
        case 5: return take(read_i64(v), c.last_diagnostic);
        case 6: return take(read_i64(v), c.last_cleanup);
        case 7: return take(read_i64(v), c.last_startup_check);
        case 8: return take(read_string_list(v), c.known_startup);
        default: return std::nullopt;
    }
}

constexpr std::string_view kFieldNames[kConfigFields] = {
    "daily_diagnostic", "weekly_cleanup",  "weekly_startup_check", "auto_boost",   "app_profiles",
    "last_diagnostic",  "last_cleanup",    "last_startup_check",   "known_startup"};

}  // namespace

ReadResult<AppProfileRule> app_profile_rule_from_json(const aw::json& v) {
    AppProfileRule rule;
    if (v.is_object()) {
        const auto exe = v.find("exe");
        if (exe == v.end()) return std::unexpected(missing_field("exe"));
        auto e = read_string(*exe);
        if (!e) return std::unexpected(std::move(e.error()));
        const auto profile = v.find("profile_id");
        if (profile == v.end()) return std::unexpected(missing_field("profile_id"));
        auto p = read_string(*profile);
        if (!p) return std::unexpected(std::move(p.error()));
        return AppProfileRule{std::move(*e), std::move(*p)};
    }
    if (v.is_array()) {
        if (v.size() < 2)
            return std::unexpected(
                fmt::format("invalid length {}, expected struct AppProfileRule with 2 elements", v.size()));
        if (v.size() > 2) return std::unexpected(too_long(v.size()));
        auto e = read_string(v[0]);
        if (!e) return std::unexpected(std::move(e.error()));
        auto p = read_string(v[1]);
        if (!p) return std::unexpected(std::move(p.error()));
        return AppProfileRule{std::move(*e), std::move(*p)};
    }
    return std::unexpected(invalid_type(v, "struct AppProfileRule"));
}

ReadResult<Config> config_from_json(const aw::json& v) {
    Config c;
    if (v.is_object()) {
        for (std::size_t i = 0; i < kConfigFields; ++i) {
            const auto it = v.find(kFieldNames[i]);
            if (it == v.end()) continue;
            if (auto error = read_field(c, i, *it)) return std::unexpected(std::move(*error));
        }
        return c;
    }
    if (v.is_array()) {
        if (v.size() > kConfigFields) return std::unexpected(too_long(v.size()));
        for (std::size_t i = 0; i < v.size(); ++i)
            if (auto error = read_field(c, i, v[i])) return std::unexpected(std::move(*error));
        return c;
    }
    return std::unexpected(invalid_type(v, "struct Config"));
}

aw::ordered_json config_json(const Config& c) {
    aw::ordered_json out = aw::ordered_json::object();
    out["daily_diagnostic"] = c.daily_diagnostic;
    out["weekly_cleanup"] = c.weekly_cleanup;
    out["weekly_startup_check"] = c.weekly_startup_check;
    out["auto_boost"] = c.auto_boost;
    aw::ordered_json rules = aw::ordered_json::array();
    for (const auto& r : c.app_profiles) {
        aw::ordered_json rule = aw::ordered_json::object();
        rule["exe"] = r.exe;
        rule["profile_id"] = r.profile_id;
        rules.push_back(std::move(rule));
    }
    out["app_profiles"] = std::move(rules);
    out["last_diagnostic"] = c.last_diagnostic;
    out["last_cleanup"] = c.last_cleanup;
    out["last_startup_check"] = c.last_startup_check;
    out["known_startup"] = c.known_startup;
    return out;
}

Config load_automation_config(store::SnapshotStore& store) {
    auto doc = store.get_setting<aw::json>(kKey);
    if (!doc) return Config{};
    auto config = config_from_json(*doc);
    return config ? std::move(*config) : Config{};
}

Result<void> save_automation_config(store::SnapshotStore& store, const Config& config) {
    return store.set_setting(kKey, config_json(config));
}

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
    return bind_args(in, [state = in.state]() -> CommandResult { return config_json(state->automation->load()); });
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

}  // namespace aw::app
