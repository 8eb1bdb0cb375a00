#pragma once
// Facts of the running Windows session: the process token's elevation, known
// folders, the Windows and temporary folders, the environment, the user, and
// where this build keeps a Windows path's file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "aw/win/win_error.hpp"

namespace aw::win {

// SHGetKnownFolderPath's FOLDERID_* that the program uses.
enum class KnownFolder : std::uint8_t {
    LocalAppData,
    RoamingAppData,
    ProgramData,
    Documents,
    Desktop,
    Profile,
    ProgramFiles,
    ProgramFilesX86,
    Startup,        // the user's Startup folder
    CommonStartup,  // the Startup folder of all users
    Downloads,
};

class SystemApi {
public:
    virtual ~SystemApi() = default;

    // TokenIsElevated of the process token (OpenProcessToken(TOKEN_QUERY) +
    // GetTokenInformation(TokenElevation)); the failing call's code otherwise.
    virtual WinResult<bool> token_elevated() const = 0;

    // Paths as Windows texts ("C:\\Users\\..."), without a trailing backslash
    // except where the system gives one (the temporary path ends with one).
    virtual WinResult<std::string> known_folder(KnownFolder folder) const = 0;
    virtual WinResult<std::string> windows_directory() const = 0;  // GetWindowsDirectoryW
    virtual WinResult<std::string> temp_path() const = 0;          // GetTempPath2W, else GetTempPathW

    // A variable of the process environment (names ignore case); none when
    // unset or when its value is not valid text.
    virtual std::optional<std::string> env(std::string_view name) const = 0;
    // GetUserNameW.
    virtual WinResult<std::string> user_name() const = 0;

    // The file-system path under which this build finds the Windows path's
    // file: the path itself on Windows, its place under the machine's drive_c
    // in the simulated machine. None for a path the machine has no place for
    // (another drive, a relative path).
    virtual std::optional<std::filesystem::path> local_path(std::string_view windows_path) const = 0;
    // The inverse, for paths found while listing folders.
    virtual std::optional<std::string> windows_path(const std::filesystem::path& local) const = 0;

    // GetLongPathNameW: the path of an existing file or folder with every
    // short (8.3) name, such as "DOCUME~1", spelled as its long name; none
    // when the path does not exist. A machine without short names (the
    // simulated one) gives the path unchanged.
    virtual std::optional<std::string> long_path(std::string_view windows_path) const {
        return std::string(windows_path);
    }

    // The name the file system itself gives an existing file or folder, as a
    // Windows path: on Windows its final path (GetFinalPathNameByHandleW:
    // short names spelled out, links and junctions followed), with the local
    // machine's administrative shares ("\\localhost\C$\...") read as its own
    // drives. None when it cannot be opened, and on a machine whose names are
    // only ever the ones written (the simulated one): the caller then keeps
    // the normal form of the text.
    virtual std::optional<std::string> final_name(std::string_view windows_path) const {
        (void)windows_path;
        return std::nullopt;
    }
};

}  // namespace aw::win
