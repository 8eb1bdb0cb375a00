#pragma once
// Folders that only administrators and the system can change, for what an
// elevated program keeps on disk and then trusts (the profile of the browser
// that shows its window): no unelevated program may plant or alter anything
// there. Windows build only.

#include <windows.h>

#include <filesystem>
#include <string>

#include "aw/win/win_error.hpp"

namespace aw::win {

// Makes `folder` (its parent must exist) owned by the Administrators group,
// with a protected access list: full control for SYSTEM and Administrators,
// inherited by everything below, and nothing for anyone else. A folder that
// exists already is taken only when it is a folder (no link, junction or
// other reparse point), owned by Administrators or SYSTEM, and no entry of
// its access list lets anyone else write in it, delete it or change its
// rights: false otherwise (never repaired, since what another program left
// in it cannot be trusted). Under Wine, which keeps no file security, a
// folder is taken without the owner and access check. The failing call's
// code otherwise.
WinResult<bool> admin_only_folder(const std::filesystem::path& folder);

// Whether a security descriptor lets only SYSTEM and Administrators change
// the object: its owner is one of them, it has an access list, and no entry
// of it allows anyone else to write, append, delete, or change rights or
// owner (an allowing entry of a kind whose holder cannot be read counts as
// anyone else).
bool only_admins_can_change(PSECURITY_DESCRIPTOR sd);

// The process token's user as an SID text ("S-1-5-21-…").
WinResult<std::string> process_user_sid();

}  // namespace aw::win
