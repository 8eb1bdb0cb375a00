/*
 * Wraps the PowerApi calls for power plans and power modes (overlays), the per-program GPU
 * preference values in the registry, and the "name=value;" text those values hold. GUID inputs are
 * upper-cased before they are compared with guid_text output or with the overlay table. Before
 * setting a plan or mode, the code checks it against the installed schemes or the known overlays,
 * so an unknown GUID gets a readable message instead of a bare OS code.
 */
#include "aw/win/power_settings.hpp"

#include <fmt/format.h>

#include "aw/common/text.hpp"
#include "utf16.hpp"

namespace aw::win {

namespace {

// Pairs an overlay GUID with the label shown to the user. kOverlays is the only set of GUIDs that
// set_power_overlay accepts and power_overlay_label names.
struct OverlayName {
    std::string_view guid;
    std::string_view label;
};
constexpr OverlayName kOverlays[] = {
    {kOverlayBestPerformance, "Melhor desempenho"},
    {kOverlayBalanced, "Equilibrado"},
    {kOverlayBestEfficiency, "Melhor eficiência de energia"},
    {kOverlayBatterySaver, "Economia de bateria"},
};

}  // namespace

std::optional<std::string> active_power_scheme(const PowerApi& power) {
    auto g = power.active_scheme();
    if (!g) return std::nullopt;
    return guid_text(*g);
}

// Asks for schemes by increasing index until enumerate_scheme fails, so the first failure ends the
// list. A scheme whose friendly name cannot be read is named by its GUID text. The active scheme
// is read once, before the loop; if it is unknown, no entry is marked active.
std::vector<PowerScheme> list_power_schemes(const PowerApi& power) {
    const auto active = active_power_scheme(power);
    std::vector<PowerScheme> out;
    for (std::uint32_t index = 0;; ++index) {
        const auto g = power.enumerate_scheme(index);
        if (!g) break;
        PowerScheme s;
        s.guid = guid_text(*g);
        if (auto units = power.read_friendly_name(*g)) {
            strip_trailing_nuls(*units);
            s.name = utf16_to_utf8(*units);
        } else {
            s.name = s.guid;
        }
        s.active = active && *active == s.guid;
        out.push_back(std::move(s));
    }
    return out;
}

// Upper-casing lets a lower-case GUID match. A well-formed GUID that is not installed gets the
// "does not exist" message rather than an OS error. The check builds the full scheme list,
// friendly names included.
Result<void> set_active_power_scheme(PowerApi& power, std::string_view guid) {
    const std::string wanted = ascii_upper(guid);
    bool installed = false;
    for (const auto& s : list_power_schemes(power)) installed = installed || s.guid == wanted;
    if (!installed) return fail(CoreError::win(fmt::format("Plano de energia {} não existe neste computador", wanted)));
    const auto parsed = parse_guid(wanted);
    if (!parsed) return fail(CoreError::win("GUID inválido"));
    if (const WinCode rc = power.set_active_scheme(*parsed); rc != 0)
        return fail(CoreError::win(fmt::format("PowerSetActiveScheme falhou: código {}", rc)));
    return {};
}

// Any GUID outside kOverlays, including empty text, gets the fallback label.
std::string power_overlay_label(std::string_view guid) {
    const std::string wanted = ascii_upper(guid);
    for (const auto& o : kOverlays)
        if (o.guid == wanted) return std::string(o.label);
    return "Personalizado";
}

// Only the 36-character GUID form without braces can match; anything else is refused before
// parse_guid runs.
Result<void> set_power_overlay(PowerApi& power, std::string_view guid) {
    const std::string wanted = ascii_upper(guid);
    bool known = false;
    if (wanted.size() == 36)
        for (const auto& o : kOverlays) known = known || o.guid == wanted;
    if (!known) return fail(CoreError::win(fmt::format("Modo de energia {} desconhecido", wanted)));
    const auto parsed = parse_guid(wanted);
    if (!parsed) return fail(CoreError::win("GUID inválido"));
    if (const WinCode rc = power.set_active_overlay(*parsed); rc != 0)
        return fail(CoreError::win(fmt::format("PowerSetActiveOverlayScheme falhou: código {}", rc)));
    return {};
}

// Each of the two values falls back to the balanced overlay when it cannot be read; only a key
// that cannot be opened gives nullopt.
std::optional<PowerOverlays> read_power_overlays(const Registry& registry) {
    auto key = registry.open_key(Hive::LocalMachine, kPowerSchemesKey, KeyAccess::Read);
    if (!key) return std::nullopt;
    auto read = [&](std::string_view name) {
        auto v = (*key)->read_text(name);
        return v ? ascii_upper(*v) : std::string(kOverlayBalanced);
    };
    return PowerOverlays{read("ActiveOverlayAcPowerScheme"), read("ActiveOverlayDcPowerScheme")};
}

std::optional<std::string> effective_power_overlay(const PowerApi& power) {
    auto g = power.effective_overlay();
    if (!g) return std::nullopt;
    return guid_text(*g);
}

// A missing key and a missing value both give nullopt, so the caller cannot tell them apart.
std::optional<std::string> get_gpu_preference(const Registry& registry, std::string_view exe) {
    auto key = registry.open_key(Hive::CurrentUser, kGpuPreferencesKey, KeyAccess::Read);
    if (!key) return std::nullopt;
    auto v = (*key)->read_text(exe);
    if (!v) return std::nullopt;
    return std::move(*v);
}

// With text, the key is created if needed and the value is written. With nullopt, the value is
// deleted, and both a missing key and a missing value count as success, so clearing twice is
// harmless.
Result<void> set_gpu_preference(Registry& registry, std::string_view exe, std::optional<std::string_view> text) {
    if (text) {
        auto key = registry.create_key(Hive::CurrentUser, kGpuPreferencesKey, KeyAccess::AllAccess);
        if (!key) return fail(CoreError::win(os_error_text(key.error())));
        if (auto set = (*key)->set_text(exe, *text); !set) return fail(CoreError::win(os_error_text(set.error())));
        return {};
    }
    auto key = registry.open_key(Hive::CurrentUser, kGpuPreferencesKey, KeyAccess::SetValue);
    if (!key) return {};  // no key, nothing to delete
    auto del = (*key)->delete_value(exe);
    if (!del && del.error() != codes::file_not_found) return fail(CoreError::win(os_error_text(del.error())));
    return {};
}

// Walks the ';'-separated segments in order and returns the trimmed value of the first segment
// whose trimmed name equals key, ignoring ASCII case; segments without '=' are skipped. For
// example, "A=1; b = 2 ;" with key "B" gives "2".
std::optional<std::string> find_setting_value(std::string_view text, std::string_view key) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(';', start);
        const std::string_view segment = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (const std::size_t eq = segment.find('='); eq != std::string_view::npos) {
            if (iequals_ascii(trim_space(segment.substr(0, eq)), key)) return trim_space(segment.substr(eq + 1));
        }
        if (end == std::string_view::npos) return std::nullopt;
        start = end + 1;
    }
}

