/*
 * Binds the game-library commands to their bodies. Each prepare function reads its named JSON
 * arguments through bind_args and captures the application state. Each body calls one gaming
 * function against the state's store and platform, and any error it returns becomes a failed
 * result through fail. The two ArgReader specialisations let bind_args read a graphics setting
 * word and a game profile. The graphics command holds the "graphics" item lock for its whole body
 * and returns the new graphics state together with what the store could not record.
 */
#include "commands/game_commands.hpp"

#include "aw/gaming/graphics.hpp"
#include "aw/store/unrecorded.hpp"
#include "aw/gaming/library.hpp"
#include "aw/gaming/preflight.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/store/snapshot_store.hpp"
#include "lib/state.hpp"

namespace aw::app {

namespace {

// The two settings `game_graphics_set` switches.
struct GraphicsSetting {
    // The accepted word, copied from the reader's fixed table, so it is always "gpu" or
    // "windowed".
    std::string word;
};

}  // namespace

template <>
struct ArgReader<GraphicsSetting> {
    static ReadResult<GraphicsSetting> read(const aw::json& v) {
        static constexpr std::string_view kWords[] = {"gpu", "windowed"};
        // read_unit_variant yields an index into kWords or an error. The error is passed on
        // unchanged; on success the index picks the word, so index 1 gives "windowed".
        auto index = read_unit_variant(v, std::span<const std::string_view>(kWords));
        if (!index) return std::unexpected(std::move(index.error()));
        return GraphicsSetting{std::string(kWords[*index])};
    }
};

template <>
struct ArgReader<gaming::Profile> {
    // Parsing, and every error it reports, comes entirely from gaming::profile_from_json.
    static ReadResult<gaming::Profile> read(const aw::json& v) { return gaming::profile_from_json(v); }
};

Result<aw::ordered_json> games_list(AppState& state) {
    return gaming::game_library_json(gaming::game_library(*state.store, state.platform));
}

Result<aw::ordered_json> game_add(AppState& state, std::string_view name, std::string_view exe) {
    auto added = gaming::game_add(*state.store, state.platform, name, exe);
    if (!added) return fail(std::move(added.error()));
    aw::ordered_json out = aw::ordered_json::object();
    // The answer holds the manual games as gaming::game_add returned them, plus its already_listed
    // flag, which the front end reads to tell a new entry from one that was already there.
    out["games"] = gaming::manual_games_json(added->games);
    out["already_listed"] = added->already_listed;
    return out;
}

Result<aw::ordered_json> game_remove(AppState& state, std::string_view exe) {
    // Succeeds with JSON null; only the remove's error is passed on.
    if (auto removed = gaming::game_remove(*state.store, state.platform, exe); !removed) return fail(std::move(removed.error()));
    return aw::ordered_json(nullptr);
}

Result<aw::ordered_json> game_profile_save(AppState& state, std::string_view game_id, const gaming::Profile& profile) {
    if (auto saved = gaming::save_game_profile(*state.store, game_id, profile); !saved) return fail(std::move(saved.error()));
    return aw::ordered_json(nullptr);
}

Result<aw::ordered_json> boost_preview_task(AppState& state, std::string_view game_id) {
    // The user's protection lists are read first. If they cannot be read, the preview fails
    // instead of running without them.
    auto lists = protection_lists(state);
    if (!lists) return fail(std::move(lists.error()));
    auto preview = gaming::boost_preview(*state.store, state.platform, *state.monitor, *lists, game_id);
    if (!preview) return fail(std::move(preview.error()));
    return gaming::boost_preview_json(*preview);
}

Result<aw::ordered_json> game_graphics_set_task(AppState& state, std::string_view game_id, std::string_view setting,
                                                bool on) {
    // One step with any undo of a graphics setting.
    const auto item = hold_item(state, "graphics");
    // The lock taken just above lives until return. The lookup, the change and the JSON therefore
    // form one step with every other holder of the "graphics" item.
    auto game = gaming::find_game(*state.store, state.platform, game_id);
    if (!game) return fail(std::move(game.error()));
    // set_game_graphics fills this collector through the pointer with changes the store failed to
    // journal. Its JSON is sent under "unrecorded".
    store::Unrecorded unrecorded;
    auto next =
        gaming::set_game_graphics(*state.store, state.platform, state.monitor->adapters, *game, setting, on, &unrecorded);
    if (!next) return fail(std::move(next.error()));
    aw::ordered_json answer = gaming::graphics_state_json(*next);
    answer["unrecorded"] = unrecorded.json();
    return answer;
}

// ---- command bodies ------------------------------------------------------------------------

std::expected<Body, aw::json> prepare_games_list(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult { return games_list(*state); });
}

std::expected<Body, aw::json> prepare_game_add(const Invocation& in) {
    // Reads the string keys "name" and "exe" and hands them to the lambda in that order.
    return bind_args(
        in,
        [state = in.state](std::string name, std::string exe) -> CommandResult { return game_add(*state, name, exe); },
        Key<std::string>{"name"}, Key<std::string>{"exe"});
}

std::expected<Body, aw::json> prepare_game_remove(const Invocation& in) {
    return bind_args(
        in, [state = in.state](std::string exe) -> CommandResult { return game_remove(*state, exe); },
        Key<std::string>{"exe"});
}

std::expected<Body, aw::json> prepare_game_profile_save(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](std::string id, gaming::Profile profile) -> CommandResult {
            return game_profile_save(*state, id, profile);
        },
        Key<std::string>{"gameId"}, Key<gaming::Profile>{"profile"});
}

std::expected<Body, aw::json> prepare_boost_preview(const Invocation& in) {
    return bind_args(
        in, [state = in.state](std::string id) -> CommandResult { return boost_preview_task(*state, id); },
        Key<std::string>{"gameId"});
}

std::expected<Body, aw::json> prepare_game_graphics_set(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](std::string id, GraphicsSetting setting, bool on) -> CommandResult {
            // Only the setting's word is passed on, already limited to the reader's two words.
            return game_graphics_set_task(*state, id, setting.word, on);
        },
        Key<std::string>{"gameId"}, Key<GraphicsSetting>{"setting"}, Key<bool>{"on"});
}

}  // namespace aw::app
