// The memory check's build: LeakSanitizer's check runs before the process ends.
#include <sanitizer/lsan_interface.h>

#include "lib/leak_check.hpp"

namespace aw::app {

bool checks_leaks_at_exit() noexcept { return true; }

int exit_code_after_leak_check(int code) noexcept {
    // Threads still running and what the quit deliberately leaves in place are
    // reachable from their stacks and the program's globals: only memory that
    // nothing points to any more is reported.
    return __lsan_do_recoverable_leak_check() != 0 ? kLeakExitCode : code;
}

}  // namespace aw::app