// Returns every name in order, duplicates included, plus an empty name for a segment such as "=x".
// The `<=` bound lets the text after the last ';' be read, even when it is empty.
std::vector<std::string> setting_keys(std::string_view text) {
    std::vector<std::string> keys;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view pair = text.substr(start, end - start);
        start = end + 1;
        if (const std::size_t eq = pair.find('='); eq != std::string_view::npos)
            keys.emplace_back(aw::trim(pair.substr(0, eq)));
    }
    return keys;
}

// Rebuilds the text in "name=value;" form. Every earlier pair not named key (in any case) is kept,
// trimmed and in order, and segments without '=' are dropped; then key=value is appended if a
// value is given. A nullopt value therefore removes the key. For example, "A=1;Gpu=2" with key
// "gpu" and value "3" gives "A=1;gpu=3;".
std::string compose_preference_text(std::optional<std::string_view> earlier, std::string_view key,
                                    std::optional<std::string_view> value) {
    std::string out;
    if (earlier) {
        std::string_view text = *earlier;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find(';', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view pair = text.substr(start, end - start);
            start = end + 1;
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos) continue;
            const std::string_view left = aw::trim(pair.substr(0, eq));
            const std::string_view right = aw::trim(pair.substr(eq + 1));
            if (iequals_ascii(left, key)) continue;
            out += left;
            out += '=';
            out += right;
            out += ';';
        }
    }
    if (value) {
        out += key;
        out += '=';
        out += *value;
        out += ';';
    }
    return out;
}

}  // namespace aw::win
