#pragma once
// The ways the user or the system asks a running program to end, besides its
// own quit item: on Windows Ctrl+C or Ctrl+Break in its console, closing that
// console, and the end of the user's session (log off, shut down, restart).

#include <functional>

namespace aw::win {

// Calls `request` (on a thread of the system's or of its own) each time such
// a request arrives; installed once, later calls do nothing. For the console
// being closed and for the end of the session Windows ends the process as
// soon as the notification returns, so the notification waits (up to 10 s)
// for the program to exit by itself after calling `request`. The Linux build
// maps SIGTERM and SIGINT in the program itself; there this does nothing.
void watch_exit_requests(std::function<void()> request);

}  // namespace aw::win
