/*
 * Serves the monitor's history and process list, one process's details, closing or forcing a
 * process, and the power schemes. process_close and process_force share run_process_operation.
 * That function reads the protection lists, begins a journal operation, runs the given close or
 * terminate call, and then finishes the operation as skipped, succeeded or failed, depending on
 * the outcome. The process list, the details and run_process_operation all look processes up in
 * the monitor's current list. power_info, like startup_list, takes the machine from the shell and
 * fails while it is not ready.
 */
#include "commands/process_commands.hpp"

#include <fmt/format.h>

#include "aw/gaming/power_boost.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/process/classify.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/store/unrecorded.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/power_settings.hpp"
#include "aw/win/processes.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"

namespace aw::app {

namespace {

// Maps each signature state to its display text. The line after the switch covers values outside
// the three listed states and gives them the invalid text.
std::string_view signature_text(win::SignatureState s) {
    switch (s) {
        case win::SignatureState::Valid: return "Assinatura digital válida";
        case win::SignatureState::Unsigned: return "Sem assinatura embutida (arquivos do Windows usam catálogo)";
        case win::SignatureState::Invalid: return "Assinatura inválida ou não confiável";
    }
    return "Assinatura inválida ou não confiável";
}

template <class T>
aw::ordered_json or_null(const std::optional<T>& v) {
    return v ? aw::ordered_json(*v) : aw::ordered_json(nullptr);
}

}  // namespace

Result<aw::ordered_json> history(AppState& state, std::uint32_t secs) {
    // Only these four window lengths are accepted; 120, for example, fails as invalid before the
    // monitor is read.
    if (secs != 60 && secs != 300 && secs != 900 && secs != 3600)
        return fail(CoreError::invalid("intervalo deve ser 60, 300, 900 ou 3600 s"));
    aw::ordered_json out = aw::ordered_json::array();
    // Each window returns at most kHistoryPoints samples, converted one by one into JSON objects.
    for (const auto& s : monitor::sample_history(*state.monitor, secs, kHistoryPoints))
        out.push_back(monitor::metric_sample_json(s));
    return out;
}

aw::ordered_json processes(AppState& state) {
    // The deadline is raised before the list is taken, so the list can gather slower per-process
    // details.
    monitor::raise_process_deadline(*state.monitor, kProcessesDeadlineMs);
    auto rows = monitor::process_list(*state.monitor);
    const auto lists = protection_lists(state);
    // When the lists cannot be read, the rows are still returned, but both membership fields are
    // null rather than false, since membership is unknown.
    if (lists) {
        process::mark_list_membership(rows, *lists);
        return process::process_entries_json(rows);
    }
    aw::ordered_json out = process::process_entries_json(rows);
    for (auto& row : out) {
        row["user_protected"] = nullptr;
        row["in_optimize_list"] = nullptr;
    }
    return out;
}

Result<aw::ordered_json> process_details(AppState& state, const process::Target& target) {
    // A row must match both pid and start_time, so a new process that reused the pid is not taken
    // for the target. No match means the process is gone, reported as not found.
    const auto rows = monitor::process_list(*state.monitor);
    const process::ProcessEntry* entry = nullptr;
    for (const auto& r : rows)
        if (r.pid == target.pid && r.start_time == target.start_time) {
            entry = &r;
            break;
        }
    if (entry == nullptr) return fail(CoreError::not_found(fmt::format("processo {} já encerrado", target.pid)));

    const win::Platform& p = state.platform;
    aw::ordered_json out = aw::ordered_json::object();
    out["exe"] = or_null(entry->exe);
    // Without an executable path the file's version information and signature cannot be read.
    // Those fields are null, and the signature gets a fixed text.
    if (entry->exe) {
        const auto info = win::file_version_info(*p.files, *entry->exe);
        out["company"] = or_null(info.company);
        out["description"] = or_null(info.description);
        out["signature"] = std::string(signature_text(win::verify_signature(*p.files, *entry->exe)));
    } else {
        out["company"] = nullptr;
        out["description"] = nullptr;
        out["signature"] = "Não disponível";
    }
    // Priority, critical state and session are queried separately by pid. Any query that yields
    // nothing becomes null without failing the others.
    const auto priority = process::get_priority(*p.processes, target.pid);
    out["priority"] = priority ? aw::ordered_json(std::string(process::priority_level_text(*priority)))
                               : aw::ordered_json(nullptr);
    out["critical"] = or_null(process::is_process_critical(*p.processes, target.pid));
    const auto session = p.processes->session_id(target.pid);
    out["session"] = session ? aw::ordered_json(*session) : aw::ordered_json(nullptr);
    return out;
}

Result<aw::ordered_json> run_process_operation(
    AppState& state, const process::Target& target, std::string_view verb,
    const std::function<Result<process::CloseOutcome>(const Lists& lists)>& action) {
    auto protection = protection_lists(state);
    // If the protection lists cannot be read, nothing is journalled and nothing is closed.
    if (!protection) return fail(std::move(protection.error()));

    // The name is looked up by pid alone and stays empty if the pid is no longer listed. The
    // description then reads, for example, verb, name and "(PID 1234)".
    std::string name;
    for (const auto& r : monitor::process_list(*state.monitor))
        if (r.pid == target.pid) {
            name = r.name;
            break;
        }
    store::OperationSpec intent;
    intent.category = "process";
    intent.description = fmt::format("{} {} (PID {})", verb, name, target.pid);
    // A generic object: keys in ascending order.
    aw::json before = aw::json::object();
    before["pid"] = target.pid;
    before["start_time"] = target.start_time;
    before["name"] = name;
    intent.before = aw::ordered_json(before);
    // Forcing is journalled as high risk and closing as medium. Both are marked irreversible and
    // not needing admin.
    intent.risk = verb == kVerbForce ? store::Risk::High : store::Risk::Medium;
    intent.requires_admin = false;
    intent.reversible = false;
    // The operation is begun before the action so that its intent is journalled. If beginning
    // fails, the process is left untouched.
    auto pending = state.store->begin_operation(intent);
    if (!pending) return fail(std::move(pending.error()));

    const auto result = action(*protection);
    store::Unrecorded unrecorded;
    // A result other than Closed, such as NoWindow, is journalled as Skipped with a reason. Only
    // Closed counts as success.
    if (result && result->kind != process::CloseOutcome::Kind::Closed) {
        // Nothing was closed: a skip, with what happened.
        const std::string why = result->kind == process::CloseOutcome::Kind::NoWindow
                                    ? "Sem janela para fechamento gracioso; nada foi fechado."
                                    : "Não fechou em 5 s (pode estar pedindo para salvar). Nada foi forçado.";
        store::SnapshotStore::finish_operation(std::move(*pending), store::OperationStatus::Skipped,
                                               process::close_outcome_json(*result), why);
    } else if (result) {
        // If the success cannot be written, the close still happened. The gap is noted in the
        // answer's "unrecorded" field under the result's name, or under the listed name when the
        // result's name is empty.
        if (auto [record, recorded] = store::SnapshotStore::write_outcome(
                std::move(*pending), store::OperationStatus::Succeeded, process::close_outcome_json(*result),
                std::nullopt);
            !recorded)
            unrecorded.note(fmt::format("{} foi encerrado", result->name.empty() ? name : result->name),
                            recorded.error());
    } else {
        // A failed action is journalled as Failed with the error's display text, and the error is
        // then returned below.
        store::SnapshotStore::finish_operation(std::move(*pending), store::OperationStatus::Failed, nullptr,
                                               result.error().display());
    }
    if (!result) return fail(result.error());
    aw::ordered_json answer = process::close_outcome_json(*result);
    answer["unrecorded"] = unrecorded.json();
    return answer;
}

Result<aw::ordered_json> process_close(AppState& state, const process::Target& target) {
    return run_process_operation(state, target, kVerbClose, [&](const Lists& lists) {
        return process::close_gracefully(process::process_env(state.platform), target, lists.protected_names,
                                         kCloseWaitMs);
    });
}

Result<aw::ordered_json> process_force(AppState& state, const process::Target& target, bool confirm) {
    // An unconfirmed force is refused before the lists are read or any journal entry is made.
    if (!confirm) return fail(CoreError::invalid("encerramento forçado exige confirmação"));
    return run_process_operation(state, target, kVerbForce, [&](const Lists& lists) {
        return process::force_terminate(process::process_env(state.platform), target, lists.protected_names);
    });
}

// ---- command bodies ------------------------------------------------------------------------

std::expected<Body, aw::json> prepare_system_info(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult {
        // Reads the monitor's system information and converts it to JSON; it takes no arguments.
        return monitor::system_info_json(monitor::monitor_system_info(*state->monitor));
    });
}

