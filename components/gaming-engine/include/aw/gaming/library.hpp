#pragma once
// The game library: the games the stores left on the machine (Steam, Epic,
// Xbox, and six publishers through the uninstall registry) merged with the
// games the user added by hand. Nothing is cached: every call reads the
// registry, the stores' files and the stored manual list again.
//
// Store files are outside input: they are read with a size bound, and what
// they name is only taken when it stays inside the game's own folder and
// that folder is a plausible one (not a drive root, the Windows folder or a
// shared system folder) and no other installed program's, so a manifest can
// never make system processes or another program "the game".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/process/process_entry.hpp"

namespace aw::win {
struct Platform;
class SystemApi;
}  // namespace aw::win
namespace aw::store {
class SnapshotStore;
}

namespace aw::gaming {

// In this order; the JSON form and the id prefix is the lower-case word.
enum class GameSource : std::uint8_t { Steam, Epic, Xbox, Ea, Riot, Battlenet, Ubisoft, Rockstar, Gog, Manual };

// "steam", "epic", "xbox", "ea", "riot", "battlenet", "ubisoft", "rockstar", "gog", "manual".
std::string_view game_source_word(GameSource source);
std::optional<GameSource> game_source_from_word(std::string_view word);

struct Game {
    std::string id;  // "<source word>:<source key>"
    std::string name;
    GameSource source = GameSource::Manual;
    std::string install_dir;                // a Windows path
    std::optional<std::string> exe;         // full path, when the source tells it
    std::optional<std::string> launch_key;  // Steam appid, Epic app name, Ubisoft install number

    friend bool operator==(const Game&, const Game&) = default;
};

// A game the user added by hand: the executable exactly as given.
struct ManualGame {
    std::string name;
    std::string exe;

    friend bool operator==(const ManualGame&, const ManualGame&) = default;
};

// {"id", "name", "source", "install_dir", "exe", "launch_key"} in that order,
// absent texts as null.
ordered_json game_json(const Game& game);
ordered_json game_list_json(std::span<const Game> games);
// The reverse of game_json (a session record read back); the reason otherwise.
ReadResult<Game> game_from_json(const json& value);

// [{"name", "exe"}, ...] in list order.
ordered_json manual_games_json(std::span<const ManualGame> games);
// Objects with the string keys "name" and "exe" (others ignored) or
// two-element arrays [name, exe]; none for anything else.
ReadResult<std::vector<ManualGame>> manual_games_from_json(const json& value);

// ---- the scan -------------------------------------------------------------------

// KeyValues tokens of a Steam text file in file order: (lower-cased key, value
// with doubled backslashes undone). Lines with fewer than four double quotes
// give none; nesting plays no part.
using VdfToken = std::pair<std::string, std::string>;
std::vector<VdfToken> vdf_tokens(std::string_view text);

// The variable's value with trailing backslashes removed, lower-cased; empty
// when unset. Read anew at every call.
std::string env_dir(const win::SystemApi& system, std::string_view name);

// Whether a folder may be a game's own install folder, so that no folder
// holding other software or the user's own files becomes one. Refused: a path
// that is not absolute, a drive root, the Windows folder or below it, a shared
// folder itself (Program Files, ProgramData, the profile, AppData and its
// Local, LocalLow and Roaming roots, Public, the user's Desktop, Documents and
// Downloads) or any folder that holds one (so the profile root),
// ProgramData\Microsoft and below it, a security vendor's folder (its
// programs are of the security class), what is not an existing directory, and
// the install folder of a known program that is not a game: its executable
// directly in the folder (Steam's client), or in a version folder right inside
// it beside its updater (Discord's "app-1.0.9175" beside Update.exe). A game
// that bundles a browser runtime, an overlay or a launcher in a folder of its
// own stays a game's folder. The path is first read as Windows opens it
// (trailing dots and spaces of a component dropped, "." and ".." resolved).
// No SystemRoot means no folder passes.
bool is_plausible_install_dir(const win::SystemApi& system, std::string_view path);

// Another program's own folder, as its uninstall entry names it: its install
// location, or the folder of its icon or of its uninstaller (the folder above
// when that one is a version folder, as OneDrive's "24.226.1110.0004"). Every
// entry that is not a game's counts: a list of names would always miss one.
struct ProgramFolder {
    std::string folder;    // normalised
    std::string name;      // the entry's display name, else its key's name
    bool machine = false;  // from HKEY_LOCAL_MACHINE, which only an administrator writes
};

// Who named a game's folder, and how freely.
struct FolderClaim {
    bool machine = false;       // where only an administrator writes (HKLM, the Xbox app's folders)
    bool store_layout = false;  // fixed by a store's layout under its library (Steam, Xbox), not named freely
};

// The environment's folders that test reads, taken once (a scan tests many
// folders against the same environment), and the other programs' folders.
struct FolderRules {
    std::string system_root;          // normalised; empty when unset
    std::vector<std::string> shared;  // normalised: refused themselves and in any folder above them
    std::string program_data;         // normalised; empty when unset
    std::vector<ProgramFolder> programs;
};
// The environment's folders only (no programs).
FolderRules folder_rules(const win::SystemApi& system);
// With the programs of the uninstall registry, when the platform has one.
FolderRules folder_rules(const win::Platform& platform);
bool is_plausible_install_dir(const win::SystemApi& system, const FolderRules& rules, std::string_view path);

// The other program whose folder a game's folder may not be: one the folder
// is or holds (its processes would run inside the game's folder), or one it
// lies inside unless the claim is a store's layout or both were written by an
// administrator (a launcher keeps its games in its own folder). What the user
// writes (HKEY_CURRENT_USER) never overrides a machine-wide claim. None when
// no program's folder stands in the way.
const ProgramFolder* other_programs_folder(const FolderRules& rules, std::string_view folder, FolderClaim claim);

// The file name without its last extension ("a.b.exe" -> "a.b", ".hidden"
// stays whole); empty when the path has no file name.
std::string default_game_name(std::string_view exe);

// A stored hand-added game that the library leaves out, and why (the same
// text game_add answers for that executable, without its prefix).
struct RefusedManualGame {
    std::string name;
    std::string exe;
    std::string reason;

