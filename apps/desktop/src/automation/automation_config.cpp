/*
 * Reads and writes the automation settings document as JSON, and applies the settings page's
 * changes to it. Each reader hands read_struct a shape naming the fields, plus a callback that
 * fills the field at a given index, so each shape's field order must match its switch over
 * indexes. config_change_from_json turns a request into a ConfigChange of optional parts.
 * apply_config_change folds that change into a Config after normalising its rules. config_json
 * writes the fields back in the order the Config shape reads them, and the load and save functions
 * pass that JSON through the snapshot store.
 */
#include "automation/automation_config.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "aw/store/snapshot_store.hpp"
#include "lib/change_fields.hpp"
#include "lib/names.hpp"

namespace aw::app {

namespace {

// The first rule that does not read fails the whole list, and with it the whole Config.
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
    // Each index is the position of its name in kConfigFields; a new field must go in the same
    // place in both.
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
    // Index 0 fills exe and every other index fills profile_id, as the callback below relies on.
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
    // Refused before any field is read, so a refusal never leaves a partly filled change.
    if (auto refused = not_a_change(v, kShape)) return std::unexpected(std::move(*refused));
    ConfigChange c;
    // A null switch stays unset, which apply_config_change treats as leaving the stored value;
    // only a present value is checked as a bool.
    const auto read_switch = [](const aw::json& field, std::optional<bool>& into) -> std::optional<std::string> {
        if (field.is_null()) return std::nullopt;
        bool value = false;
        if (auto error = take_read(read_bool(field), value)) return error;
        into = value;
        return std::nullopt;
    };
    // A null rule means none to add or remove; a rule that does not read fails the whole change.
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

Result<AppProfileRule> normalized_rule(AppProfileRule rule) {
    // For example, " Game.EXE " is kept as "game.exe"; "C:\games\game.exe" is refused for its
    // colon and backslashes, as is a name that trims to nothing.
    rule.exe = normalize_name(rule.exe);
    if (rule.exe.empty() || rule.exe.find_first_of("/:\\") != std::string::npos)
        return fail(CoreError::invalid("regra de aplicativo inválida"));
    return rule;
}

CoreError too_many_rules_error() {
    return CoreError::invalid(
        fmt::format("no máximo {} regras de aplicativo; remova uma para adicionar outra", kMaxAppProfileRules));
}

Result<void> apply_config_change(Config& config, ConfigChange change) {
    // Both rules are read as the stored ones were written.
    if (change.remove_rule) {
        // Nothing stored is refused for its spelling: a name that does not
        // normalise matches no stored rule.
        if (auto r = normalized_rule(*change.remove_rule)) change.remove_rule = std::move(*r);
    }
    if (change.add_rule) {
        auto r = normalized_rule(std::move(*change.add_rule));
        if (!r) return fail(std::move(r.error()));
        change.add_rule = std::move(*r);
    }
    // Rules are edited on a copy, and the switches are set only after the last possible refusal,
    // so a refused change leaves config untouched.
    std::vector<AppProfileRule> rules = config.app_profiles;
    const auto same_exe = [](std::string_view exe) {
        // Stored names are normalised again before comparing, so a stored spelling that was never
        // normalised still matches.
        return [exe](const AppProfileRule& r) { return normalize_name(r.exe) == exe; };
    };
    if (change.remove_rule) {
        const AppProfileRule& gone = *change.remove_rule;
        // A removal needs both the executable and the profile to match, and every matching copy
        // goes: [a.exe→p1, a.exe→p1] loses both.
        std::erase_if(rules, [&](const AppProfileRule& r) {
            return same_exe(gone.exe)(r) && r.profile_id == gone.profile_id;
        });
    }
    if (change.add_rule) {
        const auto first = std::ranges::find_if(rules, same_exe(change.add_rule->exe));
        if (first == rules.end()) {
            // The limit is checked only when appending; replacing the profile of a listed
            // executable is allowed even when the list already holds more than the limit.
            if (rules.size() >= kMaxAppProfileRules) return fail(too_many_rules_error());
            rules.push_back(*change.add_rule);
        } else {
            // One executable, one rule: the new profile in the rule's place.
            *first = *change.add_rule;
            // Later copies of the executable are removed from just past the replaced rule: [a→p1,
            // b→p2, a→p3] with a new a→p9 becomes [a→p9, b→p2].
            const auto kept = first - rules.begin();
            const auto copy = same_exe(change.add_rule->exe);
            rules.erase(std::remove_if(rules.begin() + kept + 1, rules.end(), copy), rules.end());
        }
    }
    if (change.daily_diagnostic) config.daily_diagnostic = *change.daily_diagnostic;
    if (change.weekly_cleanup) config.weekly_cleanup = *change.weekly_cleanup;
    if (change.weekly_startup_check) config.weekly_startup_check = *change.weekly_startup_check;
    if (change.auto_boost) config.auto_boost = *change.auto_boost;
    config.app_profiles = std::move(rules);
    return {};
}

// Keys are written in kConfigFields order under the same names, so the output reads back through
// config_from_json field for field.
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
    // Both a read error and an absent document give the defaults; the error is dropped here.
    if (!stored || !*stored) return Config{};
    return std::move(**stored);
}

Result<void> save_automation_config(store::SnapshotStore& store, const Config& config) {
    // The given config is written whole, bookkeeping included, with no merge against what is
    // stored.
    return store.set_setting(store::kAutomationDocument.key, config_json(config));
}

}  // namespace aw::app
