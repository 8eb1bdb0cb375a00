#include "../src/backends.hpp"
#include "aw/win/file_info_cache.hpp"

namespace aw::win {

Platform make_platform(const PlatformOptions&) {
    using namespace detail;
    // Signatures are verified once per file version, not on every listing.
    return Platform{make_win32_registry(),
                    make_win32_power(),
                    make_win32_system(),
                    cache_file_info(make_win32_files(), local_file_stamp),
                    make_win32_shell(),
                    make_win32_processes(),
                    make_win32_counters(),
                    make_win32_gpu(),
                    make_win32_host()};
}

}  // namespace aw::win
