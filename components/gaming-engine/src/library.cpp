// The game library: the stores' traces on the machine, the manual games and
// the library's commands.
#include "aw/gaming/library.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <unordered_set>

#include <fmt/format.h>

#include "aw/common/log.hpp"
#include "aw/common/text.hpp"
#include "aw/common/win_path.hpp"
#include "aw/process/classify.hpp"
#include "aw/process/text_case.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/registry.hpp"
#include "aw/win/system.hpp"

namespace aw::gaming {

namespace fs = std::filesystem;

namespace {

// Store files are a few KB; anything this large is not one and is not loaded.
constexpr std::uintmax_t kMaxStoreFileBytes = 1 << 20;
// The enumeration ends at "no more items"; this only guards a registry that
// never says so.
constexpr std::uint32_t kMaxSubkeys = 1 << 16;
constexpr win::WinCode kNoMoreItems = 259;

constexpr std::string_view kSettingManualGames = "manual_games";
constexpr std::string_view kLibraryLog = "aw_gaming";

constexpr std::string_view kSteamSkippedAppIds[] = {"228980", "1070560", "1391110", "1628350",
                                                    "1493710", "2180100", "2348590"};
constexpr std::string_view kSteamSkippedWords[] = {"redistributable", "proton", "steamworks"};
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

constexpr std::string_view kSourceWords[] = {"steam", "epic",    "xbox",     "ea",  "riot",
                                             "battlenet", "ubisoft", "rockstar", "gog", "manual"};

std::string lower(std::string_view s) { return process::unicode_lower(s); }

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

std::string strip_trailing_backslashes(std::string_view s) {
    while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
    return std::string(s);
}

// ---- files through the platform -------------------------------------------------

bool is_directory(const win::SystemApi& system, std::string_view path) {
    auto local = system.local_path(path);
    std::error_code ec;
    return local && fs::is_directory(*local, ec);
}

bool is_regular_file(const win::SystemApi& system, std::string_view path) {
    auto local = system.local_path(path);
    std::error_code ec;
    return local && fs::is_regular_file(*local, ec);
}

// The file as UTF-8 text; empty when it cannot be read, is not valid UTF-8 or
// is larger than any store file.
std::string read_store_text(const win::SystemApi& system, std::string_view path) {
    auto local = system.local_path(path);
    if (!local) return {};
    std::error_code ec;
    const auto size = fs::file_size(*local, ec);
    if (ec || size > kMaxStoreFileBytes) return {};
    std::ifstream in(*local, std::ios::binary);
    if (!in) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // A file that grew after the size was read is cut at the bound, never read past it.
    if (!valid_utf8(text)) return {};
    return text;
}

struct Listed {
    std::string name;
    std::string path;  // Windows path
};

std::vector<Listed> list_folder(const win::SystemApi& system, std::string_view folder) {
    std::vector<Listed> out;
    auto local = system.local_path(folder);
    if (!local) return out;
    std::error_code ec;
    fs::directory_iterator it(*local, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        auto path = system.windows_path(it->path());
        if (!path) continue;
        const std::string_view name = path_file_name(*path);
        if (name.empty()) continue;
        out.push_back({std::string(name), *path});
    }
    return out;
}

std::optional<std::string> reg_text(const win::RegistryKey& key, std::string_view name) {
    auto v = key.read_text(name);
    if (!v) return std::nullopt;
    std::string text = std::move(*v);
    // The strings of a REG_MULTI_SZ come out one per line.
    std::replace(text.begin(), text.end(), '\0', '\n');
    return text;
}

// ---- Steam ----------------------------------------------------------------------------

void scan_steam(const win::Platform& platform, const FolderRules& rules, std::vector<Game>& out) {
    if (!platform.registry) return;
    auto key = platform.registry->open_key(win::Hive::CurrentUser, "Software\\Valve\\Steam", win::KeyAccess::Read);
    if (!key) return;
    auto steam_path = reg_text(**key, "SteamPath");
    if (!steam_path) return;
    std::string steam = *steam_path;
    std::replace(steam.begin(), steam.end(), '/', '\\');

    const auto& system = *platform.system;
    std::vector<std::string> libraries;
    for (auto& [k, v] : vdf_tokens(read_store_text(system, join_path(steam, "steamapps\\libraryfolders.vdf"))))
        if (k == "path") libraries.push_back(v);
    if (libraries.empty()) libraries.push_back(steam);

    for (const std::string& library : libraries) {
        const std::string steamapps = join_path(library, "steamapps");
        const std::string common = join_path(steamapps, "common");
        for (const Listed& entry : list_folder(system, steamapps)) {
            const std::string name = lower(entry.name);
            if (!name.starts_with("appmanifest_") || !name.ends_with(".acf")) continue;
            std::unordered_map<std::string, std::string> map;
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
            if (!is_plausible_install_dir(system, rules, folder)) continue;
            out.push_back(Game{"steam:" + appid->second, title->second, GameSource::Steam, folder, std::nullopt,
                               appid->second});
        }
    }
}

// ---- Epic -----------------------------------------------------------------------------

std::optional<std::string> json_string(const json& obj, std::string_view key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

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
        if (!is_plausible_install_dir(system, rules, *location)) continue;
        std::optional<std::string> exe;
        if (auto launch = json_string(*doc, "LaunchExecutable")) {
            const std::string joined = join_path(*location, *launch);
            // Only an executable inside the game's own folder is the game's.
            if (is_strictly_inside(*location, joined)) exe = joined;
        }
        out.push_back(Game{"epic:" + *app, *display, GameSource::Epic, *location, std::move(exe), *app});
    }
}

// ---- Xbox -----------------------------------------------------------------------------

// The next `<Executable` element at or after `from`: the tag name must end
// there, so the `<ExecutableList>` that wraps the elements is not one.
std::size_t find_executable_element(std::string_view text, std::size_t from) {
    constexpr std::string_view kTag = "<Executable";
    for (std::size_t at = text.find(kTag, from); at != std::string_view::npos; at = text.find(kTag, at + 1)) {
        const std::size_t end = at + kTag.size();
        if (end == text.size()) return at;
        const char c = text[end];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>') return at;
    }
    return std::string_view::npos;
}

std::optional<std::string> xbox_executable_name(std::string_view config) {
    const std::size_t first = find_executable_element(config, 0);
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view part = config.substr(first + 11);
    if (const std::size_t next = find_executable_element(part, 0); next != std::string_view::npos)
        part = part.substr(0, next);
    constexpr std::string_view kAttr = "Name=\"";
    const std::size_t at = part.find(kAttr);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view value = part.substr(at + kAttr.size());
    if (const std::size_t again = value.find(kAttr); again != std::string_view::npos) value = value.substr(0, again);
    if (const std::size_t quote = value.find('"'); quote != std::string_view::npos) value = value.substr(0, quote);
    return std::string(value);
}

void scan_xbox(const win::Platform& platform, const FolderRules& rules, std::vector<Game>& out) {
    const auto& system = *platform.system;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\XboxGames";
        for (const Listed& entry : list_folder(system, root)) {
            const std::string content = join_path(entry.path, "Content");
            if (!is_directory(system, content)) continue;
            if (!is_plausible_install_dir(system, rules, content)) continue;
            std::optional<std::string> exe;
            if (auto name = xbox_executable_name(read_store_text(system, join_path(content, "MicrosoftGame.config")))) {
                const std::string joined = join_path(content, *name);
                if (is_strictly_inside(content, joined)) exe = joined;
            }
            out.push_back(Game{"xbox:" + entry.name, entry.name, GameSource::Xbox, content, std::move(exe), std::nullopt});
        }
    }
}

