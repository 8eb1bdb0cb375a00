// Every build but the memory check's: nothing is checked at the end.
#include "lib/leak_check.hpp"

namespace aw::app {

bool checks_leaks_at_exit() noexcept { return false; }

int exit_code_after_leak_check(int code) noexcept { return code; }

}  // namespace aw::app
