// The log on Linux: the environment as UTF-8, creation times from statx (the
// modification time where the file system has none).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>

#include "aw/common/text.hpp"
#include "lib/logging.hpp"
#include "lib/logging_platform.hpp"

namespace aw::app {

namespace log_platform {

std::optional<std::string> environment_value(std::string_view name) {
    const char* raw = std::getenv(std::string(name).c_str());
    if (raw == nullptr || !aw::valid_utf8(raw)) return std::nullopt;
    return std::string(raw);
}

}  // namespace log_platform

std::optional<TimePoint> file_creation_time(const std::filesystem::path& file) {
    using namespace std::chrono;
    struct statx stx {};
    if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &stx) == 0) {
        const statx_timestamp& ts = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
        return TimePoint(duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
    }
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    return TimePoint(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                           nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace aw::app
