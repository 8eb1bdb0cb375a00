#pragma once
// The game library's commands: `games_list`, `game_add`, `game_remove`,
// `game_profile_save`, `boost_preview` and `game_graphics_set`. None takes
// the busy lock: they read the machine, or make single journalled changes;
// `game_graphics_set` holds the graphics settings' item lock (hold_item).

#include <string_view>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/gaming/profiles.hpp"
#include "lib/dispatch.hpp"

namespace aw::app {

struct AppState;

Result<aw::ordered_json> games_list(AppState& state);
Result<aw::ordered_json> game_add(AppState& state, std::string_view name, std::string_view exe);
Result<aw::ordered_json> game_remove(AppState& state, std::string_view exe);
Result<aw::ordered_json> game_profile_save(AppState& state, std::string_view game_id, const gaming::Profile& profile);
Result<aw::ordered_json> boost_preview_task(AppState& state, std::string_view game_id);
Result<aw::ordered_json> game_graphics_set_task(AppState& state, std::string_view game_id, std::string_view setting,
                                                bool on);

std::expected<Body, aw::json> prepare_games_list(const Invocation& in);
std::expected<Body, aw::json> prepare_game_add(const Invocation& in);
std::expected<Body, aw::json> prepare_game_remove(const Invocation& in);
std::expected<Body, aw::json> prepare_game_profile_save(const Invocation& in);
std::expected<Body, aw::json> prepare_boost_preview(const Invocation& in);
std::expected<Body, aw::json> prepare_game_graphics_set(const Invocation& in);

}  // namespace aw::app
