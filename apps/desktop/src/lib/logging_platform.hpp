#pragma once
// What the log needs of the platform: environment values as UTF-8, and
// creation times (logging_win32.cpp, logging_posix.cpp). Its files are
// reached through aw::win::NoLinkFolder.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace aw::app::log_platform {

// The variable's value, or none when unset or not valid Unicode.
std::optional<std::string> environment_value(std::string_view name);

}  // namespace aw::app::log_platform
