#include "lib/app.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include <boost/asio/signal_set.hpp>
#include <pthread.h>

#include "automation/automation.hpp"
#include "automation/automation_document.hpp"
#include "aw/common/log.hpp"
#include "aw/gaming/engine.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/exit_requests.hpp"
#include "aw/win/os_queries.hpp"
#include "lib/events.hpp"
#include "lib/folders.hpp"
#include "lib/logging.hpp"
#include "lib/state.hpp"
#ifndef _WIN32
#include "sim/machine.hpp"
#endif

namespace aw::app {

// The panic's own exception type, so that the log names it.
class Panic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace {

constexpr std::string_view kLogTarget = "ardentwave_lib";
constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr std::size_t kRuntimeWorkers = 2;
constexpr std::size_t kBlockingThreads = 8;
constexpr std::int64_t kSetupDeadlineMs = 60000;

// Hands every line still queued to the log file before the process ends.
void drain_log() noexcept {
    if (auto* logger = dynamic_cast<Logger*>(log::current_sink())) logger->drain(std::chrono::seconds(2));
}

[[noreturn]] void end_process(int code) {
    drain_log();
    std::fflush(nullptr);
    // Tasks still running are abandoned; nothing is torn down under them.
    std::_Exit(code);
}

struct ContextJob {
    AppContext context;
    bool built = false;
    std::string error;
};

void* build_context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = build_app_context();
        job->built = true;
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "erro desconhecido";
    }
    return nullptr;
}

// run_app step 5: the context is built on a thread with an 8 MiB stack.
AppContext build_context_on_large_stack() {
    ContextJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, build_context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) panic("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (!job.built) {
        std::fprintf(stderr, "Ardentwave: %s\n", job.error.c_str());
        std::fflush(stderr);
        std::_Exit(101);
    }
    return std::move(job.context);
}

// The shell's exit request: SIGTERM and SIGINT on Linux, the console and the
// end of the session on Windows.
void watch_exit_requests(const std::shared_ptr<AppShell>& app, AsioRuntime& runtime) {
#ifdef _WIN32
    (void)runtime;
    std::weak_ptr<AppShell> weak = app;
    win::watch_exit_requests([weak] {
        if (auto a = weak.lock()) a->exit(0);
    });
#else
    // Lives as long as the process.
    auto* signals = new boost::asio::signal_set(runtime.io(), SIGTERM, SIGINT);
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
#endif
}

bool asks_headless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--headless") return true;
    return false;
}

// The window "main" on the loopback front end. Linux: the view lives in this
// process, so its address may carry the secret. Windows: Edge is another
// process and its command line is readable by others, so each start gets a
// token good for one visit.
bool open_window(AppShell& app, const std::shared_ptr<HttpServer>& server) {
    const auto state = app.state();
    std::function<std::string()> url;
#ifdef _WIN32
    url = [server] { return server->one_time_url(); };
#else
    url = [server] { return server->url(); };
#endif
    auto opened = native::open_main_window(app.native(), app.context(), app.main_window_visible,
                                           std::move(url), state ? state->data_dir : fs::path{});
    if (!opened) {
        log::error(kLogTarget, "a janela principal não abriu", {{"error", opened.error().display()}});
        std::fprintf(stderr, "Ardentwave: a janela principal não abriu (%s); abra o endereço abaixo no navegador\n",
                     opened.error().display().c_str());
        std::fflush(stderr);
        return false;
    }
    return true;
}

}  // namespace

[[noreturn]] void panic(const std::string& message) {
    std::fprintf(stderr, "Ardentwave: %s\n", message.c_str());
    std::fflush(stderr);
    try {
        throw Panic(message);
    } catch (...) {
        // The terminate handler of the log reports the exception as "pânico".
        std::terminate();
    }
}

