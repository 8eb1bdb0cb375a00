/*
 * Implements the commands of the business page and the history page over the shared AppState. Each
 * prepare_* function binds the command's JSON keys to a plain function, which works on the store,
 * the monitor and the platform and answers JSON or a failure. Work profiles go through the
 * business library with a context that carries the program's quit flag. Preview and apply stop
 * while the protection lists cannot be read, and apply also holds the optimisation guard for its
 * whole run. Every report build or export builds a new report, and the history lists cap the
 * caller's limit.
 */
#include "commands/business_commands.hpp"

#include <algorithm>

#include "aw/business/profile_apply.hpp"
#include "aw/business/report.hpp"
#include "aw/business/report_export.hpp"
#include "aw/business/work_profiles.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/optimize/services.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/system_folders.hpp"
#include "lib/folders.hpp"
#include "lib/state.hpp"

namespace aw::app {

// Lets bind_args read the "profile" key of work_profile_save through work_profile_from_json.
template <>
struct ArgReader<business::WorkProfile> {
    static ReadResult<business::WorkProfile> read(const aw::json& v) { return business::work_profile_from_json(v); }
};

namespace {

// The library's context with its stop pointed at the program's quit flag, so that profile code can
// read the quit.
business::WorkProfileContext profile_context(AppState& state) {
    auto ctx = business::work_profile_context(state.store, state.monitor, state.platform);
    ctx.stop = state.quitting.get();
    return ctx;
}

// Built anew on each call from a lists snapshot, the platform services with the program's own log
// folder, and the monitor's clock; nothing is cached between calls.
business::BusinessReport fresh_report(AppState& state) {
    const Lists lists = lists_snapshot(state);
    const auto services = optimize::platform_services(state.platform, state.own_logs_dir);
    return business::build_business_report(*state.monitor, *state.store, lists, services, state.monitor->clock());
}

}  // namespace

Result<aw::ordered_json> work_profiles(AppState& state) {
    // The user's profiles that cannot be read are not shown as the built-ins.
    auto profiles = business::read_work_profiles(*state.store);
    // A read failure is answered as is, with no fallback list.
    if (!profiles) return fail(std::move(profiles.error()));
    return business::work_profile_list_json(*profiles);
}

Result<aw::ordered_json> work_profile_save(AppState& state, business::WorkProfile profile) {
    if (auto saved = business::save_work_profile(*state.store, std::move(profile)); !saved)
        return fail(std::move(saved.error()));
    return aw::ordered_json(nullptr);
}

Result<aw::ordered_json> work_profile_reset(AppState& state) {
    if (auto saved = business::reset_work_profiles(*state.store); !saved) return fail(std::move(saved.error()));
    return aw::ordered_json(nullptr);
}

Result<aw::ordered_json> work_profile_preview(AppState& state, std::string_view id) {
    // What it offers to close is decided by the protection list.
    auto lists = protection_lists(state);
    // Fails before any preview is made, since the offer to close depends on these lists.
    if (!lists) return fail(std::move(lists.error()));
    auto preview = business::preview_work_profile(profile_context(state), *lists, id);
    if (!preview) return fail(std::move(preview.error()));
    return business::work_profile_preview_json(*preview);
}

Result<aw::ordered_json> work_profile_apply(AppState& state, std::string_view id,
                                            std::span<const process::Target> targets, bool power) {
    // The guard lives until this function returns, so the whole apply runs under the busy lock; it
    // fails at once while another optimisation holds it.
    auto guard = optimization_guard(state);
    if (!guard) return fail(std::move(guard.error()));
    auto lists = protection_lists(state);
    if (!lists) return fail(std::move(lists.error()));
    auto ctx = profile_context(state);
    // Only when a pause point is set: each step the apply reports is passed on with a prefix, so a
    // step named x reaches it as "profile:x".
    if (state.pause_point)
        ctx.step_probe = [&state](std::string_view step) { state.pause_point("profile:" + std::string(step)); };
    // targets and power come unchanged from the caller; the lists checked above are the ones the
    // apply uses.
    auto result = business::apply_work_profile(ctx, *lists, id, targets, power);
    if (!result) return fail(std::move(result.error()));
    return business::work_profile_result_json(*result);
}

aw::ordered_json report_build(AppState& state) { return business::business_report_json(fresh_report(state)); }

Result<aw::ordered_json> report_export(AppState& state, std::string_view format) {
    // The report is built before the format is looked at, as the page expects
    // the same wait either way.
    const business::BusinessReport report = fresh_report(state);
    // Elevated, the Documents setting (the user's to change) must not take the
    // report where its user could not write.
    std::optional<win::SystemFolders> limits;
    // Limits apply only when a system interface exists and the process is elevated; otherwise
    // nullptr goes to the writer and no folder limits are applied.
    if (state.platform.system && win::is_elevated(*state.platform.system))
        limits = win::system_folders(*state.platform.system);
    auto path = business::write_report_export(state.reports_dir, report, format, limits ? &*limits : nullptr);
    if (!path) return fail(std::move(path.error()));
    // Answers the written path as text.
    return aw::ordered_json(path_text(*path));
}

Result<aw::ordered_json> reveal_report(AppState& state, std::string_view path) {
    // Without a shell or a system interface, the answer is the same error as for a missing file.
    if (!state.platform.shell || !state.platform.system) return fail(CoreError::win("Arquivo não existe"));
    // Passes both the converted path and the original text, confined to the reports folder.
    if (auto shown = business::reveal_report(state.reports_dir, path_from_utf8(path), path, *state.platform.shell,
                                             *state.platform.system);
        !shown)
        return fail(std::move(shown.error()));
    return aw::ordered_json(nullptr);
}

Result<aw::ordered_json> history_ops(AppState& state, std::uint32_t limit) {
    // The caller's limit is capped: asking for 5000 rows reads 1000, asking for 20 reads 20.
    auto ops = state.store->list_operations(std::min(limit, kHistoryOpsLimit));
    if (!ops) return fail(std::move(ops.error()));
    // A planned row a change of this program still runs is under way, not interrupted.
    aw::ordered_json rows = store::operation_records_json(*ops);
    // Each row gets a "running" flag from the store, looked up by its "id".
    for (auto& row : rows) row["running"] = state.store->running_operation(row["id"].get<std::string>());
    return rows;
}

Result<aw::ordered_json> history_runs(AppState& state, std::uint32_t limit) {
    // Capped at 500 runs the same way.
    auto runs = state.store->list_runs(std::min(limit, kHistoryRunsLimit));
    if (!runs) return fail(std::move(runs.error()));
    aw::ordered_json out = aw::ordered_json::array();
    // The fields are moved out because the list is not used again.
    for (auto& run : *runs) {
        aw::ordered_json j = aw::ordered_json::object();
        j["id"] = std::move(run.id);
        j["kind"] = std::move(run.kind);
        j["created_at"] = run.created_at;
        j["report"] = std::move(run.report);
        out.push_back(std::move(j));
    }
    return out;
}

// ---- command bodies ------------------------------------------------------------------------

std::expected<Body, aw::json> prepare_work_profiles(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult { return work_profiles(*state); });
}

