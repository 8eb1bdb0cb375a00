// The games of six publishers' launchers (EA, Riot, Battle.net, Ubisoft,
// Rockstar, GOG), found in the uninstall registry by their publisher, and the
// folders every other entry's program names as its own.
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

// The three uninstall keys, machine-wide first.
constexpr std::pair<win::Hive, std::string_view> kRoots[] = {
    {win::Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {win::Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {win::Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};

struct Entry {
    std::string key;  // the subkey's name
    bool machine = false;
    std::string display;
    std::string publisher;
    std::string location;
    std::string icon;
    std::string uninstaller;
};

// Every readable entry of the three keys, in their order.
template <class Visit>
void each_entry(const win::Platform& platform, Visit&& visit) {
    if (!platform.registry) return;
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
            visit(Entry{*name, hive == win::Hive::LocalMachine, reg_text(**sub, "DisplayName").value_or(""),
                        reg_text(**sub, "Publisher").value_or(""), reg_text(**sub, "InstallLocation").value_or(""),
                        reg_text(**sub, "DisplayIcon").value_or(""), reg_text(**sub, "UninstallString").value_or("")});
        }
    }
}

// A Steam app's entry: a game, which Steam's own files list.
bool is_steam_app(const Entry& e) { return e.key.starts_with("Steam App "); }

// The source of a game of the six publishers that no refused word names.
std::optional<GameSource> game_source(const Entry& e) {
    if (is_steam_app(e)) return std::nullopt;
    const std::string ldisplay = lower(e.display);
    if (std::ranges::any_of(kRefusedDisplayWords, [&](auto w) { return contains(ldisplay, w); })) return std::nullopt;
    const std::string lpublisher = lower(e.publisher);
    const auto found = std::ranges::find_if(kPublishers, [&](const auto& p) { return contains(lpublisher, p.text); });
    if (found == std::end(kPublishers)) return std::nullopt;
    return found->source;
}

// The file a DisplayIcon or an UninstallString names: the quoted path, else
// the text up to ".exe", else the whole text; an icon's ",index" dropped.
std::string named_file(std::string_view raw) {
    std::string_view s = trim_unicode_space(raw);
    if (s.starts_with('"')) {
        s.remove_prefix(1);
        return std::string(s.substr(0, s.find('"')));
    }
    const std::string ls = lower(s);
    if (const std::size_t exe = ls.find(".exe"); exe != std::string::npos) return std::string(s.substr(0, exe + 4));
    if (const std::size_t comma = s.rfind(','); comma != std::string_view::npos && comma > s.rfind('\\'))
        s = s.substr(0, comma);
    return std::string(s);
}

}  // namespace

std::vector<ProgramFolder> uninstall_program_folders(const win::Platform& platform, const FolderRules& rules) {
    std::vector<ProgramFolder> out;
    each_entry(platform, [&](const Entry& e) {
        if (is_steam_app(e) || game_source(e)) return;
        std::string name(trim_unicode_space(e.display));
        if (name.empty()) name = e.key;
        auto add = [&](std::string folder) {
            // A version folder (OneDrive's "24.226.1110.0004") is the program's
            // own folder's: the program lives in the folder above it.
            if (is_version_name(path_file_name(folder)))
                if (auto parent = path_parent(folder)) folder = std::move(*parent);
            auto normal = normalize_path(folder);
            // A shared or system folder is nobody's own ("C:\\Program Files" in a broken entry).
            if (!normal || !is_own_folder_place(rules, *normal)) return;
            if (std::ranges::any_of(out, [&](const ProgramFolder& p) {
                    return p.machine == e.machine && is_same_path(p.folder, *normal);
                }))
                return;
            out.push_back(ProgramFolder{std::move(*normal), name, e.machine});
        };
        if (const std::string location = normalise_install_location(e.location); !location.empty()) add(location);
        for (const std::string* raw : {&e.icon, &e.uninstaller}) {
            std::string file = named_file(*raw);
            std::replace(file.begin(), file.end(), '/', '\\');
            if (auto parent = path_parent(file); parent && is_absolute_path(file)) add(std::move(*parent));
        }
    });
    return out;
}

void scan_uninstall(const win::Platform& platform, const FolderRules& rules, std::vector<Game>& out) {
    const auto& system = *platform.system;
    each_entry(platform, [&](const Entry& e) {
        const auto source = game_source(e);
        if (!source) return;
        const std::string folder = normalise_install_location(e.location);
        const std::string_view title = trim_unicode_space(e.display);
        // What the user's hive names is the user's word; the machine's is an administrator's.
        if (title.empty() || !may_be_game_folder(system, rules, folder, FolderClaim{.machine = e.machine})) return;
        std::optional<std::string> launch;
        if (*source == GameSource::Ubisoft) launch = ubisoft_launch_key(e.key);
        out.push_back(Game{fmt::format("{}:{}", game_source_word(*source), e.key), std::string(title), *source, folder,
                           std::nullopt, std::move(launch)});
    });
}

}  // namespace aw::gaming::detail