Result<void> app_setup(const std::shared_ptr<AppShell>& app) {
    const AppContext& ctx = app->context();

    // 1. The data folder.
#ifdef _WIN32
    win::Platform platform = win::make_platform();
    auto base = local_data_base(platform.system.get());
#else
    auto base = local_data_base(nullptr);
#endif
    if (!base) return fail(std::move(base.error()));
    const fs::path data_dir = *base / path_from_utf8(ctx.identifier);

    // 2. The logs folder, and the data folder with it.
    const fs::path logs_dir = data_dir / "logs";
    std::error_code ec;
    fs::create_directories(logs_dir, ec);
    if (ec) return fail(CoreError::io(IoError::from_error_code(ec)));

    // 3. The log.
    init_logging(logs_dir);

#ifndef _WIN32
    // The simulated machine lives in the data folder unless ARDENTWAVE_MACHINE names one.
    auto machine_root = win::sim::resolve_machine_root(data_dir);
    if (!machine_root) return fail(std::move(machine_root.error()));
    win::PlatformOptions options;
    options.machine_root = *machine_root;
    win::Platform platform = win::make_platform(options);
#endif
    app->set_platform(platform);

    // 4.
    log::info(kLogTarget, "Ardentwave iniciado",
              {{"version", ctx.version}, {"elevated", win::is_elevated(*platform.system)}});

    // 5. The reports folder (not created here).
    const fs::path reports_dir = reports_folder(documents_folder(platform.system.get()), data_dir);

    // 6. The store.
    auto store = store::open_store(data_dir / "ardentwave.db");
    if (!store) return fail(std::move(store.error()));

    // 7. The monitor and its thread.
    std::weak_ptr<AppShell> weak = app;
    auto monitor = monitor::start_monitor_thread(platform, [weak](const monitor::MetricSample& sample) {
        if (auto a = weak.lock()) emit_metrics(*a, sample);
    });
    if (!monitor) panic("thread do monitor: " + monitor.error().text());

    // 8.
    monitor::raise_process_deadline(*monitor->shared(), kSetupDeadlineMs);

    // 9, 10. The gaming engine and the recovery of a session that did not end.
    auto gaming = std::make_shared<gaming::GamingEngine>(*store, monitor->shared());
    std::vector<std::string> notes = gaming::recover_pending_restore(*gaming);
    for (const auto& note : notes) log::warn(kLogTarget, "recuperação", {{"note", note}});

    // 11. The user's lists: empty when absent or unreadable; a failed read is
    // remembered so that no writer replaces the stored lists unread.
    ListsSlot lists;
    if (auto stored = (*store)->read_setting<aw::json>("lists"); !stored) {
        lists.stored_unread = true;
    } else if (*stored) {
        lists.lists = lists_from_json(**stored).value_or(Lists{});
    }

    // 12. The state.
    auto state = std::make_shared<AppState>();
    state->data_dir = data_dir;
    state->logs_dir = logs_dir;
    state->own_logs_dir = logs_dir;
    state->reports_dir = reports_dir;
    state->recovery_notes = std::move(notes);
    state->monitor = monitor->shared();
    state->monitor_thread = std::move(*monitor);
    state->store = *store;
    state->gaming = gaming;
    *state->lists.write() = std::move(lists);
    state->platform = platform;
    state->automation = std::make_shared<automation::AutomationDocument>(*store);
    app->manage(state);

    // 13. The automation thread.
    if (auto started = start_automation(app, state); !started) panic("thread de automação: " + started.error().text());

    // 14. The tray; a headless program has none.
    if (!app->headless()) {
        if (auto tray = native::open_tray(app->native(), ctx.identifier, app->tray(), data_dir); !tray)
            return fail(std::move(tray.error()));
    }
    return {};
}

void on_exit_requested(AppShell& app, const RunEvent& event) {
    if (event.kind == RunEvent::Kind::ExitRequested) end_session_on_exit(app);
}

void end_session_on_exit(AppShell& app) noexcept {
    const auto state = app.state();
    if (!state) return;
    try {
        if (state->gaming && gaming::current_session(*state->gaming))
            (void)gaming::end_session(*state->gaming, "Ardentwave encerrado");
    } catch (...) {
        // The exit goes on whatever ending the session did.
    }
    // Ends the monitor's pause at once; nothing waits for its thread.
    if (state->monitor) state->monitor->request_stop();
}

void run_app(int argc, char** argv, ServerOptions server_options) {
#ifndef _WIN32
    // A reader of our output that went away must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    AppContext context = build_context_on_large_stack();

    // On the main thread, which its loop then runs on.
    auto shell = native::make_native_shell(asks_headless(argc, argv));

    auto runtime = std::make_unique<AsioRuntime>(kRuntimeWorkers, kBlockingThreads);
    AsioRuntime& rt = *runtime;
    auto app = std::make_shared<AppShell>(std::move(context), std::move(shell), std::move(runtime));
    const bool print_url_with_window = server_options.print_url_with_window;
    auto server = HttpServer::start(rt.io(), app, std::move(server_options));
    if (!server) panic("falha ao iniciar o Ardentwave: " + server.error().display());
    app->set_event_sink((*server)->events());
    watch_exit_requests(app, rt);

    if (auto setup = app_setup(app); !setup)
        panic("Failed to setup app: error encountered during setup hook: " + setup.error().display());

    const bool window = !app->headless() && open_window(*app, *server);
    if (!window || print_url_with_window) {
        // The one line a script (or a user without the window) reads; nothing
        // else ever goes to stdout.
        std::fprintf(stdout, "ARDENTWAVE_URL=%s\n", (*server)->url().c_str());
        std::fflush(stdout);
    }

    const int code = app->run(on_exit_requested);
    (*server)->finish_answers(std::chrono::milliseconds(500));
    end_process(code);
}

}  // namespace aw::app
