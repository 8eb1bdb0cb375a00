// The start and exit of the Linux build, over the simulated machine.
#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <vector>

#include <boost/asio/signal_set.hpp>

#include "aw/win/os_queries.hpp"
#include "aw/win/sim/machine.hpp"
#include "lib/app_platform.hpp"
#include "lib/data_folder.hpp"
#include "lib/folders.hpp"
#include "lib/runtime.hpp"
#include "lib/shell.hpp"
#include "lib/transport.hpp"

namespace aw::app {

namespace {

// The signals that end the program as its quit does: every one whose
// default action ends a process and that asks it to stop rather than tells
// it that it faulted. SIGTERM, SIGINT (Ctrl+C), SIGHUP (its terminal closed),
// SIGQUIT (Ctrl-\), the user's and the timers' signals, the power failure and
// the CPU and file size limits. One that comes before the exit watch listens
// is noted, and the watch asks for the exit once it does, so that the
// program ends with 0 from its first moment on, not killed by the signal. A
// later one, during the quit, asks again and changes nothing: the quit is
// bounded and runs to its end. A signal the program was started with
// ignored (SIGHUP under nohup) stays ignored.
constexpr int kExitSignals[] = {SIGTERM, SIGINT,    SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGPWR,  SIGXCPU, SIGXFSZ};

volatile std::sig_atomic_t g_early_exit_signal = 0;

void note_early_exit_signal(int) { g_early_exit_signal = 1; }

// The exit signals the program watches: those it was not started with
// ignored. Fixed by prepare_process, before any thread starts.
std::vector<int>& watched_exit_signals() {
    static std::vector<int> watched;
    return watched;
}

}  // namespace

void end_process_at_once(int code) { std::_Exit(code); }

void prepare_process() {
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction early {};
    early.sa_handler = note_early_exit_signal;
    sigemptyset(&early.sa_mask);
    early.sa_flags = SA_RESTART;
    auto& watched = watched_exit_signals();
    watched.clear();
    for (const int signal : kExitSignals) {
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        sigaction(signal, &early, nullptr);
        watched.push_back(signal);
    }
}

Result<ProgramPlatform> open_program_platform(std::string_view identifier) {
    auto base = local_data_base(nullptr);
    if (!base) return fail(std::move(base.error()));
    ProgramPlatform out;
    out.data.path = *base / path_from_utf8(identifier);
    // The machine may be seeded into the data folder: that folder is made
    // first. The elevated copy of a relaunch knows it before its machine is
    // opened, and a link at the folder's name is refused before anything is
    // made through it; unelevated, a link there is a profile moved elsewhere,
    // and the folder it names is made before the machine is seeded in it.
    const bool elevated_copy = win::sim::elevated_by_environment();
    if (elevated_copy || win::sim::machine_in_data_folder())
        if (auto made = make_data_folder({out.data.path, elevated_copy}); !made) return fail(std::move(made.error()));
    auto machine_root = win::sim::resolve_machine_root(out.data.path);
    if (!machine_root) return fail(std::move(machine_root.error()));
    win::PlatformOptions options;
    options.machine_root = *machine_root;
    out.platform = win::make_platform(options);
    out.data.elevated = win::is_elevated(*out.platform.system);
    return out;
}

void watch_exit_requests(const std::shared_ptr<AppShell>& app, AsioRuntime& runtime) {
    // Lives as long as the process.
    auto* signals = new boost::asio::signal_set(runtime.io());
    for (const int signal : watched_exit_signals()) signals->add(signal);
    std::weak_ptr<AppShell> weak = app;
    struct Waiter {
        boost::asio::signal_set* signals;
        std::weak_ptr<AppShell> app;
        void operator()(const boost::system::error_code& ec, int) const {
            if (ec) return;
            if (auto a = app.lock()) a->exit(0);
            signals->async_wait(*this);
        }
    };
    signals->async_wait(Waiter{signals, weak});
    // The watch's own handlers are in place: a signal that came earlier is
    // answered now, one that comes later by the watch.
    if (g_early_exit_signal != 0) app->exit(0);
}

std::function<std::string()> window_address(const std::shared_ptr<HttpServer>& server) {
    // The window belongs to the shell that the server's handle keeps: a weak
    // handle here, so that the two never own each other.
    return [weak = std::weak_ptr<HttpServer>(server)] {
        const auto server = weak.lock();
        return server ? server->url() : std::string();
    };
}

void show_start_refusal(AppShell&, const std::string&) {}

}  // namespace aw::app
