/*
 * Reads the current process's image path with limited query access; after an elevated launch
 * nothing is left to do.
 */
#include "commands/shell_platform.hpp"

#include "aw/win/processes.hpp"

namespace aw::app {

Result<std::string> own_executable_path(const win::Platform& platform) {
    auto handle = platform.processes->open(platform.processes->current_pid(), win::access::query_limited_information);
    // The handle's and the path's error codes are passed to from_os as 32-bit values.
    if (!handle) return fail(CoreError::win(IoError::from_os(static_cast<std::int32_t>(handle.error())).text()));
    auto path = (*handle)->image_path();
    if (!path) return fail(CoreError::win(IoError::from_os(static_cast<std::int32_t>(path.error())).text()));
    return std::move(*path);
}

Result<void> after_elevated_launch(const std::string&, const std::vector<std::string>&) { return {}; }

}  // namespace aw::app
