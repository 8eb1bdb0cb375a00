#include "automation/automation_config.hpp"

#include <algorithm>

#include "aw/store/snapshot_store.hpp"

namespace aw::app {

namespace {

ReadResult<std::vector<AppProfileRule>> read_rules(const aw::json& v) {
    if (!v.is_array()) return std::unexpected(invalid_json_type(v, "a sequence"));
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
    switch (index) {
        case 0: return take_read(read_bool(v), c.daily_diagnostic);
        case 1: return take_read(read_bool(v), c.weekly_cleanup);
        case 2: return take_read(read_bool(v), c.weekly_startup_check);
        case 3: return take_read(read_bool(v), c.auto_boost);
        case 4: return take_read(read_rules(v), c.app_profiles);
        case 5: return take_read(read_i64(v), c.last_diagnostic);
        case 6: return take_read(read_i64(v), c.last_cleanup);
        case 7: return take_read(read_i64(v), c.last_startup_check);
        case 8: return take_read(read_string_list(v), c.known_startup);
        default: return std::nullopt;
    }
}

// Every field has its default: an object may leave any out, an array may end early.
constexpr StructField kConfigFields[] = {
    {"daily_diagnostic", FieldPresence::defaulted},   {"weekly_cleanup", FieldPresence::defaulted},
    {"weekly_startup_check", FieldPresence::defaulted}, {"auto_boost", FieldPresence::defaulted},
    {"app_profiles", FieldPresence::defaulted},       {"last_diagnostic", FieldPresence::defaulted},
    {"last_cleanup", FieldPresence::defaulted},       {"last_startup_check", FieldPresence::defaulted},
    {"known_startup", FieldPresence::defaulted}};
constexpr StructShape kConfigShape{"struct Config", kConfigFields, ObjectOrder::field_order, ArrayLength::length_first};

}  // namespace

ReadResult<AppProfileRule> app_profile_rule_from_json(const aw::json& v) {
    static constexpr StructField kFields[] = {{"exe"}, {"profile_id"}};
    static constexpr StructShape kShape{"struct AppProfileRule", kFields, ObjectOrder::field_order,
                                        ArrayLength::length_first};
    AppProfileRule rule;
    auto error = read_struct(v, kShape, [&](std::size_t i, const aw::json& field) {
        return take_read(read_string(field), i == 0 ? rule.exe : rule.profile_id);
    });
    if (error) return std::unexpected(std::move(*error));
    return rule;
}

ReadResult<Config> config_from_json(const aw::json& v) {
    Config c;
    auto error = read_struct(v, kConfigShape,
                             [&](std::size_t i, const aw::json& field) { return read_field(c, i, field); });
    if (error) return std::unexpected(std::move(*error));
    return c;
}

ReadResult<ConfigChange> config_change_from_json(const aw::json& v) {
    static constexpr StructField kFields[] = {
        {"daily_diagnostic", FieldPresence::defaulted}, {"weekly_cleanup", FieldPresence::defaulted},
        {"weekly_startup_check", FieldPresence::defaulted}, {"auto_boost", FieldPresence::defaulted},
        {"add_rule", FieldPresence::defaulted},         {"remove_rule", FieldPresence::defaulted}};
    static constexpr StructShape kShape{"struct ConfigChange", kFields, ObjectOrder::field_order,
                                        ArrayLength::length_first};
    ConfigChange c;
    const auto read_switch = [](const aw::json& field, std::optional<bool>& into) -> std::optional<std::string> {
        if (field.is_null()) return std::nullopt;
        bool value = false;
        if (auto error = take_read(read_bool(field), value)) return error;
        into = value;
        return std::nullopt;
    };
    const auto read_rule = [](const aw::json& field,
                              std::optional<AppProfileRule>& into) -> std::optional<std::string> {
        if (field.is_null()) return std::nullopt;
        auto rule = app_profile_rule_from_json(field);
        if (!rule) return std::move(rule.error());
        into = std::move(*rule);
        return std::nullopt;
    };
    auto error = read_struct(v, kShape, [&](std::size_t i, const aw::json& field) -> std::optional<std::string> {
        switch (i) {
            case 0: return read_switch(field, c.daily_diagnostic);
            case 1: return read_switch(field, c.weekly_cleanup);
            case 2: return read_switch(field, c.weekly_startup_check);
            case 3: return read_switch(field, c.auto_boost);
            case 4: return read_rule(field, c.add_rule);
            case 5: return read_rule(field, c.remove_rule);
            default: return std::nullopt;
        }
    });
    if (error) return std::unexpected(std::move(*error));
    return c;
}

void apply_config_change(Config& config, const ConfigChange& change) {
    if (change.daily_diagnostic) config.daily_diagnostic = *change.daily_diagnostic;
    if (change.weekly_cleanup) config.weekly_cleanup = *change.weekly_cleanup;
    if (change.weekly_startup_check) config.weekly_startup_check = *change.weekly_startup_check;
    if (change.auto_boost) config.auto_boost = *change.auto_boost;
    if (change.remove_rule) {
        auto& rules = config.app_profiles;
        if (const auto it = std::ranges::find(rules, *change.remove_rule); it != rules.end()) rules.erase(it);
    }
    if (change.add_rule) config.app_profiles.push_back(*change.add_rule);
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
    auto stored = store.read_document<Config>(store::kAutomationDocument, config_from_json);
    if (!stored || !*stored) return Config{};
    return std::move(**stored);
}

Result<void> save_automation_config(store::SnapshotStore& store, const Config& config) {
    return store.set_setting(store::kAutomationDocument.key, config_json(config));
}

}  // namespace aw::app
