// Reports and other files of the program itself live on the host, not in the
// simulated machine, so their final path is the host's.
#include <system_error>

#include "aw/win/paths.hpp"

namespace aw::win {

WinResult<std::filesystem::path> final_path(const std::filesystem::path& path) {
    std::error_code ec;
    auto resolved = std::filesystem::canonical(path, ec);
    if (ec) return win_fail(ec == std::errc::permission_denied ? codes::access_denied : codes::file_not_found);
    return resolved;
}

}  // namespace aw::win
