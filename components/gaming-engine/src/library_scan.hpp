#pragma once
// What the game library's store readers share, private to its sources: files
// and folders read through the platform with the bounds that outside input
// needs, the registry's texts, and the readers themselves. Each reader adds
// the games it finds to `out`, in its own order; detect_games merges them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/unicode.hpp"
#include "aw/gaming/library.hpp"

namespace aw::win {
class RegistryKey;
}  // namespace aw::win

namespace aw::gaming::detail {

inline constexpr std::string_view kSettingManualGames = "manual_games";
inline constexpr std::string_view kLibraryLog = "aw_gaming";

inline std::string lower(std::string_view s) { return aw::unicode_lower(s); }

inline bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// ---- files through the platform -------------------------------------------------

bool is_directory(const win::SystemApi& system, std::string_view path);
bool is_regular_file(const win::SystemApi& system, std::string_view path);
// Nothing is at the path, not even a link.
bool is_missing(const win::SystemApi& system, std::string_view path);

// The file as UTF-8 text; empty when it cannot be read, is not valid UTF-8 or
// is larger than any store file.
std::string read_store_text(const win::SystemApi& system, std::string_view path);

struct Listed {
    std::string name;
    std::string path;  // Windows path
    bool directory = false;  // a folder, or a link to one
};
std::vector<Listed> list_folder(const win::SystemApi& system, std::string_view folder);

// A registry value as text; a REG_MULTI_SZ's strings one per line.
std::optional<std::string> reg_text(const win::RegistryKey& key, std::string_view name);

// ---- folders ------------------------------------------------------------------

// A version folder's name: an optional word ("app-"), then numbers joined by
// dots ("1.0.9175", "24.226.1110.0004").
bool is_version_name(std::string_view name);
// Whether the folder lies where a game's own may: an absolute path that is not
// a drive root, the Windows folder or below it, a shared folder or one that
// holds one, nor ProgramData\Microsoft or below it.
bool is_own_folder_place(const FolderRules& rules, std::string_view path);
// A game's folder as `claim` names it passes every folder rule.
inline bool may_be_game_folder(const win::SystemApi& system, const FolderRules& rules, std::string_view folder,
                               FolderClaim claim) {
    return is_plausible_install_dir(system, rules, folder) && !other_programs_folder(rules, folder, claim);
}
// The folders the uninstall registry's programs that are not games name as
// their own (see ProgramFolder), each where a game's own folder may lie.
std::vector<ProgramFolder> uninstall_program_folders(const win::Platform& platform, const FolderRules& rules);

// Where a hand-added executable is checked: when game_add takes it, or on
// every scan of the stored list, whose file may be gone since (a drive not
// plugged in, a game uninstalled) and which stays the user's game then.
enum class ManualCheck : std::uint8_t { Add, Stored };
// Why a hand-added executable is not taken, as game_add answers it; none when
// it is. Other programs' folders play no part: the user picked the file.
std::optional<std::string> manual_exe_refusal(const win::SystemApi& system, const FolderRules& rules,
                                              std::string_view exe, ManualCheck check);

// ---- the readers ------------------------------------------------------------------

void scan_steam(const win::Platform& platform, const FolderRules& rules, std::vector<Game>& out);
void scan_epic(const win::Platform& platform, const FolderRules& rules, std::vector<Game>& out);
void scan_xbox(const win::Platform& platform, const FolderRules& rules, std::vector<Game>& out);
// The uninstall registry's games of the six publishers.
void scan_uninstall(const win::Platform& platform, const FolderRules& rules, std::vector<Game>& out);
// The games the user added that pass manual_exe_refusal, in list order; the
// others are added to `refused`.
void add_manual(const win::Platform& platform, const FolderRules& rules, std::span<const ManualGame> manual,
                std::vector<Game>& out, std::vector<RefusedManualGame>& refused);

}  // namespace aw::gaming::detail
