#pragma once
// What the log needs of the platform: file names and environment values as
// UTF-8, files opened for appending and not inherited, and creation times
// (logging_win32.cpp, logging_posix.cpp).

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace aw::app::log_platform {

// The file name as UTF-8, or none when it is not valid Unicode.
std::optional<std::string> unicode_name(const std::filesystem::path& p);

// For appending, not inherited by the processes the program starts.
std::FILE* open_append(const std::filesystem::path& p) noexcept;

// The variable's value, or none when unset or not valid Unicode.
std::optional<std::string> environment_value(std::string_view name);

}  // namespace aw::app::log_platform