    friend bool operator==(const RefusedManualGame&, const RefusedManualGame&) = default;
};

// The scan's games and the hand-added games it refused.
struct DetectedGames {
    std::vector<Game> games;
    std::vector<RefusedManualGame> refused;  // in the manual list's order
};

// Steam, Epic, Xbox, the manual entries, the uninstall registry. A detected
// game's folder passes the rules above for its claim, another program's
// folder included; a hand-added game is the user's word and passes game_add's
// rules again (its file and folder may be gone: it stays listed), never the
// other programs' folders. Duplicates by folder dropped (the first wins;
// manual games neither drop nor hide), then sorted stably by lower-cased
// name. Never fails: what cannot be read contributes nothing. Uses the
// platform's registry and system.
DetectedGames detect_library(const win::Platform& platform, std::span<const ManualGame> manual);
// detect_library's games.
std::vector<Game> detect_games(const win::Platform& platform, std::span<const ManualGame> manual);

// Why an executable's folder is not taken as a game's own.
inline constexpr std::string_view kNotOwnFolder = "o executável precisa estar na pasta própria do jogo";
// Why game_add refuses what is not an existing program file.
inline constexpr std::string_view kNotAnExe = "informe o caminho completo de um arquivo .exe existente";
// Why game_add refuses a "\\?\" path.
inline constexpr std::string_view kVerbatimExe =
    "caminhos que começam com \\\\?\\ não são aceitos; informe o caminho comum do executável";

// The kind of program an executable is when it is a known program that is
// never a game (chat, browser, a store's launcher, an overlay), by its file
// name; none otherwise.
std::optional<process::ProgramKind> not_a_game(std::string_view exe);
// "o executável é de um programa que não é jogo ({kind})".
std::string not_a_game_text(process::ProgramKind kind);

// Whether an executable path belongs to the game: never a known program that
// is not a game; a manual game with an exe matches that exe alone; any other
// game matches paths strictly inside its install folder (the folder itself
// and sibling folders do not match).
bool is_game_process(const Game& game, std::string_view exe);

// ---- the library ------------------------------------------------------------------

// The stored `manual_games` list: none when absent; an error naming the
// document when it is there but cannot be read.
Result<std::optional<std::vector<ManualGame>>> read_manual_games(store::SnapshotStore& store);
// The same, for readers only: none also when it cannot be read.
std::optional<std::vector<ManualGame>> load_manual_games(store::SnapshotStore& store);
// Replaces the stored list; Db with the database's message on failure.
Result<void> store_manual_games(store::SnapshotStore& store, std::span<const ManualGame> games);
// The way back from a list that cannot be read: its text kept in the store's
// damaged-documents folder (the file answered), then the empty list stored.
// A list that reads is left as it is (Invalid).
Result<std::optional<std::filesystem::path>> reset_damaged_manual_games(store::SnapshotStore& store);

// detect_games over the stored manual list (empty when unreadable).
std::vector<Game> list_games(store::SnapshotStore& store, const win::Platform& platform);

// The library as the page shows it: list_games, why the games added by hand
// are missing from it when their stored list cannot be read, and which of
// them a rule leaves out, each with why.
struct GameLibrary {
    std::vector<Game> games;
    std::optional<std::string> manual_games_error;  // the store's display text
    std::vector<RefusedManualGame> manual_games_refused;
};
GameLibrary game_library(store::SnapshotStore& store, const win::Platform& platform);
// {"games": [...], "manual_games_error": text or null,
//  "manual_games_refused": [{"name", "exe", "reason"}, ...]}.
ordered_json game_library_json(const GameLibrary& library);
// The game whose id equals `id` byte for byte; NotFound "jogo {id}" otherwise.
Result<Game> find_game(store::SnapshotStore& store, const win::Platform& platform, std::string_view id);

// The id of a hand-added game: "manual:" and the path_key of its exe's one
// spelling (the name the file system gives the file where it exists, else
// the normal form of the text), so that every spelling of one exe is one id.
std::string manual_game_id(const win::Platform& platform, std::string_view exe);

// What game_add stored: the whole list, and whether the exe was listed
// already (under any spelling).
struct ManualGameAdded {
    std::vector<ManualGame> games;
    bool already_listed = false;
};

// Adds or replaces a manual game (see game_add's rules) and returns the stored
// list. The exe is kept in its one spelling (manual_game_id), and replaces
// every entry of the same file in another spelling, so that one exe is one
// game; added again without a name, the list is left as it is (the entry
// keeps the name the user gave it).
// One writer of the list at a time, over what is stored. Invalid with the real reason: kNotAnExe, a verbatim "\\?\" path,
// not_a_game_text for a known program that is not a game, or the folder's
// (not a game's own, a protected program's, a known program's), all asked of
// the file's own name. What an
// installer's uninstall entry says of the folder plays no part: the game the
// user picked is often set up by its own installer. Db when the store fails.
Result<ManualGameAdded> game_add(store::SnapshotStore& store, const win::Platform& platform, std::string_view name,
                                 std::string_view exe);
// Removes every manual game whose exe names the same file as `exe` in any
// spelling and stores the list (also when nothing matched); Db
// when the store fails or the stored list cannot be read.
Result<void> game_remove(store::SnapshotStore& store, const win::Platform& platform, std::string_view exe);

// Carries what is kept under a hand-added game's id in an earlier spelling
// ("manual:" and its exe as stored, lower-cased) to its id now: each game
// profile moves to the new id unless one is there already, and nothing is
// dropped (a profile whose new id is taken, or that also names another
// game, stays). Run at the start; running it again changes nothing. A list
// or profiles that cannot be read are left as they are (the error comes back).
Result<void> carry_manual_game_ids(store::SnapshotStore& store, const win::Platform& platform);

}  // namespace aw::gaming
