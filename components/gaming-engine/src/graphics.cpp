// Per-game GPU preference and windowed-game optimisation.
#include "aw/gaming/graphics.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "aw/common/text.hpp"
#include "aw/gaming/profiles.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/store/unrecorded.hpp"
#include "aw/win/gpu_adapters.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/power_settings.hpp"
#include "aw/win/system.hpp"

namespace aw::gaming {

namespace {

// Registry value name passed to get_gpu_preference in place of an executable path, to read the
// settings that apply to every program.
constexpr std::string_view kGlobalSettings = "DirectXUserGlobalSettings";
constexpr std::string_view kGpuKey = "GpuPreference";
constexpr std::string_view kWindowedKey = "SwapEffectUpgradeEnable";
// Lowest OS build number accepted for the windowed-game setting; graphics_state compares it with
// the build that os_version_info reports.
constexpr std::uint32_t kWindows11Build = 22000;

// If local_path yields nothing, the file counts as not existing. The error_code overload makes a
// filesystem failure return false instead of throwing.
bool is_existing_file(const win::SystemApi& system, std::string_view path) {
    auto local = system.local_path(path);
    std::error_code ec;
    return local && std::filesystem::is_regular_file(*local, ec);
}

// The setting is on only when the global text has the windowed key set to exactly "1"; missing
// text or a missing key counts as off.
bool global_windowed_on(const win::Registry& registry) {
    auto text = win::get_gpu_preference(registry, kGlobalSettings);
    if (!text) return false;
    auto v = win::find_setting_value(*text, kWindowedKey);
    return v && *v == "1";
}

// Returns false when the text or the key is missing, so an executable with no settings never
// matches.
bool key_is(const std::optional<std::string>& text, std::string_view key, std::string_view want) {
    if (!text) return false;
    auto v = win::find_setting_value(*text, key);
    return v && *v == want;
}

// The executables already changed when a later one fails, for the error text.
std::string changed_list(const std::vector<std::string>& changed) {
    // Example: {"a.exe", "b.exe"} gives "a.exe, b.exe"; the first item gets no separator.
    std::string list;
    for (const std::string& c : changed) list += (list.empty() ? "" : ", ") + c;
    return list;
}

}  // namespace

ordered_json graphics_state_json(const GraphicsState& s) {
    ordered_json o = ordered_json::object();
    o["exes"] = s.exes;
    o["hybrid"] = s.hybrid;
    o["dedicated_name"] = s.dedicated_name ? ordered_json(*s.dedicated_name) : ordered_json(nullptr);
    o["gpu_high"] = s.gpu_high;
    o["windowed_supported"] = s.windowed_supported;
    o["windowed_on"] = s.windowed_on;
    return o;
}

// Collects the game's executables that exist on disk and pass is_game_process, then checks the
// adapters for a hybrid setup and reads each executable's registry text. With no registry, the
// registry-based fields keep their defaults.
GraphicsState graphics_state(store::SnapshotStore& store, const win::Platform& platform,
                             std::span<const win::GpuAdapter> adapters, const Game& game) {
    GraphicsState s;
    const Profile profile = profile_for(store, game.id);
    std::vector<std::string> candidates;
    // The game's own executable comes first, then the profile's known ones.
    if (game.exe) candidates.push_back(*game.exe);
    candidates.insert(candidates.end(), profile.known_exes.begin(), profile.known_exes.end());
    for (std::string path : candidates) {
        // Forward slashes become backslashes, so the registry lookups and the duplicate check see
        // one form.
        std::replace(path.begin(), path.end(), '/', '\\');
        if (!platform.system || !is_existing_file(*platform.system, path)) continue;
        if (!is_game_process(game, path)) continue;
        // Duplicates are dropped regardless of ASCII case.
        if (std::ranges::any_of(s.exes, [&](const std::string& e) { return iequals_ascii(e, path); })) continue;
        s.exes.push_back(std::move(path));
    }

    bool integrated = false, dedicated = false;
    for (const win::GpuAdapter& a : adapters) {
        // An adapter counts as dedicated when it has at least kDedicatedVideoMemory of its own
        // video memory; the first such adapter names the dedicated GPU.
        if (a.dedicated_vram >= kDedicatedVideoMemory) {
            if (!dedicated) s.dedicated_name = a.name;
            dedicated = true;
        } else {
            integrated = true;
        }
    }
    // Hybrid needs at least one adapter of each kind.
    s.hybrid = integrated && dedicated;

    if (!platform.registry) return s;
    const win::Registry& registry = *platform.registry;
    const bool global_on = global_windowed_on(registry);
    if (!s.exes.empty()) {
        // gpu_high is true only when every executable has GpuPreference set to "2". The empty list
        // is skipped first, so all_of cannot report true over nothing.
        s.gpu_high = std::ranges::all_of(s.exes, [&](const std::string& exe) {
            return key_is(win::get_gpu_preference(registry, exe), kGpuKey, "2");
        });
        // With the global setting on, an executable follows it unless its own text sets the key to
        // something other than "1". With the global setting off, each executable must set "1"
        // itself.
        if (global_on) {
            s.windowed_on = std::ranges::none_of(s.exes, [&](const std::string& exe) {
                auto text = win::get_gpu_preference(registry, exe);
                if (!text) return false;
                auto v = win::find_setting_value(*text, kWindowedKey);
                return v && *v != "1";
            });
        } else {
            s.windowed_on = std::ranges::all_of(s.exes, [&](const std::string& exe) {
                return key_is(win::get_gpu_preference(registry, exe), kWindowedKey, "1");
            });
        }
    }
    const auto os = win::os_version_info(registry);
    s.windowed_supported = os && os->build_number >= kWindows11Build;
    return s;
}

Result<GraphicsState> set_game_graphics(store::SnapshotStore& store, const win::Platform& platform,
                                        std::span<const win::GpuAdapter> adapters, const Game& game,
                                        std::string_view setting, bool on, store::Unrecorded* unrecorded) {
    // The state is read fresh, so the checks and the executable list match the registry as it is
    // now.
    const GraphicsState state = graphics_state(store, platform, adapters, game);
    if (state.exes.empty())
        return fail(CoreError::invalid("executável do jogo ainda desconhecido; inicie uma sessão com o jogo aberto"));
    if (!platform.registry) return fail(CoreError::win("registro indisponível"));
    win::Registry& registry = *platform.registry;
    const bool global_on = global_windowed_on(registry);

    std::string_view key;
    std::optional<std::string_view> value;
    std::string_view label;
    if (setting == "windowed") {
        if (!state.windowed_supported) return fail(CoreError::invalid("requer Windows 11"));
        key = kWindowedKey;
        if (on) {
            value = "1";
            label = "otimização para jogos em janela ativada";
        } else {
            // Turning the setting off writes an explicit "0" only when the global setting is on,
            // because an executable without the key follows the global value. Otherwise no value
            // is passed for the key.
            if (global_on) value = "0";
            label = "otimização para jogos em janela desativada";
        }
    } else if (setting == "gpu") {
        if (!state.hybrid) return fail(CoreError::invalid("este computador não tem GPU integrada e dedicada"));
        key = kGpuKey;
        // Turning it off passes no value for the key to compose_preference_text.
        if (on) value = "2";
        label = on ? "GPU de alto desempenho" : "GPU padrão do Windows";
    } else {
        return fail(CoreError::invalid(fmt::format("configuração desconhecida: {}", setting)));
    }

    std::vector<std::string> changed;
    // Executables are changed one at a time. A failure partway stops the loop, leaves the
    // executables already changed as they are, and lists them in the error.
    for (const std::string& exe : state.exes) {
        const std::optional<std::string> earlier = win::get_gpu_preference(registry, exe);
        const std::string next = win::compose_preference_text(earlier, key, value);
        // Nothing to do when the composed text equals the stored text, or when both are empty or
        // absent.
        if ((earlier && next == *earlier) || (next.empty() && !earlier)) continue;

        // The journal row comes first, with the whole previous text, so the
        // change is in the history (and undoable) whatever happens next.
        ordered_json before = ordered_json::object();
        before["exe"] = exe;
        before["value"] = earlier ? ordered_json(*earlier) : ordered_json(nullptr);
        store::OperationSpec journal_row;
        journal_row.category = "graphics";
        journal_row.description = fmt::format("{}: {}", game.name, label);
        journal_row.before = std::move(before);
        journal_row.risk = store::Risk::Low;
        journal_row.requires_admin = false;
        journal_row.reversible = true;
        auto begun = store.begin_operation(journal_row);
        // If the journal row cannot be started, this executable's registry entry is not touched.
        // The first failure returns the store's error unchanged; a later one also names the
        // executables already changed.
        if (!begun) {
            if (changed.empty()) return fail(std::move(begun.error()));
            return fail(CoreError::db(
                fmt::format("{} (já alterados: {})", store::database_cause(begun.error()), changed_list(changed))));
        }
        auto pending = std::move(*begun);

        // An empty composed text is passed as no value.
        auto written = win::set_gpu_preference(
            registry, exe, next.empty() ? std::nullopt : std::optional<std::string_view>(next));
        if (!written) {
            // The journal row is closed as failed with the OS error text, so the history shows the
            // attempt.
            store::SnapshotStore::finish_operation(std::move(pending), store::OperationStatus::Failed, nullptr,
                                                   written.error().display());
            if (changed.empty()) return fail(std::move(written.error()));
            return fail(CoreError::win(fmt::format("{} (já alterados: {})", written.error().display(),
                                                   changed_list(changed))));
        }
        ordered_json after = ordered_json::object();
        after["value"] = next.empty() ? ordered_json(nullptr) : ordered_json(next);
        // The registry write has already happened at this point. If recording the outcome fails,
        // the change stays; when an Unrecorded is given, the failure is noted there instead of
        // failing the call.
        auto [record, recorded] = store::SnapshotStore::write_outcome(
            std::move(pending), store::OperationStatus::Succeeded, std::move(after), std::nullopt);
        if (!recorded && unrecorded)
            unrecorded->note(fmt::format("{}: {} em {}", game.name, label, exe), recorded.error());
        changed.push_back(exe);
    }
    // Returns the state read back from the registry after the writes.
    return graphics_state(store, platform, adapters, game);
}

}  // namespace aw::gaming
