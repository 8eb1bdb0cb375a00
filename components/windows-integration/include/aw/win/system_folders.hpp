#pragma once
// The folders that are the system's own or another user's, for an elevated
// program that must write only where its user could write: each comes from
// the system itself (known folders fixed by the machine, the account
// database), never from anything the user can change (the environment, the
// user's folder settings). Works on the host's file system in both builds.

#include <filesystem>
#include <optional>
#include <vector>

#include "aw/win/win_error.hpp"

namespace aw::win {

class SystemApi;

struct SystemFolders {
    // Nothing at or below these is the user's. Windows: the Windows folder,
    // both Program Files and ProgramData. Linux build: the host's own trees
    // (/usr, /etc, /var, /boot...).
    std::vector<std::filesystem::path> system;
    // The folder that holds the users' profiles (Windows: the parent of the
    // user's profile; Linux build: /home), and the user's own profile in it.
    // A folder in the first and not in the second is another user's.
    std::optional<std::filesystem::path> profiles;
    std::optional<std::filesystem::path> own_profile;
};

// Each folder at its final path (links, junctions and ".." resolved), so that
// it compares with another final path; a folder that does not exist is left
// out. Windows: from `system`'s known folders and Windows folder. Linux build:
// the host's (`system` is the simulated machine and is not asked).
SystemFolders system_folders(const SystemApi& system);

// Whether an existing folder is the root of a volume (Windows: a drive, a
// mounted folder or a share, GetVolumePathNameW; Linux build: "/" or a mount
// point); the failing call's code otherwise.
WinResult<bool> is_volume_root(const std::filesystem::path& folder);

}  // namespace aw::win
