#pragma once
// What the program's start and exit do differently per platform: one source
// file per platform (app_platform_win32.cpp, app_platform_posix.cpp), chosen
// in CMake.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "aw/common/error.hpp"
#include "aw/win/platform.hpp"
#include "lib/folders.hpp"

namespace aw::app {

class AppShell;
class AsioRuntime;
class HttpServer;

// First thing in the run: Linux ignores SIGPIPE, so that a reader of the
// output that went away does not end the program, and notes a SIGTERM,
// SIGINT or SIGHUP until the exit watch answers it.
void prepare_process();

// The machine the program acts on and its data folder (<base>/<identifier>
// under the user's local application data, with whether the program runs
// elevated on that machine), made once, before the log. Windows: the system,
// whose known folder names the base. Linux: the simulated machine, in the
// data folder unless ARDENTWAVE_MACHINE names one.
struct ProgramPlatform {
    win::Platform platform;
    DataFolder data;
};
Result<ProgramPlatform> open_program_platform(std::string_view identifier);

// Ends the process at once with `code`, tearing nothing down under the
// threads still running. Windows: the process terminates itself, since
// ExitProcess first ends the other threads and then runs the libraries' detach
// code, which waits forever on a lock one of the ended threads held.
[[noreturn]] void end_process_at_once(int code);

// The shell's exit request: SIGTERM, SIGINT and SIGHUP on Linux, the console
// and the end of the session on Windows.
void watch_exit_requests(const std::shared_ptr<AppShell>& app, AsioRuntime& runtime);

// The address the main window opens. Linux: the view lives in this process,
// so its address may carry the secret. Windows: Edge is another process and
// its command line is readable by others, so each start gets a token good
// for one visit.
std::function<std::string()> window_address(const std::shared_ptr<HttpServer>& server);

// Shows why the program cannot start where a user sees it: on Windows a
// message box too (a double-click shows no console), unless headless.
void show_start_refusal(AppShell& app, const std::string& text);

}  // namespace aw::app
