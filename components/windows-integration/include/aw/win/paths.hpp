#pragma once
// The final path of a file or folder as the file system resolves it, for
// checks that must not be fooled by "..", links or junctions.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "aw/win/win_error.hpp"

namespace aw::win {

// Absolute, with every link, junction and ".." resolved, of an entry that
// exists (Windows: GetFinalPathNameByHandleW, without its "\\?\" prefix;
// Linux build: the host's realpath). The failing call's code otherwise.
WinResult<std::filesystem::path> final_path(const std::filesystem::path& path);

// "\\?\C:\a" -> "C:\a", "\\?\UNC\server\share\a" -> "\\server\share\a";
// any other text unchanged.
std::string without_verbatim_prefix(std::string_view path);

// A path through the local machine's administrative share of a drive
// ("\\localhost\C$\Windows", "\\127.0.0.1\c$") as that drive's own
// ("C:\Windows", "C:\"): the server one of `local_names` (the machine's own
// names, letter case ignored) or a loopback address. None for any other path.
std::optional<std::string> admin_share_as_drive(std::string_view path, std::span<const std::string> local_names);

}  // namespace aw::win
