/*
 * Starts a game through its store's URI when the game has a usable launch key, otherwise by
 * running its own executable. A store URI is handed to explorer.exe as an argument. A direct start
 * is refused unless the executable is an .exe strictly inside the game's install folder and is not
 * a known non-game program. Each start is detached, and an OS failure becomes a CoreError carrying
 * the system's error text.
 */
#include "aw/gaming/launch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "aw/common/text.hpp"
#include "aw/common/win_path.hpp"
#include "aw/win/shell.hpp"
#include "aw/win/system.hpp"
#include "aw/win/win_error.hpp"

namespace aw::gaming {

namespace {

// An empty string passes, so callers also check for emptiness.
bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Limits the key to letters, digits, '-' and '_', so it cannot add path or query parts to the URI.
bool epic_key_chars(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    });
}

// Falls back from the SystemRoot variable to the Windows directory, then to a fixed default.
// Trailing separators are trimmed, so "C:\Windows\" gives "C:\Windows\explorer.exe".
std::string explorer_path(const win::SystemApi& system) {
    std::string root = system.env("SystemRoot").value_or("");
    if (root.empty()) root = system.windows_directory().value_or("C:\\Windows");
    while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
    return root + "\\explorer.exe";
}

Result<void> start(win::ShellApi& shell, win::StartRequest request) {
    auto r = shell.start_detached(request);
    if (!r) return fail(CoreError::win(win::os_error_text(r.error())));
    return {};
}

}  // namespace

std::optional<std::string> store_launch_link(const Game& game) {
    if (!game.launch_key) return std::nullopt;
    const std::string& key = *game.launch_key;
    switch (game.source) {
        case GameSource::Steam:
            if (!key.empty() && all_digits(key)) return fmt::format("steam://rungameid/{}", key);
            break;
        case GameSource::Epic:
            if (epic_key_chars(key)) return fmt::format("com.epicgames.launcher://apps/{}?action=launch&silent=true", key);
            break;
        case GameSource::Ubisoft:
            if (!key.empty() && all_digits(key)) return fmt::format("uplay://launch/{}/0", key);
            break;
        default: break;
    }
    return std::nullopt;
}

Result<void> launch_game(const win::Platform& platform, const Game& game, bool elevated) {
    if (auto link = store_launch_link(game))
        return start(*platform.shell, {explorer_path(*platform.system), {*link}, {}});
    // Xbox games and games without a known executable can only be started through their launcher.
    if (game.source == GameSource::Xbox || !game.exe) return fail(CoreError::win(std::string(kLaunchUseLauncher)));
    const std::string& exe = *game.exe;
    const auto folder = path_parent(exe);
    if (!folder) return fail(CoreError::win("caminho inválido"));
    // Only a program file of the game's own folder: a script or a path
    // elsewhere would run something else in the game's name, and so would a
    // known program that is not a game. (The folder itself passed the
    // library's rule when the game was found.)
    if (!ascii_lower(exe).ends_with(".exe") || !is_strictly_inside(game.install_dir, exe))
        return fail(CoreError::win(std::string(kLaunchOutsideFolder)));
    if (auto kind = not_a_game(exe)) return fail(CoreError::win(not_a_game_text(*kind)));
    // The elevated start passes the executable to explorer.exe instead of starting it directly.
    // Both starts use the game's folder as the working directory.
    if (elevated) return start(*platform.shell, {explorer_path(*platform.system), {exe}, *folder});
    return start(*platform.shell, {exe, {}, *folder});
}

}  // namespace aw::gaming
