// The Steam library: the library folders Steam lists and the app manifests
// in each.
#include <algorithm>
#include <unordered_map>

#include "aw/common/win_path.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/registry.hpp"
#include "library_scan.hpp"

namespace aw::gaming {

using detail::lower;

namespace {

// A manifest whose appid equals one of these strings exactly is dropped before its folder is
// checked.
constexpr std::string_view kSteamSkippedAppIds[] = {"228980", "1070560", "1391110", "1628350",
                                                    "1493710", "2180100", "2348590"};
// Matched as substrings of the lowercased title, so these must stay lowercase; a title "Proton
// 8.0" becomes "proton 8.0" and is skipped.
constexpr std::string_view kSteamSkippedWords[] = {"redistributable", "proton", "steamworks"};

}  // namespace

// Each line is read on its own and braces are ignored, so keys from every nesting depth come out
// flat and in file order, with each key lowercased.
std::vector<VdfToken> vdf_tokens(std::string_view text) {
    std::vector<VdfToken> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Pieces between double quotes: 1 is the key, 3 the value.
        std::vector<std::string_view> pieces;
        std::size_t i = 0;
        // At most five pieces are needed. With four quotes on a line, the last piece is whatever
        // follows the fourth quote; fewer than four quotes gives fewer than five pieces, and the
        // line is dropped. For example, `"Path"  "D:\\Games"` gives pieces 1 "Path" and 3
        // `D:\\Games`.
        while (pieces.size() < 5) {
            const std::size_t q = line.find('"', i);
            if (q == std::string_view::npos) {
                pieces.push_back(line.substr(i));
                break;
            }
            pieces.push_back(line.substr(i, q - i));
            i = q + 1;
        }
        if (pieces.size() < 5) continue;
        std::string value;
        const std::string_view raw = pieces[3];
        // Each doubled backslash becomes one, so `D:\\Games` is read as `D:\Games`; a single
        // backslash is kept as it is.
        for (std::size_t k = 0; k < raw.size(); ++k) {
            value += raw[k];
            if (raw[k] == '\\' && k + 1 < raw.size() && raw[k + 1] == '\\') ++k;
        }
        out.emplace_back(lower(pieces[1]), std::move(value));
    }
    return out;
}

namespace detail {

// SteamPath in the user's hive leads to libraryfolders.vdf, which names the libraries. The
// appmanifest_*.acf files in each library's steamapps folder then name the games.
void scan_steam(const win::Platform& platform, const FolderRules& rules, std::vector<Game>& out) {
    if (!platform.registry) return;
    auto key = platform.registry->open_key(win::Hive::CurrentUser, "Software\\Valve\\Steam", win::KeyAccess::Read);
    if (!key) return;
    auto steam_path = reg_text(**key, "SteamPath");
    if (!steam_path) return;
    std::string steam = *steam_path;
    // Forward slashes are turned into backslashes before any path is joined onto it.
    std::replace(steam.begin(), steam.end(), '/', '\\');

    const auto& system = *platform.system;
    std::vector<std::string> libraries;
    // Because the tokens are flat, every "path" key in the file is taken, whatever block it sits
    // in.
    for (auto& [k, v] : vdf_tokens(read_store_text(system, join_path(steam, "steamapps\\libraryfolders.vdf"))))
        if (k == "path") libraries.push_back(v);
    // If the file is missing, unreadable or names no path, Steam's own folder is used as the only
    // library.
    if (libraries.empty()) libraries.push_back(steam);

    for (const std::string& library : libraries) {
        const std::string steamapps = join_path(library, "steamapps");
        const std::string common = join_path(steamapps, "common");
        for (const Listed& entry : list_folder(system, steamapps)) {
            const std::string name = lower(entry.name);
            // The name is compared in lowercase, so "AppManifest_440.ACF" matches too.
            if (!name.starts_with("appmanifest_") || !name.ends_with(".acf")) continue;
            std::unordered_map<std::string, std::string> map;
            // When a key repeats, its last value wins.
            for (auto& [k, v] : vdf_tokens(read_store_text(system, entry.path))) map[k] = std::move(v);
            const auto appid = map.find("appid");
            const auto title = map.find("name");
            const auto installdir = map.find("installdir");
            if (appid == map.end() || title == map.end() || installdir == map.end()) continue;
            if (std::ranges::find(kSteamSkippedAppIds, appid->second) != std::end(kSteamSkippedAppIds)) continue;
            const std::string lname = lower(title->second);
            if (std::ranges::any_of(kSteamSkippedWords, [&](auto w) { return contains(lname, w); })) continue;
            const std::string folder = join_path(common, installdir->second);
            // An absolute or climbing installdir would name a folder outside the library.
            if (!is_strictly_inside(common, folder)) continue;
            if (!is_directory(system, folder)) continue;
            // The folder is fixed by the library's layout; Steam's own files name it.
            if (!may_be_game_folder(system, rules, folder, FolderClaim{.store_layout = true})) continue;
            // The id is "steam:" plus the appid, for example "steam:440". No executable is set.
            out.push_back(Game{"steam:" + appid->second, title->second, GameSource::Steam, folder, std::nullopt,
                               appid->second});
        }
    }
}

}  // namespace detail

}  // namespace aw::gaming
