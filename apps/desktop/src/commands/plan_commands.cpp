/*
 * Runs the one-click optimisation's diagnostics, plan, execution and cancel over the application
 * state. optimize_plan builds a plan from the monitor and a snapshot of the lists, then stores it
 * in state.last_plan together with its id and creation time. optimize_execute later reads that
 * plan back through AppPlanSlot, which hands out a copy only when the requested id matches.
 * optimize_cancel sets state.cancel, the same flag optimize_execute gives to the task.
 * optimize_services bundles the platform, the own logs folder, the quit flag and an optional probe
 * for all three engines.
 */
#include "commands/plan_commands.hpp"

#include <stdexcept>

#include "aw/monitor/monitor.hpp"
#include "aw/optimize/diagnostics.hpp"
#include "aw/optimize/plan.hpp"
#include "lib/state.hpp"

namespace aw::app {

optimize::OptimizeServices optimize_services(const AppState& state) {
    std::function<void(std::string_view)> probe;
    if (state.pause_point)
        probe = [&state](std::string_view step) { state.pause_point("cleanup:" + std::string(step)); };
    // A plan's cleanup stops at the quit between files.
    return optimize::platform_services(state.platform, state.own_logs_dir, state.quitting.get(), std::move(probe));
}

// Returns a copy, so the slot's lock is released on return and the run works on its own plan. Both
// the slot's id and the plan's own id must equal the requested id. created_at comes from the slot,
// not from the plan.
std::optional<optimize::OptimizationPlan> AppPlanSlot::copy_if(std::string_view id) {
    // A holder that unwound may have left the slot half-written: nothing in
    // it is executed any more.
    if (state_.last_plan.broken()) return std::nullopt;
    auto slot = state_.last_plan.lock();
    if (!*slot || (*slot)->id != id || (*slot)->plan.id != id) return std::nullopt;
    optimize::OptimizationPlan plan = (*slot)->plan;
    plan.created_at = (*slot)->created_at;
    return plan;
}

// Takes the slot's lock and empties it, so a later copy_if for any id finds nothing.
void AppPlanSlot::clear() { *state_.last_plan.lock() = std::nullopt; }

aw::ordered_json diagnostics(AppState& state) {
    monitor::raise_process_deadline(*state.monitor, kDiagnosticsDeadlineMs);
    const Lists lists = lists_snapshot(state);
    return optimize::finding_list_json(optimize::run_diagnostics(*state.monitor, lists, optimize_services(state)));
}

aw::ordered_json optimize_plan(AppState& state) {
    const Lists lists = lists_snapshot(state);
    optimize::OptimizationPlan plan =
        optimize::build_optimization_plan(*state.monitor, lists, optimize_services(state));
    // The JSON is made before the plan is moved into the slot below.
    aw::ordered_json doc = optimize::optimization_plan_json(plan);
    if (state.last_plan.broken()) throw std::runtime_error("trava do último plano quebrada");
    *state.last_plan.lock() = LastPlan{plan.id, plan.created_at, std::move(plan)};
    return doc;
}

Result<aw::ordered_json> optimize_execute(AppState& state, std::string_view plan_id,
                                          std::span<const std::string> action_ids) {
    auto guard = optimization_guard(state);
    if (!guard) return fail(std::move(guard.error()));

    optimize::ExecuteContext ctx;
    ctx.monitor = state.monitor;
    ctx.store = state.store;
    ctx.services = optimize_services(state);
    // The quit flag lets the run stop partway once the program quits.
    ctx.stop = state.quitting.get();
    if (state.pause_point)
        ctx.step_probe = [&state](std::string_view step, std::string_view category) {
            state.pause_point(std::string(category) + ":" + std::string(step));
        };
    AppPlanSlot slot(state);
    auto run = optimize::optimize_execute_task(slot, state.cancel, plan_id, action_ids, std::move(ctx),
                                               // No process is closed while the user's protection
                                               // cannot be read; the other actions run.
                                               [&state] { return protection_lists(state); });
    if (!run) return fail(std::move(run.error()));
    return optimize::optimization_run_json(*run);
}

// Only sets the flag; the running execution decides when it reads it and stops.
void optimize_cancel(AppState& state) { state.cancel.store(true); }

// ---- command bodies ------------------------------------------------------------------------

std::expected<Body, aw::json> prepare_diagnostics(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult { return diagnostics(*state); });
}

std::expected<Body, aw::json> prepare_optimize_plan(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult { return optimize_plan(*state); });
}

std::expected<Body, aw::json> prepare_optimize_execute(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](std::string plan_id, std::vector<std::string> action_ids) -> CommandResult {
            return optimize_execute(*state, plan_id, action_ids);
        },
        Key<std::string>{"planId"}, Key<std::vector<std::string>>{"actionIds"});
}

std::expected<Body, aw::json> prepare_optimize_cancel(const Invocation& in) {
    // Answers JSON null once the flag is set.
    return bind_args(in, [state = in.state]() -> CommandResult {
        optimize_cancel(*state);
        return aw::ordered_json(nullptr);
    });
}

}  // namespace aw::app
