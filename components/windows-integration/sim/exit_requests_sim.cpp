// The simulated machine has no console or session of its own: the program
// handles SIGTERM and SIGINT itself.
#include "aw/win/exit_requests.hpp"

namespace aw::win {

void watch_exit_requests(std::function<void()>) {}

}  // namespace aw::win
