#pragma once
// Writing into a folder of the program's own (the reports folder) so that a
// link or junction planted in it or at the file's name cannot send the bytes
// anywhere else. The own folder lies inside a folder of the user's (the
// Documents folder), which the user may have moved, linked or put on another
// drive: that one is taken at its real path, and only the program's own
// folders below it must be reached without a link. Works on the host's file
// system in both builds.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "aw/win/win_error.hpp"

namespace aw::win {

// Resolves `base` to its real path (links and junctions followed; on Windows
// also subst and mapped drives, to the folder or share behind them), then
// opens the folders of `below` (relative names, none of them "..": else
// invalid_parameter) one at a time from there, following no link or
// junction (stopped_on_symlink; a file where a folder belongs is
// directory_invalid). Gives the real path of the folder so reached; the
// failing call's code otherwise (path_not_found for a missing one).
WinResult<std::filesystem::path> check_folder_without_links(const std::filesystem::path& base,
                                                            const std::filesystem::path& below);

// The file name of each attempt, from 0; an empty name ends the attempts.
using FileNameFor = std::function<std::string(unsigned attempt)>;

// Whether the user's folder may be written into, asked with the real path it
// was opened at while it is held open, so that a link swapped afterwards
// cannot move the write elsewhere.
using RealFolderCheck = std::function<bool(const std::filesystem::path& real)>;

// The same walk, creating `base` and the folders of `below` when missing,
// then creates the first name `name_for` gives that nothing in the folder
// holds yet (an entry of that name, a link included, is never opened: the
// next name is tried; file_exists when the names run out) and writes `bytes`
// to it. Each name is one plain file name (else invalid_parameter). Gives the
// created file's path under the folder's real path. A write that fails
// part-way leaves the file as far as it got. With `accept_base`, `base` is
// never created (path_not_found when missing) and a folder it refuses gets
// access_denied before anything is made in it.
WinResult<std::filesystem::path> create_file_without_links(const std::filesystem::path& base,
                                                           const std::filesystem::path& below,
                                                           const FileNameFor& name_for, std::string_view bytes,
                                                           const RealFolderCheck& accept_base = {});

}  // namespace aw::win
