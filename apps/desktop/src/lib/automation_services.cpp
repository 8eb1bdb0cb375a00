/*
 * Binds the callbacks of automation::AutomationServices to the running program.
 * program_automation_services copies long-lived handles (monitor, platform, logs folder, quitting
 * flag, gaming) into lambdas and captures the state and the shell only weakly. A callback that
 * runs after teardown therefore returns an empty result or a quitting error instead of keeping
 * them alive. start_automation wraps the services in a runner, stores it on the state and starts
 * the state's automation thread with it. emit_notification logs first, then emits "notify" and
 * swallows any exception.
 */
#include "lib/automation_services.hpp"

#include "automation/automation_document.hpp"
#include "automation/automation_thread.hpp"
#include "aw/business/profile_apply.hpp"
#include "aw/common/log.hpp"
#include "aw/common/util.hpp"
#include "aw/gaming/engine.hpp"
#include "aw/gaming/library.hpp"
#include "aw/gaming/profiles.hpp"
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

// The game library and the game session the automatic session calls, and
// the work-profile apply of the application rules. Until the program has a
// game library, it is empty (no automatic session is tried).
void bind_games_and_profiles(AutomationServices& s, const std::shared_ptr<AppState>& state) {
    // Weak, so these services never keep the state alive.
    const std::weak_ptr<AppState> weak_state = state;
    s.list_games = [weak_state] {
        std::vector<KnownGame> known;
        const auto st = weak_state.lock();
        // Once the state is gone the list is empty, so no automatic session is tried.
        if (!st) return known;
        for (auto& game : gaming::list_games(*st->store, st->platform)) {
            KnownGame k{game.id, game.name, {}};
            // Each game is moved into its own predicate, so owns() can test executable names later
            // without reaching back into the state.
            k.owns = [game = std::move(game)](std::string_view exe) { return gaming::is_game_process(game, exe); };
            known.push_back(std::move(k));
        }
        return known;
    };
    // A full session with the game's profile: nothing closed, nothing launched.
    s.start_session = [weak_state](const KnownGame& game, const process::Lists& lists) -> Result<void> {
        const auto st = weak_state.lock();
        if (!st) return fail(quitting_error());
        // Unreadable game profiles: no session on defaults in place of the player's own choices.
        const auto stored = gaming::stored_profile_for(*st->store, game.id);
        // An unreadable stored profile stops the session rather than falling back to defaults.
        if (!stored) return fail(stored.error());
        const gaming::Profile& profile = *stored;
        // Only the profile's reduce, power and priority switches are set in the options.
        gaming::StartOptions options;
        options.game_id = game.id;
        options.reduce = profile.reduce_apps;
        options.power = profile.power_boost;
        options.priority = profile.priority_boost;
        auto started = gaming::start_session(*st->gaming, options, lists);
        if (!started) return fail(std::move(started.error()));
        return {};
    };
    // A rule switches the profile's power scheme and closes nothing.
    s.apply_work_profile = [weak_state](std::string_view id) -> Result<ProfileApplied> {
        const auto st = weak_state.lock();
        // The quit waits for the tick it runs in, not for this apply.
        if (!st || st->quitting->load()) return fail(quitting_error());
        auto ctx = business::work_profile_context(st->store, st->monitor, st->platform);
        // The shared quitting flag lets the apply stop if the quit starts while it is running.
        ctx.stop = st->quitting.get();
        auto applied = business::apply_work_profile(ctx, process::Lists{}, id, {}, true);
        if (!applied) return fail(std::move(applied.error()));
        // Only the profile and power results reach the automation.
        return ProfileApplied{std::move(applied->profile), std::move(applied->power)};
    };
}

// The busy lock, held with the state that owns it.
struct BusyHolder {
    // Declared before guard, so the guard is destroyed first, while the state that owns the lock
    // is still alive.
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

    const std::weak_ptr<AppState> weak_state = state;
    const std::weak_ptr<AppShell> weak_app = app;
    // Strong copies, captured by the lambdas below, that do not depend on the state staying alive.
    const auto monitor = state->monitor;
    const auto platform = state->platform;
    const auto logs = state->own_logs_dir;

    // Raises the monitor's process-list deadline to the given ms.
    s.keep_process_list_fresh = [monitor](std::int64_t ms) { monitor::raise_process_deadline(*monitor, ms); };
    s.process_list = [monitor] { return monitor::process_list(*monitor); };
    s.lists_snapshot = [weak_state] {
        const auto st = weak_state.lock();
        // Gives empty lists once the state is gone.
        return st ? lists_snapshot(*st) : process::Lists{};
    };
    s.protection_lists = [weak_state]() -> Result<process::Lists> {
        const auto st = weak_state.lock();
        if (!st) return fail(quitting_error());
        return protection_lists(*st);
    };
    s.run_diagnostics = [monitor, platform, logs](const process::Lists& lists) {
        return optimize::run_diagnostics(*monitor, lists, optimize::platform_services(platform, logs));
    };
    s.try_busy = [weak_state]() -> Result<std::shared_ptr<void>> {
        auto st = weak_state.lock();
        if (!st) return fail(quitting_error());
        auto guard = optimization_guard(*st);
        if (!guard) return fail(std::move(guard.error()));
        // Type-erased: the automation holds the lock until its last copy of this pointer is
        // released, and then BusyHolder's destructor drops the guard.
        return std::shared_ptr<void>(std::make_shared<BusyHolder>(st, std::move(*guard)));
    };
    s.is_elevated = [platform] { return win::is_elevated(*platform.system); };
    s.run_cleanup = [platform, logs, quitting = state->quitting,
                     pause = state->pause_point](cleanup::CleanupCategory category) {
        auto ctx = cleanup::cleanup_context(platform);
        // As the page's cleanup: the quit stops it between files.
        ctx.stop = quitting.get();
        // Captures the closure's own pause by reference, which is valid only while run_cleanup
        // runs inside this call. For example, the step "temp" is reported as "cleanup:temp".
        if (pause) ctx.step_probe = [&pause](std::string_view step) { pause("cleanup:" + std::string(step)); };
        return cleanup::run_cleanup(ctx, category, logs, false);
    };
    s.stop = state->quitting;
    s.list_startup_entries = [platform] { return startup::list_startup_entries(startup::startup_context(platform)); };
    const auto gaming = state->gaming;
    // False when the program has no gaming engine, as well as when no session is running.
    s.session_active = [gaming] { return gaming && gaming::current_session(*gaming).has_value(); };
    bind_games_and_profiles(s, state);
    s.notify = [weak_app](std::string_view title, std::string_view body) {
        // Once the shell is gone, notifications are dropped.
        if (const auto a = weak_app.lock()) emit_notification(*a, title, body);
    };
    return s;
}

Result<void> start_automation(std::shared_ptr<AppShell> app, std::shared_ptr<AppState> state) {
    auto runner = std::make_shared<automation::AutomationRunner>(program_automation_services(app, state));
    // Stored on the state before the thread starts; the thread's start result is returned as it
    // stands.
    state->automation_runner = runner;
    return state->automation_thread.start(std::move(runner));
}

void emit_notification(AppShell& app, std::string_view title, std::string_view body) noexcept {
    // Logged before emitting, so the event is recorded even when the send fails.
    log::info(automation::kLogTarget, "automação", {{"title", title}, {"body", body}});
    try {
        aw::ordered_json payload = aw::ordered_json::object();
        payload["title"] = std::string(title);
        payload["body"] = std::string(body);
        app.emit("notify", payload);
    } catch (...) {
    }
}

}  // namespace aw::app
