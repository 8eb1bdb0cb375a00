#pragma once
// Where the program keeps its files: the per-user data folder (database and
// logs) and the reports folder. On Windows they come from the known folders
// LocalAppData and Documents; the Linux build follows the XDG folders
// (XDG_DATA_HOME, else ~/.local/share; the documents folder of user-dirs.dirs),
// so a fresh HOME gives a fresh program.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "aw/common/error.hpp"

namespace aw::win {
class SystemApi;
}

namespace aw::app {

namespace fs = std::filesystem;

// The program's data folder (<local data base>/<identifier>), and whether
// this program runs elevated, which decides how the folder's own name is
// reached (aw::win::in_data_folder): elevated, without following a link, so
// that no program of the user can steer the elevated program's writes and
// deletes by putting one there; unelevated, the data folder may itself be a
// link (a profile moved to another drive).
struct DataFolder {
    fs::path path;
    bool elevated = false;
};

// An environment variable; none when unset.
using EnvFn = std::function<std::optional<std::string>(std::string_view)>;
std::optional<std::string> process_env(std::string_view name);

// The folder that holds the per-user data folders of applications. Windows:
// the LocalAppData known folder through `system`; Linux: XDG_DATA_HOME when it
// is an absolute path, else $HOME/.local/share. NotFound when neither exists.
Result<fs::path> local_data_base(const win::SystemApi* system, const EnvFn& env = process_env);

// The user's documents folder, when one is known. Windows: the Documents
// known folder; Linux: XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs
// (else ~/.config/user-dirs.dirs), "$HOME/..." or an absolute path.
std::optional<fs::path> documents_folder(const win::SystemApi* system, const EnvFn& env = process_env);

// XDG_DOCUMENTS_DIR in the text of a user-dirs.dirs file; none when absent,
// relative, or the home folder itself (the way xdg-user-dirs disables one).
std::optional<fs::path> parse_user_dirs_documents(std::string_view text, const fs::path& home);

// <documents or data folder>/Ardentwave/Relatorios.
fs::path reports_folder(const std::optional<fs::path>& documents, const fs::path& data_dir);

// The UTF-8 text of a path; what cannot be represented becomes U+FFFD.
std::string path_text(const fs::path& path);
// A path from UTF-8 text (on Windows not through the ANSI code page).
fs::path path_from_utf8(std::string_view text);

}  // namespace aw::app