// ---- the uninstall registry -----------------------------------------------------------

std::string normalise_install_location(std::string_view raw) {
    std::string_view s = trim_unicode_space(raw);
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    std::string out(s);
    std::replace(out.begin(), out.end(), '/', '\\');
    return strip_trailing_backslashes(out);
}

std::optional<std::string> ubisoft_launch_key(std::string_view key_name) {
    constexpr std::string_view kPrefix = "Uplay Install ";
    if (!key_name.starts_with(kPrefix)) return std::nullopt;
    const std::string_view digits = key_name.substr(kPrefix.size());
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return std::string(digits);
}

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

void add_manual(std::span<const ManualGame> manual, std::vector<Game>& out) {
    for (const ManualGame& m : manual) {
        auto folder = path_parent(m.exe);
        if (!folder || folder->empty()) continue;
        out.push_back(Game{"manual:" + lower(m.exe), m.name, GameSource::Manual, *folder, m.exe, std::nullopt});
    }
}

// The folder key of the de-duplication: the normal form, lower-cased.
std::string folder_key(std::string_view install_dir) {
    auto normal = normalize_path(install_dir);
    return lower(strip_trailing_backslashes(normal ? *normal : std::string(install_dir)));
}

bool is_extension_exe(std::string_view file_name) {
    auto ext = path_extension(file_name);
    return ext && ext->size() == 3 && iequals_ascii(*ext, "exe");
}

}  // namespace

