// The Epic Games library: the launcher's install manifests.
#include <algorithm>

#include "aw/common/text.hpp"
#include "aw/common/win_path.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/system.hpp"
#include "library_scan.hpp"

namespace aw::gaming::detail {

namespace {

std::optional<std::string> json_string(const json& obj, std::string_view key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

void scan_epic(const win::Platform& platform, const FolderRules& rules, std::vector<Game>& out) {
    const auto& system = *platform.system;
    auto program_data = system.env("ProgramData");
    if (!program_data) return;
    const std::string manifests = join_path(*program_data, "Epic\\EpicGamesLauncher\\Data\\Manifests");
    for (const Listed& entry : list_folder(system, manifests)) {
        auto ext = path_extension(entry.name);
        if (!ext || !iequals_ascii(*ext, "item")) continue;
        // The launcher's own files, read as any JSON reader does (a repeated
        // key keeps its last value): only text that is not JSON is skipped.
        const json parsed = json::parse(read_store_text(system, entry.path), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) continue;
        const json* doc = &parsed;
        auto display = json_string(*doc, "DisplayName");
        auto location = json_string(*doc, "InstallLocation");
        auto app = json_string(*doc, "AppName");
        if (!display || !location || !app) continue;
        if (auto inc = doc->find("bIsIncompleteInstall"); inc != doc->end() && inc->is_boolean() && inc->get<bool>())
            continue;
        if (!is_directory(system, *location)) continue;
        if (auto cats = doc->find("AppCategories"); cats != doc->end() && cats->is_array()) {
            const bool game = std::ranges::any_of(*cats, [](const json& c) { return c.is_string() && c == "games"; });
            if (!game) continue;
        }
        // The manifests' folder is one the user's programs can write to.
        if (!may_be_game_folder(system, rules, *location, FolderClaim{})) continue;
        std::optional<std::string> exe;
        if (auto launch = json_string(*doc, "LaunchExecutable")) {
            const std::string joined = join_path(*location, *launch);
            // Only an executable inside the game's own folder is the game's.
            if (is_strictly_inside(*location, joined)) exe = joined;
        }
        out.push_back(Game{"epic:" + *app, *display, GameSource::Epic, *location, std::move(exe), *app});
    }
}

}  // namespace aw::gaming::detail
