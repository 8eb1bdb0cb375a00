#pragma once
// Writing into a folder of the program's own (the reports folder) so that a
// link or junction planted in its path or at the file's name cannot send the
// bytes anywhere else. Works on the host's file system in both builds.

#include <filesystem>
#include <string_view>

#include "aw/win/win_error.hpp"

namespace aw::win {

// Opens `folder` one component at a time from its root, following no link
// or junction at any of them (a link is stopped_on_symlink, a file where a
// folder belongs directory_invalid, a ".." component invalid_parameter).
// The failing call's code otherwise (path_not_found for a missing one).
WinResult<void> check_folder_without_links(const std::filesystem::path& folder);

// The same walk, creating the missing folders, then creates `name` (one plain
// file name) inside the folder so opened, only when nothing of that name
// exists (a link included: file_exists), and writes `bytes` to it. A write
// that fails part-way leaves the file as far as it got.
WinResult<void> create_file_without_links(const std::filesystem::path& folder, std::string_view name,
                                          std::string_view bytes);

}  // namespace aw::win