// ---- records ------------------------------------------------------------------------------

std::string_view game_source_word(GameSource source) { return kSourceWords[static_cast<std::size_t>(source)]; }

std::optional<GameSource> game_source_from_word(std::string_view word) {
    for (std::size_t i = 0; i < std::size(kSourceWords); ++i)
        if (kSourceWords[i] == word) return static_cast<GameSource>(i);
    return std::nullopt;
}

ordered_json game_json(const Game& g) {
    ordered_json o = ordered_json::object();
    o["id"] = g.id;
    o["name"] = g.name;
    o["source"] = std::string(game_source_word(g.source));
    o["install_dir"] = g.install_dir;
    o["exe"] = g.exe ? ordered_json(*g.exe) : ordered_json(nullptr);
    o["launch_key"] = g.launch_key ? ordered_json(*g.launch_key) : ordered_json(nullptr);
    return o;
}

ordered_json game_list_json(std::span<const Game> games) {
    ordered_json a = ordered_json::array();
    for (const Game& g : games) a.push_back(game_json(g));
    return a;
}

std::expected<Game, std::string> game_from_json(const json& v) {
    if (!v.is_object()) return std::unexpected("invalid type: expected struct Game");
    Game g;
    auto text = [&](std::string_view key, std::string& into) -> bool {
        const auto it = v.find(key);
        if (it == v.end() || !it->is_string()) return false;
        into = it->get<std::string>();
        return true;
    };
    auto optional_text = [&](std::string_view key, std::optional<std::string>& into) -> bool {
        const auto it = v.find(key);
        if (it == v.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        into = it->get<std::string>();
        return true;
    };
    std::string source;
    if (!text("id", g.id) || !text("name", g.name) || !text("source", source) || !text("install_dir", g.install_dir) ||
        !optional_text("exe", g.exe) || !optional_text("launch_key", g.launch_key))
        return std::unexpected("invalid value: expected struct Game");
    auto s = game_source_from_word(source);
    if (!s) return std::unexpected(fmt::format("unknown variant `{}`", source));
    g.source = *s;
    return g;
}

ordered_json manual_games_json(std::span<const ManualGame> games) {
    ordered_json a = ordered_json::array();
    for (const ManualGame& m : games) {
        ordered_json o = ordered_json::object();
        o["name"] = m.name;
        o["exe"] = m.exe;
        a.push_back(std::move(o));
    }
    return a;
}

std::expected<std::vector<ManualGame>, std::string> manual_games_from_json(const json& value) {
    if (!value.is_array()) return std::unexpected(std::string("invalid type: expected a sequence"));
    std::vector<ManualGame> out;
    for (const json& e : value) {
        if (e.is_object()) {
            const auto n = e.find("name");
            const auto x = e.find("exe");
            if (n == e.end() || x == e.end() || !n->is_string() || !x->is_string())
                return std::unexpected(std::string("invalid value: expected struct ManualGame"));
            out.push_back({n->get<std::string>(), x->get<std::string>()});
        } else if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string()) {
            out.push_back({e[0].get<std::string>(), e[1].get<std::string>()});
        } else {
            return std::unexpected(std::string("invalid type: expected struct ManualGame"));
        }
    }
    return out;
}

// ---- the scan -------------------------------------------------------------------------------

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
        for (std::size_t k = 0; k < raw.size(); ++k) {
            value += raw[k];
            if (raw[k] == '\\' && k + 1 < raw.size() && raw[k + 1] == '\\') ++k;
        }
        out.emplace_back(lower(pieces[1]), std::move(value));
    }
    return out;
}

