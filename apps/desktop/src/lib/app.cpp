#include "lib/app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <pthread.h>

#include "lib/automation_services.hpp"
#include "automation/automation_document.hpp"
#include "aw/common/log.hpp"
#include "aw/gaming/engine.hpp"
#include "aw/gaming/library.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/optimize/rollback.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/os_queries.hpp"
#include "lib/app_platform.hpp"
#include "lib/data_folder.hpp"
#include "lib/events.hpp"
#include "lib/folders.hpp"
#include "lib/instance.hpp"
#include "lib/leak_check.hpp"
#include "lib/logging.hpp"
#include "lib/set_back_rows.hpp"
#include "lib/state.hpp"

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
// All the quit's writes together wait this long for a database that another
// program holds locked; what cannot be written then is logged in full.
constexpr std::chrono::milliseconds kQuitStoreWait{3000};
// What the quit waits for is work under way (a change, the automation's tick,
// a session's start or end), whose own waits on other programs are bounded
// (the database by the budget above, a window's close by its own wait). One
// budget for all of it, from the quit's start: a step that takes long on a
// slow machine leaves the later ones what remains, instead of each wait
// having a few seconds of its own that the work under way may outlast.
constexpr std::chrono::milliseconds kQuitWorkWait{15000};
// How long the end waits for the answers of the requests read so far (a stop
// the quit waited for, the command that asked for the exit). The wait ends
// when the last of them is written; the bound is for a client that never
// reads its answer, and leaves a loaded machine seconds to write the rest.
constexpr std::chrono::milliseconds kAnswersWait{10000};
constexpr std::string_view kInterruptedMessage =
    "Interrompida: o Ardentwave foi encerrado durante esta alteração. Se for reversível, pode ser desfeita pelo histórico.";
// A change that cannot be undone (a cleanup, a close) is not offered an undo.
constexpr std::string_view kInterruptedForGoodMessage = "Interrompida: o Ardentwave foi encerrado durante esta alteração.";

// Hands every line still queued to the log file before the process ends.
void drain_log() noexcept {
    if (auto* logger = dynamic_cast<Logger*>(log::current_sink())) logger->drain(std::chrono::seconds(2));
}

[[noreturn]] void end_process(int code) {
    drain_log();
    std::fflush(nullptr);
    // _Exit skips the sanitizer's check at exit; the memory check's build
    // runs it here, and a leak fails the exit.
    code = exit_code_after_leak_check(code);
    // Tasks still running are abandoned; nothing is torn down under them.
    end_process_at_once(code);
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
    DataFolder data;
    if (state) data = {state->data_dir, state->platform.system && win::is_elevated(*state->platform.system)};
    auto opened = native::open_main_window(app.native(), app.context(), app.main_window_visible,
                                           window_address(server), data);
    if (!opened) {
        log::error(kLogTarget, "a janela principal não abriu", {{"error", opened.error().display()}});
        std::fprintf(stderr, "Ardentwave: a janela principal não abriu (%s); abra o endereço abaixo no navegador\n",
                     opened.error().display().c_str());
        std::fflush(stderr);
        return false;
    }
    return true;
}

// Started to take over from an instance that is ending (the elevated relaunch).
bool g_relaunched = false;

// The test configuration's pause points, handed to the state it builds.
std::function<void(AppState&, std::string_view)> g_pause_point;
constexpr std::chrono::seconds kTakeOverWait{10};

// Held for the program's life (the process ends at once, never unwinding it).
std::unique_ptr<InstanceLock> g_instance_lock;

// Where a later launch reaches this program: set once the server listens.
struct InstanceEndpoint {
    std::uint16_t port = 0;
    std::string token;
} g_instance_endpoint;

// The program cannot start: says why in the user's language (on Windows in a
// message box too, since a double-click shows no console) and ends with a
// failure code, not an abort.
[[noreturn]] void refuse_start(AppShell& app, const std::string& why) {
    const std::string text = "O Ardentwave não pôde iniciar: " + why;
    log::error(kLogTarget, "início recusado", {{"e", why}});
    std::fprintf(stderr, "Ardentwave: %s\n", text.c_str());
    show_start_refusal(app, text);
    end_process(1);
}

