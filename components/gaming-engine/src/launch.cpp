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

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool epic_key_chars(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    });
}

std::string explorer_path(const win::SystemApi& system) {
    std::string root = system.env("SystemRoot").value_or("");
    if (root.empty()) root = system.windows_directory().value_or("C:\\Windows");
    while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
    return root + "\\explorer.exe";
}

std::expected<void, std::string> start(win::ShellApi& shell, win::StartRequest request) {
    auto r = shell.start_detached(request);
    if (!r) return std::unexpected(win::os_error_text(r.error()));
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

std::expected<void, std::string> launch_game(const win::Platform& platform, const Game& game, bool elevated) {
    if (auto link = store_launch_link(game))
        return start(*platform.shell, {explorer_path(*platform.system), {*link}, {}});
    if (game.source == GameSource::Xbox || !game.exe) return std::unexpected(std::string(kLaunchUseLauncher));
    const std::string& exe = *game.exe;
    const auto slash = exe.find_last_of("\\/");
    if (slash == std::string::npos || slash == 0) return std::unexpected(std::string("caminho inválido"));
    const std::string folder = exe.substr(0, slash);
    // Only a program file of the game's own folder: a script or a path
    // elsewhere would run something else in the game's name.
    if (!ascii_lower(exe).ends_with(".exe") || !is_strictly_inside(game.install_dir, exe))
        return std::unexpected(std::string(kLaunchOutsideFolder));
    if (elevated) return start(*platform.shell, {explorer_path(*platform.system), {exe}, folder});
    return start(*platform.shell, {exe, {}, folder});
}

}  // namespace aw::gaming