std::string env_dir(const win::SystemApi& system, std::string_view name) {
    auto v = system.env(name);
    if (!v) return {};
    return lower(strip_trailing_backslashes(*v));
}

FolderRules folder_rules(const win::SystemApi& system) {
    auto env_normal = [&](std::string_view var) -> std::string {
        const auto v = system.env(var);
        if (!v || v->empty()) return {};
        return normalize_path(*v).value_or(std::string{});
    };
    FolderRules rules;
    rules.system_root = env_normal("SystemRoot");
    rules.program_data = env_normal("ProgramData");
    const std::string profile = env_normal("USERPROFILE");
    for (std::string_view var : {"ProgramFiles", "ProgramFiles(x86)", "ProgramData", "USERPROFILE", "LOCALAPPDATA",
                                 "APPDATA", "PUBLIC"})
        if (std::string value = env_normal(var); !value.empty()) rules.shared.push_back(std::move(value));
    // AppData and its three roots, wherever LOCALAPPDATA and APPDATA point.
    if (!profile.empty())
        for (std::string_view tail : {"AppData", "AppData\\Local", "AppData\\LocalLow", "AppData\\Roaming"})
            rules.shared.push_back(join_path(profile, tail));
    return rules;
}

bool is_plausible_install_dir(const win::SystemApi& system, std::string_view path) {
    return is_plausible_install_dir(system, folder_rules(system), path);
}

bool is_plausible_install_dir(const win::SystemApi& system, const FolderRules& rules, std::string_view path) {
    if (!is_absolute_path(path)) return false;
    // Compared as Windows opens the path, so "C:\Games\..\Windows" and
    // "C:\Windows." are the Windows folder.
    const auto normal = normalize_path(path);
    if (!normal || normal->size() < 4 || rules.system_root.empty()) return false;
    const std::string& folder = *normal;
    const auto same_or_inside = [&](std::string_view base) {
        return is_same_path(base, folder) || is_strictly_inside(base, folder);
    };
    if (same_or_inside(rules.system_root)) return false;
    for (const std::string& shared : rules.shared)
        if (is_same_path(shared, folder) || is_strictly_inside(folder, shared)) return false;
    if (!rules.program_data.empty() && same_or_inside(join_path(rules.program_data, "Microsoft"))) return false;
    // A security vendor's folder: whatever runs there is never the game.
    if (process::vendor_policy_reason(join_path(folder, "x.exe"))) return false;
    return is_directory(system, folder);
}