std::expected<Body, aw::json> prepare_history(const Invocation& in) {
    return bind_args(
        in, [state = in.state](std::uint32_t secs) -> CommandResult { return history(*state, secs); },
        Key<std::uint32_t>{"secs"});
}

std::expected<Body, aw::json> prepare_processes(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult { return processes(*state); });
}

std::expected<Body, aw::json> prepare_process_details(const Invocation& in) {
    return bind_args(
        in, [state = in.state](process::Target t) -> CommandResult { return process_details(*state, t); },
        Key<process::Target>{"target"});
}

std::expected<Body, aw::json> prepare_process_close(const Invocation& in) {
    return bind_args(
        in, [state = in.state](process::Target t) -> CommandResult { return process_close(*state, t); },
        Key<process::Target>{"target"});
}

std::expected<Body, aw::json> prepare_process_force(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](process::Target t, bool confirm) -> CommandResult {
            return process_force(*state, t, confirm);
        },
        Key<process::Target>{"target"}, Key<bool>{"confirm"});
}

std::expected<Body, aw::json> prepare_power_info(const Invocation& in) {
    return bind_args(in, [app = in.app]() -> CommandResult {
        // A null shell and a platform that is not ready both fail with the starting text.
        auto platform = app ? app->platform() : std::nullopt;
        if (!platform) return fail(CoreError::win("o Ardentwave ainda está iniciando"));
        aw::ordered_json schemes = aw::ordered_json::array();
        for (const auto& s : win::list_power_schemes(*platform->power))
            schemes.push_back(aw::ordered_json::array({s.guid, s.name, s.active}));
        aw::ordered_json out = aw::ordered_json::object();
        out["schemes"] = std::move(schemes);
        // The boost field is the choice gaming::choose_power_boost makes from the same power
        // interface.
        out["boost"] = gaming::power_boost_choice_json(gaming::choose_power_boost(*platform->power));
        return out;
    });
}

}  // namespace aw::app