std::expected<Body, aw::json> prepare_work_profile_save(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](business::WorkProfile profile) -> CommandResult {
            return work_profile_save(*state, std::move(profile));
        },
        Key<business::WorkProfile>{"profile"});
}

std::expected<Body, aw::json> prepare_work_profile_reset(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult { return work_profile_reset(*state); });
}

std::expected<Body, aw::json> prepare_work_profile_preview(const Invocation& in) {
    return bind_args(
        in, [state = in.state](std::string id) -> CommandResult { return work_profile_preview(*state, id); },
        Key<std::string>{"id"});
}

std::expected<Body, aw::json> prepare_work_profile_apply(const Invocation& in) {
    // The three keys are read in the order of the lambda's parameters: id, targets, power.
    return bind_args(
        in,
        [state = in.state](std::string id, std::vector<process::Target> targets, bool power) -> CommandResult {
            return work_profile_apply(*state, id, targets, power);
        },
        Key<std::string>{"id"}, Key<std::vector<process::Target>>{"targets"}, Key<bool>{"power"});
}

std::expected<Body, aw::json> prepare_report_build(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult { return report_build(*state); });
}

std::expected<Body, aw::json> prepare_report_export(const Invocation& in) {
    return bind_args(
        in, [state = in.state](std::string format) -> CommandResult { return report_export(*state, format); },
        Key<std::string>{"format"});
}

std::expected<Body, aw::json> prepare_reveal_report(const Invocation& in) {
    return bind_args(
        in, [state = in.state](std::string path) -> CommandResult { return reveal_report(*state, path); },
        Key<std::string>{"path"});
}

std::expected<Body, aw::json> prepare_history_ops(const Invocation& in) {
    return bind_args(
        in, [state = in.state](std::uint32_t limit) -> CommandResult { return history_ops(*state, limit); },
        Key<std::uint32_t>{"limit"});
}

std::expected<Body, aw::json> prepare_history_runs(const Invocation& in) {
    return bind_args(
        in, [state = in.state](std::uint32_t limit) -> CommandResult { return history_runs(*state, limit); },
        Key<std::uint32_t>{"limit"});
}

}  // namespace aw::app