// Another program already runs on this data folder.
[[noreturn]] void hand_over_to_running_instance(AppShell& app, const fs::path& data_dir) {
    if (app.headless()) {
        std::fprintf(stderr,
                     "Ardentwave: já está em execução com a pasta de dados %s; esta cópia não foi iniciada.\n",
                     path_text(data_dir).c_str());
        end_process(1);
    }
    if (!ask_running_instance_to_show(data_dir))
        std::fprintf(stderr, "Ardentwave: já está em execução; a janela dele não pôde ser aberta daqui.\n");
    end_process(0);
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

    // 1. The machine and the data folder.
    auto opened = open_program_platform(ctx.identifier);
    if (!opened) return fail(std::move(opened.error()));
    const win::Platform platform = std::move(opened->platform);
    const DataFolder data = std::move(opened->data);
    const fs::path& data_dir = data.path;

    // 2. The data folder (the log makes its own folder in it), opened once
    // and held: everything later is reached from it. Elevated, a link at its
    // name stops the start here, before anything is made in it.
    const fs::path logs_dir = data_dir / "logs";
    if (auto held = hold_data_folder(data); !held) return fail(std::move(held.error()));

    // One program per data folder: a later launch hands over to the first.
    auto lock = try_lock_instance(data);
    for (const auto end = std::chrono::steady_clock::now() + kTakeOverWait;
         g_relaunched && lock && !*lock && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lock = try_lock_instance(data);
    }
    if (!lock) {
        // The refusal says where the link is, in the log too.
        (void)init_logging(logs_dir, data.elevated);
        return fail(std::move(lock.error()));
    }
    if (!*lock) hand_over_to_running_instance(*app, data_dir);
    g_instance_lock = std::move(*lock);

    // 3. The log. A link where it goes, or anything else that keeps it from
    // being written, stops the start with a text that names the entry:
    // nothing is written through a link, and a program that ran without its
    // log would hide that from a user who never sees stderr.
    if (auto refused = init_logging(logs_dir, data.elevated)) return fail(CoreError::io(IoError::other(*refused)));

    // A later launch then cannot show this window, and says so; this one runs.
    if (g_instance_endpoint.port != 0)
        if (auto published = publish_instance(data, g_instance_endpoint.port, g_instance_endpoint.token); !published) {
            log::error(kLogTarget, "instance.json não foi gravado", {{"e", published.error().display()}});
            std::fprintf(stderr, "Ardentwave: %s\n", published.error().display().c_str());
        }

    app->set_platform(platform);

    // 4.
    log::info(kLogTarget, "Ardentwave iniciado",
              {{"version", ctx.version}, {"elevated", win::is_elevated(*platform.system)}});

    // 5. The reports folder (not created here).
    const fs::path reports_dir = reports_folder(documents_folder(platform.system.get()), data_dir);

    // 6. The store.
    auto store = open_data_store(data);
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
    gaming::EngineOptions engine_options;
    engine_options.quitting = app->quit_flag();
    engine_options.keep_set_back_rows = [data](const std::vector<gaming::SetBackRow>& rows) {
        keep_set_back_rows(data, rows);
    };
    auto gaming = std::make_shared<gaming::GamingEngine>(*store, monitor->shared(), platform, std::move(engine_options));
    // The rows an orderly end set back but could not delete are dropped, not
    // replayed; every other row is a session that did not end.
    std::vector<std::string> notes = gaming::recover_pending_restore(*gaming, read_set_back_rows(data));
    drop_set_back_rows(data, **store);
    for (const auto& note : notes) log::warn(kLogTarget, "recuperação", {{"note", note}});

    // What an earlier release kept under a hand-added game's id in another
    // spelling is carried to its id now, before anything reads a profile.
    if (auto carried = gaming::carry_manual_game_ids(**store, platform); !carried)
        log::warn(kLogTarget, "perfis de jogos adicionados à mão não levados ao id de hoje",
                  {{"e", carried.error().display()}});

    // 11. The user's lists: empty when absent. A document that cannot be read
    // is remembered as such, so that protection never runs on empty lists and
    // no writer replaces the stored lists unread.
    ListsSlot lists;
    if (auto stored = read_stored_lists(**store); !stored) {
        lists.stored_unread = true;
        log::warn(kLogTarget, "listas de processos ilegíveis", {{"e", stored.error().text()}});
    } else {
        lists.lists = std::move(*stored);
    }

    // Undos a run before this one began and never ended: each row is ended
    // as its item is found (undone, or undoable again), and the user is told
    // which. Before the planned rows below, so that a row put back to
    // planned is told interrupted too.
    for (std::string& note : optimize::finish_interrupted_undos(optimize::rollback_context(*store, platform)))
        notes.push_back(std::move(note));

    // Rows a run before this one left planned: it ended during their change.
    if (auto marked = (*store)->mark_interrupted_operations(kInterruptedMessage, kInterruptedForGoodMessage); !marked)
        log::warn(kLogTarget, "operações interrompidas não marcadas", {{"e", marked.error().display()}});
    else if (*marked > 0)
        log::warn(kLogTarget, "operações interrompidas encontradas", {{"count", *marked}});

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
    if (g_pause_point)
        state->pause_point = [raw = state.get()](std::string_view point) { g_pause_point(*raw, point); };
    app->manage(state);

    // 13. The automation thread.
    if (auto started = start_automation(app, state); !started) panic("thread de automação: " + started.error().text());

    // 14. The tray; a headless program has none.
    if (!app->headless()) {
        if (auto tray = native::open_tray(app->native(), ctx.identifier, app->tray(), data); !tray)
            return fail(std::move(tray.error()));
    }
    return {};
}