std::string default_game_name(std::string_view exe) {
    const std::string_view name = path_file_name(exe);
    if (name.empty()) return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::vector<Game> detect_games(const win::Platform& platform, std::span<const ManualGame> manual) {
    std::vector<Game> chain;
    // The environment's folders are read once for the whole scan.
    const FolderRules rules = platform.system ? folder_rules(*platform.system) : FolderRules{};
    if (platform.system) {
        scan_steam(platform, rules, chain);
        scan_epic(platform, rules, chain);
        scan_xbox(platform, rules, chain);
    }
    add_manual(manual, chain);
    if (platform.system) scan_uninstall(platform, rules, chain);

    std::vector<Game> games;
    games.reserve(chain.size());
    std::unordered_set<std::string> seen;
    for (Game& g : chain) {
        if (g.source != GameSource::Manual && !seen.insert(folder_key(g.install_dir)).second) continue;
        games.push_back(std::move(g));
    }
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(games.size());
    for (std::size_t i = 0; i < games.size(); ++i) keys.emplace_back(lower(games[i].name), i);
    std::ranges::stable_sort(keys, [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Game> sorted;
    sorted.reserve(games.size());
    for (const auto& [_, i] : keys) sorted.push_back(std::move(games[i]));
    return sorted;
}

bool is_game_process(const Game& game, std::string_view exe) {
    if (game.source == GameSource::Manual && game.exe) {
        auto a = normalize_path(exe);
        auto b = normalize_path(*game.exe);
        if (a && b) return lower(*a) == lower(*b);
        return lower(exe) == lower(*game.exe);
    }
    return is_strictly_inside(game.install_dir, exe);
}

// ---- the library ------------------------------------------------------------------------------

Result<std::optional<std::vector<ManualGame>>> read_manual_games(store::SnapshotStore& store) {
    return store.read_document<std::vector<ManualGame>>(kSettingManualGames, manual_games_from_json);
}

std::optional<std::vector<ManualGame>> load_manual_games(store::SnapshotStore& store) {
    auto list = read_manual_games(store);
    if (!list) return std::nullopt;
    return std::move(*list);
}

namespace {

// The list a writer starts from: absent is empty; one that is there but cannot
// be read is an error, logged, so that no write replaces the user's games.
Result<std::vector<ManualGame>> manual_games_to_change(store::SnapshotStore& store) {
    auto list = read_manual_games(store);
    if (!list) {
        log::error(kLibraryLog, "lista de jogos manuais gravada ilegível; nada foi gravado",
                   {{"documento", kSettingManualGames}, {"e", list.error().display()}});
        return fail(std::move(list.error()));
    }
    return std::move(*list).value_or(std::vector<ManualGame>{});
}

}  // namespace

Result<void> store_manual_games(store::SnapshotStore& store, std::span<const ManualGame> games) {
    return store.set_setting(kSettingManualGames, manual_games_json(games));
}

std::vector<Game> list_games(store::SnapshotStore& store, const win::Platform& platform) {
    // The detected games are listed even when the manual list cannot be read;
    // that is said once in the log until the list reads again.
    static std::atomic<bool> said{false};
    auto manual = read_manual_games(store);
    if (!manual) {
        if (!said.exchange(true))
            log::warn(kLibraryLog, "lista de jogos manuais gravada ilegível; listados só os jogos detectados",
                      {{"documento", kSettingManualGames}, {"e", manual.error().display()}});
        return detect_games(platform, {});
    }
    said.store(false);
    return detect_games(platform, manual->value_or(std::vector<ManualGame>{}));
}

Result<Game> find_game(store::SnapshotStore& store, const win::Platform& platform, std::string_view id) {
    for (Game& g : list_games(store, platform))
        if (g.id == id) return std::move(g);
    return fail(CoreError::not_found(fmt::format("jogo {}", id)));
}

Result<std::vector<ManualGame>> game_add(store::SnapshotStore& store, const win::Platform& platform,
                                         std::string_view name, std::string_view exe) {
    const auto& system = *platform.system;
    constexpr std::string_view kBadExe = "informe o caminho completo de um arquivo .exe existente";
    if (!is_absolute_path(exe) || !is_regular_file(system, exe) || !is_extension_exe(path_file_name(exe)))
        return fail(CoreError::invalid(std::string(kBadExe)));
    auto folder = path_parent(exe);
    if (!folder || !is_plausible_install_dir(system, *folder))
        return fail(CoreError::invalid("o executável precisa estar na pasta própria do jogo"));

    std::string title(trim_unicode_space(name));
    if (!title.empty()) {
        // The first 80 characters, not bytes.
        std::size_t i = 0, count = 0;
        while (i < title.size() && count < 80) {
            auto ch = decode_utf8_at(title, i);
            i += ch ? ch->length : 1;
            ++count;
        }
        title.resize(i);
    } else {
        std::optional<std::string> description;
        if (platform.files) description = win::file_version_info(*platform.files, exe).description;
        title = description ? *description : default_game_name(exe);
    }

    auto stored = manual_games_to_change(store);
    if (!stored) return fail(std::move(stored.error()));
    std::vector<ManualGame> list = std::move(*stored);
    std::erase_if(list, [&](const ManualGame& m) { return iequals_ascii(m.exe, exe); });
    list.push_back(ManualGame{std::move(title), std::string(exe)});
    if (auto stored = store_manual_games(store, list); !stored) return fail(std::move(stored.error()));
    return list;
}

Result<void> game_remove(store::SnapshotStore& store, std::string_view exe) {
    auto stored = manual_games_to_change(store);
    if (!stored) return fail(std::move(stored.error()));
    std::vector<ManualGame> list = std::move(*stored);
    std::erase_if(list, [&](const ManualGame& m) { return iequals_ascii(m.exe, exe); });
    return store_manual_games(store, list);
}

}  // namespace aw::gaming
