#include "../src/backends.hpp"

namespace aw::win {

Platform make_platform(const PlatformOptions&) {
    using namespace detail;
    return Platform{make_win32_registry(), make_win32_power(),     make_win32_system(),
                    make_win32_files(),    make_win32_shell(),     make_win32_processes(),
                    make_win32_counters(), make_win32_gpu(),       make_win32_host(),
                    make_win32_trace()};
}

}  // namespace aw::win