void on_exit_requested(AppShell& app, const RunEvent& event) {
    if (event.kind == RunEvent::Kind::ExitRequested) end_session_on_exit(app);
}

namespace {

// What remains of a budget that ends at `end`.
std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// The quit itself; end_session_on_exit runs it once. Every new change is
// refused from the exit's request on (the program's one quit flag, which the
// dispatcher, the engines and the automation read, and which stops a cleanup,
// a plan and a closing of applications between their steps). The game
// session is ended first, so that the machine is set back early in the
// quit's budget (on Windows a log-off gives the quit less time than that
// budget); then it waits for the changes under way.
void quit_routine(AppShell& app, AppState* state) noexcept {
    const auto begun = std::chrono::steady_clock::now();
    const auto work_end = begun + kQuitWorkWait;
    if (state->store) state->store->limit_waits(begun + kQuitStoreWait);
    state->quitting->store(true);
    state->cancel.store(true);
    // No tick starts any more; one in progress gets what remains of the
    // budget to end.
    state->automation_thread.request_stop();
    // A session still starting (its closes stop at the next application) or
    // already ending (the user's stop, the game closed) is waited for: its
    // run is stored, or logged in full when the database stays locked past
    // the quit's budget. No session starts after this.
    try {
        if (state->gaming &&
            !gaming::end_session_when_settled(*state->gaming, "Ardentwave encerrado", work_end))
            log::warn(kLogTarget, "encerrando com uma sessão de jogo ainda iniciando ou terminando");
    } catch (...) {
        // The exit goes on whatever ending the session did.
    }
    // From here the quit waits for the changes under way (a test's held one goes on).
    if (state->pause_point) state->pause_point(kQuitWaitsStep);
    if (!state->busy.wait_released(left_until(work_end)))
        log::warn(kLogTarget, "encerrando com uma otimização ainda em andamento");
    // Each command that changes something and began before the quit ends
    // with its journal row or document complete.
    if (!app.running_changes().wait_none(left_until(work_end)))
        log::warn(kLogTarget, "encerrando com uma alteração ainda em andamento");
    if (!state->automation_thread.stop_and_join(left_until(work_end)))
        log::warn(kLogTarget, "encerrando com uma tarefa automática ainda em andamento");
    // Ends the monitor's pause at once; nothing waits for its thread.
    if (state->monitor) state->monitor->request_stop();
}

}  // namespace

void end_session_on_exit(AppShell& app) noexcept {
    const auto state = app.state();
    if (!state) return;
    app.quit_once([&] { quit_routine(app, state.get()); });
}

void run_app(int argc, char** argv, ServerOptions server_options) {
    prepare_process();
    AppContext context = build_context_on_large_stack();
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == kRelaunchedArg) g_relaunched = true;

    // On the main thread, which its loop then runs on.
    auto shell = native::make_native_shell(asks_headless(argc, argv));

    auto runtime = std::make_unique<AsioRuntime>(kRuntimeWorkers, kBlockingThreads);
    AsioRuntime& rt = *runtime;
    auto app = std::make_shared<AppShell>(std::move(context), std::move(shell), std::move(runtime));
    const bool print_url_with_window = server_options.print_url_with_window;
    g_pause_point = server_options.pause_point;
    auto server = HttpServer::start(rt.io(), app, std::move(server_options));
    if (!server) refuse_start(*app, "o servidor local não iniciou: " + server.error().display());
    app->set_event_sink((*server)->events());
    g_instance_endpoint = InstanceEndpoint{(*server)->port(), (*server)->access().instance_token()};
    watch_exit_requests(app, rt);

    if (auto setup = app_setup(app); !setup) refuse_start(*app, setup.error().display());

    const bool window = !app->headless() && open_window(*app, *server);
    if (!window || print_url_with_window) {
        // The one line a script (or a user without the window) reads; nothing
        // else ever goes to stdout.
        std::fprintf(stdout, "ARDENTWAVE_URL=%s\n", (*server)->url().c_str());
        std::fflush(stdout);
    }

    const int code = app->run(on_exit_requested);
    if (!(*server)->finish_answers(kAnswersWait))
        log::warn(kLogTarget, "encerrando com respostas ainda não escritas");
    end_process(code);
}

}  // namespace aw::app
