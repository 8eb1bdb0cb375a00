#pragma once
// Starting a game for a session: store games through the store's own link,
// opened by the Windows shell (Explorer, named by its full path); other games
// by their executable, which must be a ".exe" inside the game's own folder,
// started in that folder, never through a command interpreter, and through
// Explorer when the program runs elevated so that the game does not inherit
// the elevation.

#include <expected>
#include <string>
#include <string_view>

#include "aw/gaming/library.hpp"
#include "aw/win/platform.hpp"

namespace aw::gaming {

inline constexpr std::string_view kLaunchUseLauncher = "inicie o jogo pelo launcher dele; a sessão espera o jogo abrir";
inline constexpr std::string_view kLaunchOutsideFolder = "o executável precisa ser um arquivo .exe na pasta do jogo";

// The store link of a game, or none when it is not started by link.
std::optional<std::string> store_launch_link(const Game& game);

// Starts the game; the text of the failure otherwise.
std::expected<void, std::string> launch_game(const win::Platform& platform, const Game& game, bool elevated);

}  // namespace aw::gaming
