// The games of six publishers' launchers (EA, Riot, Battle.net, Ubisoft,
// Rockstar, GOG), found in the uninstall registry by their publisher.
#include <algorithm>

#include <fmt/format.h>

#include "aw/common/text.hpp"
#include "aw/common/win_path.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/registry.hpp"
#include "library_scan.hpp"

namespace aw::gaming::detail {

namespace {

// The enumeration ends at "no more items"; this only guards a registry that
// never says so.
constexpr std::uint32_t kMaxSubkeys = 1 << 16;
constexpr win::WinCode kNoMoreItems = 259;

constexpr std::string_view kRefusedDisplayWords[] = {
    "battle.net", "riot client", "ea app",   "ea desktop", "origin",     "ubisoft connect",
    "uplay",      "rockstar games launcher", "social club", "gog galaxy", "vanguard",
    "anticheat",  "anti-cheat", "punkbuster", "redistributable", "directx", "touchup"};

struct PublisherSource {
    std::string_view text;
    GameSource source;
};
constexpr PublisherSource kPublishers[] = {
    {"electronic arts", GameSource::Ea},          {"riot games", GameSource::Riot},
    {"blizzard entertainment", GameSource::Battlenet}, {"ubisoft", GameSource::Ubisoft},
    {"rockstar games", GameSource::Rockstar},     {"gog.com", GameSource::Gog},
};

std::string normalise_install_location(std::string_view raw) {
    std::string_view s = trim_unicode_space(raw);
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    std::string out(s);
    std::replace(out.begin(), out.end(), '/', '\\');
    return std::string(without_trailing_separators(out));
}

std::optional<std::string> ubisoft_launch_key(std::string_view key_name) {
    constexpr std::string_view kPrefix = "Uplay Install ";
    if (!key_name.starts_with(kPrefix)) return std::nullopt;
    const std::string_view digits = key_name.substr(kPrefix.size());
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return std::string(digits);
}

}  // namespace

void scan_uninstall(const win::Platform& platform, const FolderRules& rules, std::vector<Game>& out) {
    if (!platform.registry) return;
    const auto& system = *platform.system;
    static constexpr std::pair<win::Hive, std::string_view> kRoots[] = {
        {win::Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {win::Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {win::Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    };
    for (const auto& [hive, path] : kRoots) {
        auto root = platform.registry->open_key(hive, path, win::KeyAccess::Read);
        if (!root) continue;
        for (std::uint32_t i = 0; i < kMaxSubkeys; ++i) {
            auto name = (*root)->enum_subkey(i);
            if (!name) {
                if (name.error() == kNoMoreItems) break;
                continue;
            }
            auto sub = platform.registry->open_key(hive, std::string(path) + "\\" + *name, win::KeyAccess::Read);
            if (!sub) continue;
            const std::string display = reg_text(**sub, "DisplayName").value_or("");
            const std::string publisher = reg_text(**sub, "Publisher").value_or("");
            const std::string location = reg_text(**sub, "InstallLocation").value_or("");
            if (name->starts_with("Steam App ")) continue;
            const std::string ldisplay = lower(display);
            if (std::ranges::any_of(kRefusedDisplayWords, [&](auto w) { return contains(ldisplay, w); })) continue;
            const std::string lpublisher = lower(publisher);
            const auto found = std::ranges::find_if(kPublishers, [&](const auto& p) { return contains(lpublisher, p.text); });
            if (found == std::end(kPublishers)) continue;
            const std::string folder = normalise_install_location(location);
            const std::string_view title = trim_unicode_space(display);
            if (title.empty() || !is_plausible_install_dir(system, rules, folder)) continue;
            std::optional<std::string> launch;
            if (found->source == GameSource::Ubisoft) launch = ubisoft_launch_key(*name);
            out.push_back(Game{fmt::format("{}:{}", game_source_word(found->source), *name), std::string(title),
                               found->source, folder, std::nullopt, std::move(launch)});
        }
    }
}

}  // namespace aw::gaming::detail
