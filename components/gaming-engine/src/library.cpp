// The game library: the records, the merged scan of the stores and the
// manual games, and the lookups over it.
#include "aw/gaming/library.hpp"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include <fmt/format.h>

#include "aw/common/log.hpp"
#include "aw/common/text.hpp"
#include "aw/common/win_path.hpp"
#include "aw/process/classify.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/system.hpp"
#include "library_scan.hpp"

namespace aw::gaming {

using detail::is_directory;
using detail::kLibraryLog;
using detail::kSettingManualGames;
using detail::list_folder;
using detail::lower;

namespace {

// Indexed by the numeric value of GameSource, so the order here must follow the enum's order.
constexpr std::string_view kSourceWords[] = {"steam", "epic",    "xbox",     "ea",  "riot",
                                             "battlenet", "ubisoft", "rockstar", "gog", "manual"};

// The folder key of the de-duplication: the normal form, lower-cased.
std::string folder_key(std::string_view install_dir) {
    // Falls back to the raw text when normalization fails. For example, "C:\Games\X\" and
    // "c:\games\x" give the same key.
    auto normal = normalize_path(install_dir);
    return lower(without_trailing_separators(normal ? *normal : std::string(install_dir)));
}

// The known program that is not a game whose own install folder this is: its
// executable directly in the folder, or in a version folder right inside it
// beside its updater (Discord's "app-1.0.9175\Discord.exe" beside
// Update.exe). A game keeps a browser runtime, an overlay or a launcher in a
// folder of its own, and stays a game.
struct KnownProgramFile {
    process::ProgramKind kind;
    std::string name;
};
// First looks for a known program file directly in the folder. Only if the folder also holds an
// .exe whose name contains "update" does it look one level down, and then only in version-named
// subfolders.
std::optional<KnownProgramFile> known_program_in(const win::SystemApi& system, std::string_view folder) {
    const auto entries = list_folder(system, folder);
    for (const auto& e : entries)
        if (!e.directory)
            if (auto kind = process::known_program_kind(e.name)) return KnownProgramFile{*kind, e.name};
    const bool has_updater = std::ranges::any_of(entries, [](const detail::Listed& e) {
        const std::string name = lower(e.name);
        return !e.directory && name.ends_with(".exe") && detail::contains(name, "update");
    });
    if (!has_updater) return std::nullopt;
    for (const auto& e : entries) {
        if (!e.directory || !detail::is_version_name(e.name)) continue;
        for (const auto& inner : list_folder(system, e.path))
            if (!inner.directory)
                if (auto kind = process::known_program_kind(inner.name)) return KnownProgramFile{*kind, inner.name};
    }
    return std::nullopt;
}

// Why a folder cannot be a game's, before any other program's folder is asked about.
enum class Fault : std::uint8_t { None, NotOwn, Security, NotADirectory, KnownProgram };
// detail carries the text shown with the Security and KnownProgram faults.
struct FolderFault {
    Fault fault = Fault::None;
    std::string detail;
};

// Checks run from the broadest to the ones that read the disk: the place rules, the security
// vendor rule, the directory test, then the folder listing.
FolderFault folder_fault(const win::SystemApi& system, const FolderRules& rules, std::string_view path) {
    if (!detail::is_own_folder_place(rules, path)) return {Fault::NotOwn, {}};
    // The dereference holds because is_own_folder_place has already refused any path that does not
    // normalize.
    const std::string folder = *normalize_path(path);
    // A security vendor's folder: whatever runs there is never the game.
    if (auto policy = process::vendor_policy_reason(join_path(folder, "x.exe"))) return {Fault::Security, *policy};
    if (!is_directory(system, folder)) return {Fault::NotADirectory, {}};
    if (auto known = known_program_in(system, folder))
        return {Fault::KnownProgram, fmt::format("{}: {}", process::program_kind_text(known->kind), known->name)};
    return {};
}

}  // namespace

// ---- records ------------------------------------------------------------------------------

std::string_view game_source_word(GameSource source) { return kSourceWords[static_cast<std::size_t>(source)]; }

// An exact, case-sensitive match against the words; the index found is the enum value.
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

// "id", "name", "source" and "install_dir" must be strings. "exe" and "launch_key" may be missing
// or null, but must be strings if present. Any other shape is an error, as is an unknown source
// word.
ReadResult<Game> game_from_json(const json& v) {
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


// ---- the scan -------------------------------------------------------------------------------

std::string env_dir(const win::SystemApi& system, std::string_view name) {
    // Empty when the variable is unset; otherwise lowercased with trailing separators removed.
    auto v = system.env(name);
    if (!v) return {};
    return lower(without_trailing_separators(*v));
}

// Builds the place rules from environment variables and known folders. A folder listed in shared
// may hold games inside it, but neither it nor any folder containing it can be a game's folder.
FolderRules folder_rules(const win::SystemApi& system) {
    auto env_normal = [&](std::string_view var) -> std::string {
        const auto v = system.env(var);
        // Unset, empty or non-normalizable variables give an empty string, which is left out of
        // shared.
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
    // The user's own Desktop, Documents and Downloads, where they were moved
    // and where Windows first puts them; a folder inside one may be a game's.
    for (win::KnownFolder f : {win::KnownFolder::Desktop, win::KnownFolder::Documents, win::KnownFolder::Downloads})
        if (auto v = system.known_folder(f); v && !v->empty())
            if (auto normal = normalize_path(*v)) rules.shared.push_back(std::move(*normal));
    // The default Desktop, Documents and Downloads under the profile are added as well, in case
    // the known folders point elsewhere.
    if (!profile.empty())
        for (std::string_view tail : {"Desktop", "Documents", "Downloads"}) rules.shared.push_back(join_path(profile, tail));
    return rules;
}

bool is_plausible_install_dir(const win::SystemApi& system, std::string_view path) {
    return is_plausible_install_dir(system, folder_rules(system), path);
}

namespace detail {

// Accepts a run of letters, '-' or '_' followed by digits and dots, with at least one dot, no dot
// first or last, and no doubled dots. "app-1.0.9175" and "1.0" pass; "v2" and "app-1..2" do not.
bool is_version_name(std::string_view name) {
    std::size_t i = 0;
    while (i < name.size() && ((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z') ||
                               name[i] == '-' || name[i] == '_'))
        ++i;
    const std::string_view number = name.substr(i);
    if (number.empty() || number.front() == '.' || number.back() == '.' || !contains(number, ".")) return false;
    for (std::size_t k = 0; k < number.size(); ++k) {
        const char c = number[k];
        // k - 1 is never out of range: number does not start with a dot, so a dot never appears at
        // k = 0.
        if (c == '.' && number[k - 1] == '.') return false;
        if (c != '.' && (c < '0' || c > '9')) return false;
    }
    return true;
}

bool is_own_folder_place(const FolderRules& rules, std::string_view path) {
    if (!is_absolute_path(path)) return false;
    // Compared as Windows opens the path, so "C:\Games\..\Windows" and
    // "C:\Windows." are the Windows folder.
    const auto normal = normalize_path(path);
    // The size check refuses a drive root such as "C:\" (three characters). An empty system_root,
    // as in rules built without a system, refuses every path.
    if (!normal || normal->size() < 4 || rules.system_root.empty()) return false;
    const std::string& folder = *normal;
    const auto same_or_inside = [&](std::string_view base) {
        return is_same_path(base, folder) || is_strictly_inside(base, folder);
    };
    if (same_or_inside(rules.system_root)) return false;
    for (const std::string& shared : rules.shared)
        if (is_same_path(shared, folder) || is_strictly_inside(folder, shared)) return false;
    // ProgramData\Microsoft and everything under it is refused whenever ProgramData is known.
    return rules.program_data.empty() || !same_or_inside(join_path(rules.program_data, "Microsoft"));
}

}  // namespace detail

bool is_plausible_install_dir(const win::SystemApi& system, const FolderRules& rules, std::string_view path) {
    return folder_fault(system, rules, path).fault == Fault::None;
}

// Without a system the rules stay empty, so is_own_folder_place refuses every path. Otherwise the
// folders of other installed programs are added from the uninstall entries.
FolderRules folder_rules(const win::Platform& platform) {
    if (!platform.system) return {};
    FolderRules rules = folder_rules(*platform.system);
    rules.programs = detail::uninstall_program_folders(platform, rules);
    return rules;
}

// Returns the first program whose folder equals the candidate or lies inside it. A candidate
// inside another program's folder also matches, unless the claim has store_layout or both sides
// are machine-level.
const ProgramFolder* other_programs_folder(const FolderRules& rules, std::string_view folder, FolderClaim claim) {
    for (const ProgramFolder& p : rules.programs) {
        // What the user's own hive says never outweighs an administrator's word.
        if (claim.machine && !p.machine) continue;
        if (is_same_path(p.folder, folder) || is_strictly_inside(folder, p.folder)) return &p;
        if (is_strictly_inside(p.folder, folder) && !claim.store_layout && !(claim.machine && p.machine)) return &p;
    }
    return nullptr;
}

namespace detail {

std::optional<std::string> manual_exe_refusal(const win::SystemApi& system, const FolderRules& rules,
                                              std::string_view exe, ManualCheck check) {
    // Windows takes a verbatim path as written, with no normal form to compare
    // against the game's folder.
    if (exe.starts_with("\\\\?\\")) return std::string(kVerbatimExe);
    const auto ext = path_extension(path_file_name(exe));
    // Needs an absolute path whose extension is exactly "exe" in any case. When adding, the file
    // must also exist as a regular file.
    if (!is_absolute_path(exe) || !ext || ext->size() != 3 || !iequals_ascii(*ext, "exe") ||
        (check == ManualCheck::Add && !is_regular_file(system, exe)))
        return std::string(kNotAnExe);
    if (auto kind = not_a_game(exe)) return not_a_game_text(*kind);
    const auto folder = path_parent(exe);
    if (!folder) return std::string(kNotOwnFolder);
    const FolderFault f = folder_fault(system, rules, *folder);
    switch (f.fault) {
        case Fault::None: break;
        case Fault::NotOwn: return std::string(kNotOwnFolder);
        case Fault::NotADirectory:
            // A stored game whose folder is gone (its drive not plugged in, the
            // game uninstalled) stays the user's; a file in its place does not.
            if (check == ManualCheck::Stored && is_missing(system, *folder)) break;
            return std::string(kNotOwnFolder);
        case Fault::Security: return fmt::format("a pasta é de um programa protegido ({})", f.detail);
        case Fault::KnownProgram: return fmt::format("a pasta é de um programa que não é jogo ({})", f.detail);
    }
    return std::nullopt;
}

}  // namespace detail

std::optional<process::ProgramKind> not_a_game(std::string_view exe) {
    return process::known_program_kind(path_file_name(exe));
}

std::string not_a_game_text(process::ProgramKind kind) {
    return fmt::format("o executável é de um programa que não é jogo ({})", process::program_kind_text(kind));
}

// Drops the last extension: "Game.exe" gives "Game" and "a.b.exe" gives "a.b". A name that only
// starts with a dot, such as ".cfg", is kept whole.
std::string default_game_name(std::string_view exe) {
    const std::string_view name = path_file_name(exe);
    if (name.empty()) return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

DetectedGames detect_library(const win::Platform& platform, std::span<const ManualGame> manual) {
    std::vector<Game> chain;
    std::vector<RefusedManualGame> refused;
    // The environment's folders and the other programs' are read once for the whole scan.
    const FolderRules rules = folder_rules(platform);
    // The store scans need the system API. Manual games are added either way, and uninstall
    // entries are added after them.
    if (platform.system) {
        detail::scan_steam(platform, rules, chain);
        detail::scan_epic(platform, rules, chain);
        detail::scan_xbox(platform, rules, chain);
    }
    detail::add_manual(platform, rules, manual, chain, refused);
    if (platform.system) detail::scan_uninstall(platform, rules, chain);

    std::vector<Game> games;
    games.reserve(chain.size());
    std::unordered_set<std::string> seen;
    for (Game& g : chain) {
        // The first game seen for a folder wins, so scan order decides which source keeps a shared
        // folder. Manual games are never dropped and never claim a folder key, so a later game in
        // the same folder is kept alongside them.
        if (g.source != GameSource::Manual && !seen.insert(folder_key(g.install_dir)).second) continue;
        games.push_back(std::move(g));
    }
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(games.size());
    for (std::size_t i = 0; i < games.size(); ++i) keys.emplace_back(lower(games[i].name), i);
    // A stable sort on the lowercased name, so games with the same name keep their scan order.
    std::ranges::stable_sort(keys, [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Game> sorted;
    sorted.reserve(games.size());
    for (const auto& [_, i] : keys) sorted.push_back(std::move(games[i]));
    return DetectedGames{std::move(sorted), std::move(refused)};
}

std::vector<Game> detect_games(const win::Platform& platform, std::span<const ManualGame> manual) {
    return detect_library(platform, manual).games;
}

// A known non-game program is never a game process. A manual game with an executable matches only
// that file by path_key; any other game matches any executable strictly inside its install folder.
bool is_game_process(const Game& game, std::string_view exe) {
    if (not_a_game(exe)) return false;
    if (game.source == GameSource::Manual && game.exe) return path_key(exe) == path_key(*game.exe);
    return is_strictly_inside(game.install_dir, exe);
}

// ---- the library ------------------------------------------------------------------------------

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
    // Reset after a good read, so a later failure is logged again.
    said.store(false);
    // A missing list reads as no manual games.
    return detect_games(platform, manual->value_or(std::vector<ManualGame>{}));
}

// Runs the full library scan on every call and compares ids exactly.
Result<Game> find_game(store::SnapshotStore& store, const win::Platform& platform, std::string_view id) {
    for (Game& g : list_games(store, platform))
        if (g.id == id) return std::move(g);
    return fail(CoreError::not_found(fmt::format("jogo {}", id)));
}

}  // namespace aw::gaming
