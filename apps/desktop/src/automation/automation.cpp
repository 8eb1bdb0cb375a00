/*
 * Builds the table of services the automation runner calls, and starts the loop that drives it on
 * a detached thread. Each service is a lambda. Those that reach the program's state or shell hold
 * them weakly and answer empty, or do nothing, once they are gone. The monitor, platform, log
 * folder and gaming handles are captured by value when the table is built. start_automation stores
 * the runner in the state before the thread starts, and emit_notification carries every
 * notification the services send on to the web views.
 */
#include "automation/automation.hpp"

#include <system_error>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "automation/automation_document.hpp"
#include "aw/common/log.hpp"
#include "aw/common/util.hpp"
#include "aw/gaming/engine.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/optimize/services.hpp"
#include "aw/win/os_queries.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"

namespace aw::app {

namespace {

using automation::AutomationServices;
using automation::KnownGame;
using automation::ProfileApplied;

// The game library, the game session and the work-profile apply the
// automatic session and the application rules call. Until the program has
// them, the library is empty (no automatic session is tried) and a rule's
// apply fails with this text in its warning.
void bind_games_and_profiles(AutomationServices& s, const std::shared_ptr<AppState>&) {
    s.list_games = [] { return std::vector<KnownGame>{}; };
    s.start_session = [](const KnownGame&, const process::Lists&) -> Result<void> {
        return fail(CoreError::not_found("biblioteca de jogos indisponível"));
    };
    s.apply_work_profile = [](std::string_view, const process::Lists&) -> Result<ProfileApplied> {
        return fail(CoreError::not_found("perfis de trabalho indisponíveis"));
    };
}

// The busy lock, held with the state that owns it.
struct BusyHolder {
    // Declared before guard, so on destruction the guard releases the lock while the state that
    // owns it is still alive.
    std::shared_ptr<AppState> state;
    BusyLock::Guard guard;
};

}  // namespace

AutomationServices program_automation_services(const std::shared_ptr<AppShell>& app,
                                               const std::shared_ptr<AppState>& state) {
    AutomationServices s;
    s.now_ms = [] { return aw::now_ms(); };
    s.store = state->store;
    s.document = state->automation;

    // The runner is stored in the state, so a strong pointer here would form a cycle keeping both
    // alive; with weak ones, lists_snapshot answers empty lists and notify does nothing once they
    // are gone.
    const std::weak_ptr<AppState> weak_state = state;
    const std::weak_ptr<AppShell> weak_app = app;
    const auto monitor = state->monitor;
    const auto platform = state->platform;
    const auto logs = state->own_logs_dir;

    s.keep_process_list_fresh = [monitor](std::int64_t ms) { monitor::raise_process_deadline(*monitor, ms); };
    s.process_list = [monitor] { return monitor::process_list(*monitor); };
    s.lists_snapshot = [weak_state] {
        const auto st = weak_state.lock();
        return st ? lists_snapshot(*st) : process::Lists{};
    };
    s.run_diagnostics = [monitor, platform, logs](const process::Lists& lists) {
        return optimize::run_diagnostics(*monitor, lists, optimize::platform_services(platform, logs));
    };
    // The answer is the busy token: null when the state is gone or the lock is taken, otherwise an
    // owner of a BusyHolder, so the lock stays held until the caller drops its last copy.
    s.try_busy = [weak_state]() -> std::shared_ptr<void> {
        auto st = weak_state.lock();
        if (!st) return nullptr;
        auto guard = st->busy.try_acquire();
        if (!guard) return nullptr;
        return std::shared_ptr<BusyHolder>(new BusyHolder{st, std::move(*guard)});
    };
    s.is_elevated = [platform] { return win::is_elevated(*platform.system); };
    s.run_cleanup = [platform, logs](cleanup::CleanupCategory category) {
        return cleanup::run_cleanup(cleanup::cleanup_context(platform), category, logs, false);
    };
    s.list_startup_entries = [platform] { return startup::list_startup_entries(startup::startup_context(platform)); };
    const auto gaming = state->gaming;
    // A null gaming handle counts as no session running.
    s.session_active = [gaming] { return gaming && gaming::current_session(*gaming).has_value(); };
    bind_games_and_profiles(s, state);
    s.notify = [weak_app](std::string_view title, std::string_view body) {
        if (const auto a = weak_app.lock()) emit_notification(*a, title, body);
    };
    return s;
}

Result<void> start_automation(std::shared_ptr<AppShell> app, std::shared_ptr<AppState> state) {
    auto runner = std::make_shared<automation::AutomationRunner>(program_automation_services(app, state));
    state->automation_runner = runner;
    try {
        // Constructing std::thread throws std::system_error when the system cannot start a thread,
        // which is the one error answered here.
        std::thread([runner] {
#ifndef _WIN32
            pthread_setname_np(pthread_self(), "aw-automation");
#endif
            // This sleeper always answers true, so the loop never ends and the thread lasts until
            // the process exits.
            automation::run_loop(*runner, [](std::chrono::milliseconds delay) {
                std::this_thread::sleep_for(delay);
                return true;
            });
        }).detach();
        return {};
    } catch (const std::system_error& e) {
        return fail(CoreError::io(IoError::from_error_code(e.code())));
    }
}

void emit_notification(AppShell& app, std::string_view title, std::string_view body) noexcept {
    // Logged before the payload is built, so the event is recorded even when sending fails.
    log::info(automation::kLogTarget, "automação", {{"title", title}, {"body", body}});
    // The JSON building and the emit are both inside the try because the function is noexcept; any
    // exception they throw is swallowed.
    try {
        aw::ordered_json payload = aw::ordered_json::object();
        payload["title"] = std::string(title);
        payload["body"] = std::string(body);
        app.emit("notify", payload);
    } catch (...) {
    }
}

}  // namespace aw::app
