#pragma once
// What the shell commands do differently per platform
// (shell_platform_win32.cpp, shell_platform_posix.cpp).

#include <string>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/win/platform.hpp"

namespace aw::app {

// The running program's own executable.
Result<std::string> own_executable_path(const win::Platform& platform);

// After the shell accepted the "runas" launch of `exe` with `args`: nothing
// more on Windows; the simulated machine's shell only records it, so the
// elevated copy is started here.
Result<void> after_elevated_launch(const std::string& exe, const std::vector<std::string>& args);

}  // namespace aw::app
