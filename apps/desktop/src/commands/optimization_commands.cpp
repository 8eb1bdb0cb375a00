/*
 * Implements the bodies of the cleanup, startup and undo commands over the application state.
 * cleanup_run and op_rollback first call optimization_guard and return its error if it refuses;
 * the guard object is kept until the body returns. startup_set, and op_rollback when it can read
 * the operation's row, also hold an item lock named after the kind of item. Whenever a pause point
 * is installed, each body wraps it into a step probe whose label starts with the area, so a step
 * "s" of cleanup reports "cleanup:s". startup_list takes its machine from the shell instead of the
 * state.
 */
#include "commands/optimization_commands.hpp"

#include "aw/optimize/rollback.hpp"
#include "aw/store/unrecorded.hpp"
#include "aw/startup/startup.hpp"
#include "aw/store/snapshot_store.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"

namespace aw::app {

// `categories`: the cleanup categories by their JSON names (or {name: null}).
template <>
struct ArgReader<std::vector<cleanup::CleanupCategory>> {
    // The conversion, and any error for an unknown name, come from cleanup_categories_from_json.
    static ReadResult<std::vector<cleanup::CleanupCategory>> read(const aw::json& v) {
        return cleanup::cleanup_categories_from_json(v);
    }
};

namespace {

// The failure text startup_list returns while the shell has no platform yet.
constexpr std::string_view kStarting = "o Ardentwave ainda está iniciando";

}  // namespace

aw::ordered_json cleanup_scan(AppState& state) {
    const auto ctx = cleanup::cleanup_context(state.platform);
    // The scan only reads. The program's own logs folder is passed so the analysis can treat it
    // separately from other folders.
    return cleanup::cleanup_scan_list_json(cleanup::analyze_all_cleanup(ctx, state.own_logs_dir));
}

Result<aw::ordered_json> cleanup_run(AppState& state, std::span<const cleanup::CleanupCategory> categories,
                                     bool confirm_permanent) {
    // Held in a local so that it lasts for the whole cleanup, including the write of the reports.
    auto guard = optimization_guard(state);
    if (!guard) return fail(std::move(guard.error()));
    auto ctx = cleanup::cleanup_context(state.platform);
    // A quit stops the walk between files, so the rows and counts get written.
    ctx.stop = state.quitting.get();
    if (state.pause_point)
        ctx.step_probe = [&state](std::string_view step) { state.pause_point("cleanup:" + std::string(step)); };
    // The categories and the permanent-delete confirmation are passed through unchecked;
    // cleanup_run_batch decides what they allow.
    auto reports = cleanup::cleanup_run_batch(*state.store, ctx, categories, confirm_permanent, state.own_logs_dir);
    if (!reports) return fail(std::move(reports.error()));
    return cleanup::cleanup_report_list(*reports);
}

Result<aw::ordered_json> startup_list(AppShell* app) {
    // This command does not use the application state: the machine comes
    // from the shell.
    auto platform = app ? app->platform() : std::nullopt;
    // A null shell and a shell whose platform is not ready yet both fail with the same starting
    // text, as a Windows error.
    if (!platform) return fail(CoreError::win(std::string(kStarting)));
    return startup::startup_entry_list_json(startup::list_startup_entries(startup::startup_context(*platform)));
}

Result<aw::ordered_json> startup_set(AppState& state, std::string_view id, bool enabled) {
    // One step with any undo of a startup entry.
    const auto item = hold_item(state, "startup");
    // Left empty when no pause point is installed, so the operation runs without step reports.
    std::function<void(std::string_view)> probe;
    if (state.pause_point)
        probe = [&state](std::string_view step) { state.pause_point("startup:" + std::string(step)); };
    store::Unrecorded unrecorded;
    auto op = startup::startup_set_operation(*state.store, startup::startup_context(state.platform), id, enabled, probe,
                                             &unrecorded);
    if (!op) return fail(std::move(op.error()));
    aw::ordered_json answer = store::operation_record_json(*op);
    answer["unrecorded"] = unrecorded.json();
    return answer;
}

Result<aw::ordered_json> op_rollback(AppState& state, std::string_view id) {
    auto guard = optimization_guard(state);
    if (!guard) return fail(std::move(guard.error()));
    // Its checks and its restore are one step with the changes of its kind
    // of item (a row that cannot be read is refused below).
    std::optional<std::unique_lock<std::mutex>> item;
    // The item lock is taken only when the row reads and exists, and the row's category names it.
    // For example, a row with category "startup" waits for a running startup_set. If the read
    // fails or finds nothing, no item lock is held and rollback_operation refuses the id itself.
    if (auto row = state.store->get_operation(id); row && *row) item = hold_item(state, (*row)->category);
    auto ctx = optimize::rollback_context(state.store, state.platform);
    if (state.pause_point)
        ctx.step_probe = [&state](std::string_view step) { state.pause_point("rollback:" + std::string(step)); };
    auto undone = optimize::rollback_operation(ctx, id);
    if (!undone) return fail(std::move(undone.error()));
    aw::ordered_json answer = aw::ordered_json::object();
    // The answer carries only what the rollback could not record.
    answer["unrecorded"] = undone->json();
    return answer;
}

// ---- command bodies ------------------------------------------------------------------------

std::expected<Body, aw::json> prepare_cleanup_scan(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult { return cleanup_scan(*state); });
}

std::expected<Body, aw::json> prepare_cleanup_run(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](std::vector<cleanup::CleanupCategory> categories, bool confirm) -> CommandResult {
            // The vector is passed as a span; it lives in the lambda for the whole call.
            return cleanup_run(*state, categories, confirm);
        },
        Key<std::vector<cleanup::CleanupCategory>>{"categories"}, Key<bool>{"confirmPermanent"});
}

std::expected<Body, aw::json> prepare_startup_list(const Invocation& in) {
    // Captures the shell, not the state, since this command reads the machine from the shell; app
    // may be null here.
    return bind_args(in, [app = in.app]() -> CommandResult { return startup_list(app.get()); });
}

std::expected<Body, aw::json> prepare_startup_set(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](std::string id, bool enabled) -> CommandResult { return startup_set(*state, id, enabled); },
        Key<std::string>{"id"}, Key<bool>{"enabled"});
}

std::expected<Body, aw::json> prepare_op_rollback(const Invocation& in) {
    return bind_args(
        in, [state = in.state](std::string id) -> CommandResult { return op_rollback(*state, id); },
        Key<std::string>{"id"});
}

}  // namespace aw::app
