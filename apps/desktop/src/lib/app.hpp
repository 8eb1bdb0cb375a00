#pragma once
// The program's spine: the run function, the setup hook that prepares the
// folders, the log, the store, the monitor, the gaming engine and the user's
// lists and registers the application state, and the exit routine.

#include <memory>

#include "aw/common/error.hpp"
#include "lib/shell.hpp"
#include "lib/transport.hpp"

namespace aw::app {

// The process entry's only call. `server` adds routes of the test
// configuration; the program itself passes none. Never returns: the process
// ends with the exit code of the run loop (0 for every exit it asks for).
[[noreturn]] void run_app(int argc, char** argv, ServerOptions server = {});

// The setup hook, in its order; an error ends start-up with the shell's
// panic. Steps that start threads (log, monitor, automation) are not undone.
Result<void> app_setup(const std::shared_ptr<AppShell>& app);

// The run-event handler: the exit request runs the exit routine; the exit is
// never cancelled.
void on_exit_requested(AppShell& app, const RunEvent& event);

// Ends an active game session ("Ardentwave encerrado"), lets a running change
// and the automation's tick end, and stops the monitor; nothing at all before
// the setup registered the state. Runs once whoever calls first (see
// AppShell::quit_once); a call meanwhile waits for it. Cannot fail.
void end_session_on_exit(AppShell& app) noexcept;

// The program's unrecoverable-error path: the message goes to stderr and,
// with a log installed, to the log as "pânico"; then the process aborts.
[[noreturn]] void panic(const std::string& message);

}  // namespace aw::app
