// Executing the confirmed actions of a plan.
#include "aw/optimize/execute.hpp"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include <fmt/format.h>

#include "aw/common/util.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::optimize {

namespace {

// Combines the given lambdas into one visitor, so std::visit calls the lambda whose parameter
// matches the alternative held by the ActionKind.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Journal states are generic objects: aw::json keeps their keys in
// ascending order, and the conversion keeps that order.
ordered_json generic(json value) { return ordered_json(std::move(value)); }

// An absent estimate becomes JSON null rather than a missing key, so the journal's before state
// always has the same keys.
json optional_number(const std::optional<std::uint64_t>& v) { return v ? json(*v) : json(nullptr); }

// Builds the journal row written for an action before it runs. The batch id is the plan id, so
// every row of one execution shares it, and each kind picks its own category and before state.
// Cleanups and process closes are marked irreversible; startup disables are marked reversible. A
// close never asks for admin, whatever the action says.
store::OperationSpec journal_spec(const OptimizationPlan& plan, const PlanAction& a) {
    store::OperationSpec intent;
    intent.batch_id = plan.id;
    intent.description = a.title;
    intent.risk = a.risk;
    std::visit(Overloaded{[&](const CleanKind&) {
                              intent.category = "cleanup";
                              intent.before = generic(json{{"estimated_bytes", optional_number(a.estimated_bytes)}});
                              intent.requires_admin = a.requires_admin;
                              intent.reversible = false;
                          },
                          [&](const DisableStartupKind& k) {
                              intent.category = "startup";
                              intent.before = generic(json{{"id", k.entry_id}});
                              intent.requires_admin = a.requires_admin;
                              intent.reversible = true;
                          },
                          [&](const CloseProcessKind& k) {
                              intent.category = "process";
                              intent.before = generic(
                                  json{{"mem", optional_number(a.estimated_mem)}, {"name", k.name}, {"pid", k.pid}});
                              intent.requires_admin = false;
                              intent.reversible = false;
                          }},
               a.kind);
    return intent;
}

// The result of one startup or process action. status, after and row_message go into its journal
// row; outcome_message goes to the caller; list picks which run list receives it. The defaults
// mark a failure, so a default-built Step counts as failed.
struct Step {
    store::OperationStatus status = store::OperationStatus::Failed;
    ordered_json after;
    std::string row_message;
    std::string outcome_message;
    enum class List : std::uint8_t { Completed, Skipped, Failed } list = List::Failed;
};

// What an execution did, as its unrecorded text names it.
constexpr std::string_view kExecutedText = "A otimização foi executada";

// The same display text goes to the journal row and the caller, and the after state is null
// because nothing changed.
Step failed_step(const CoreError& e) {
    Step s;
    s.status = store::OperationStatus::Failed;
    s.after = nullptr;
    s.row_message = e.display();
    s.outcome_message = s.row_message;
    s.list = Step::List::Failed;
    return s;
}

// A clean action runs as every cleanup does, under its own journal row: a
// quit stops it between files, and its row and outcome say what it removed.
// False when its planned row could not be written.
bool run_clean(const ExecuteContext& ctx, const OptimizationPlan& plan, const PlanAction& a, const CleanKind& k,
               OptimizationRun& run) {
    cleanup::JournalledCleanupHooks hooks;
    // Turns the cleanup report into the message that the row and the outcome both carry.
    hooks.done_message = [](const cleanup::CleanupReport& r) -> std::optional<std::string> {
        return fmt::format("{} removidos ({} arquivos); {} em uso e {} sem permissão foram mantidos.",
                           format_bytes(r.freed_bytes), r.deleted_files, r.skipped_in_use, r.skipped_denied);
    };
    // The probe is installed only when the context has one, and it reports under "cleanup", the
    // category journal_spec gives every clean action.
    if (ctx.step_probe) hooks.step_probe = [&](std::string_view step) { ctx.step_probe(step, "cleanup"); };
    const store::OperationSpec row = journal_spec(plan, a);
    // The cleanup runs inside the deferred lambda, so clean_with_journal can write its planned row
    // first and decide whether to call it at all.
    auto done = cleanup::clean_with_journal(*ctx.store, row, k.category, ctx.stop,
                                            [&] { return ctx.services.run_cleanup(k.category); }, hooks);
    // Freed bytes are added before the end is examined, so a stopped or failed cleanup still
    // counts whatever it removed.
    run.freed_bytes += done.report.freed_bytes;
    switch (done.end) {
        // Not begun counts as a cancellation and carries no operation id.
        case cleanup::CleanupEnd::NotBegun:
            run.cancelled = true;
            run.skipped.push_back({a.id, a.title, std::string(kCancelledMessage), std::nullopt});
            return true;
        // A refused row is the only false return; execute_plan then skips every remaining action
        // with the journal-refused message.
        case cleanup::CleanupEnd::Refused:
            run.failed.push_back({a.id, a.title, done.error->display(), std::nullopt});
            return false;
        case cleanup::CleanupEnd::Failed:
            run.failed.push_back({a.id, a.title, done.message.value_or(""), done.op_id});
            return true;
        case cleanup::CleanupEnd::Stopped:
            // Cut short as the actions after it are skipped.
            run.cancelled = true;
            run.skipped.push_back({a.id, a.title, done.message.value_or(""), done.op_id});
            return true;
        case cleanup::CleanupEnd::Complete:
        case cleanup::CleanupEnd::AtLimit:
            run.completed.push_back({a.id, a.title, done.message.value_or(""), done.op_id});
            return true;
    }
    // Reached only if the end value is outside the listed cases.
    return true;
}

// Takes the pending row so its before state can be replaced by the backup the disable returns.
Step run_disable(const ExecuteContext& ctx, const DisableStartupKind& k, store::PendingOperation& pending,
                 OptimizationRun& run) {
    auto backup = ctx.services.disable_startup(k.entry_id);
    // On failure the row's before state stays as execute_plan set it, either the earlier backup or
    // the entry id.
    if (!backup) return failed_step(backup.error());
    // The finished row keeps what a rollback writes back.
    pending.record.before = generic(startup::approved_backup_json(*backup));
    // The name is listed only after a successful disable.
    run.startup_disabled.push_back(k.name);
    Step s;
    s.status = store::OperationStatus::Succeeded;
    s.after = generic(json{{"enabled", false}});
    s.row_message = "Desativado na inicialização";
    s.outcome_message = "Não iniciará mais com o Windows. Reversível.";
    s.list = Step::List::Completed;
    return s;
}

Step run_close(const ExecuteContext& ctx, const CloseProcessKind& k, OptimizationRun& run) {
    // No process is closed while the user's protection cannot be read.
    if (ctx.protection_unread) return failed_step(*ctx.protection_unread);
    // The target pairs the plan's pid with its start time, and the user's protected names go along
    // with the call.
    auto outcome =
        ctx.services.close_gracefully(process::Target{k.pid, k.start_time}, ctx.protected_names, kCloseWaitMs);
    if (!outcome) return failed_step(outcome.error());
    Step s;
    switch (outcome->kind) {
        case process::CloseOutcome::Kind::Closed:
            run.processes_closed.push_back(k.name);
            s.status = store::OperationStatus::Succeeded;
            s.after = generic(json{{"closed", true}});
            s.row_message = "Fechado graciosamente";
            s.outcome_message = "Fechado graciosamente.";
            s.list = Step::List::Completed;
            return s;
        // Still running and no window share the tail below: the action is skipped, not failed,
        // with closed set to false.
        case process::CloseOutcome::Kind::StillRunning:
            s.row_message = "Não fechou em 5 s (pode estar pedindo para salvar). Nada foi forçado.";
            break;
        case process::CloseOutcome::Kind::NoWindow:
            s.row_message = "Sem janela para fechamento gracioso. Para forçar, use a tela Processos.";
            break;
    }
    s.status = store::OperationStatus::Skipped;
    s.after = generic(json{{"closed", false}});
    s.outcome_message = s.row_message;
    s.list = Step::List::Skipped;
    return s;
}

}  // namespace

// op_id is null for outcomes that never got a journal row, such as actions skipped before they
// began.
ordered_json action_outcome_json(const ActionOutcome& o) {
    ordered_json j = ordered_json::object();
    j["action_id"] = o.action_id;
    j["title"] = o.title;
    j["message"] = o.message;
    j["op_id"] = o.op_id ? ordered_json(*o.op_id) : ordered_json(nullptr);
    return j;
}

// ordered_json keeps insertion order, so the keys appear in the order written here.
ordered_json optimization_run_json(const OptimizationRun& run) {
    const auto outcomes = [](const std::vector<ActionOutcome>& list) {
        ordered_json arr = ordered_json::array();
        for (const auto& o : list) arr.push_back(action_outcome_json(o));
        return arr;
    };
    ordered_json j = ordered_json::object();
    j["id"] = run.id;
    j["started_at"] = run.started_at;
    j["finished_at"] = run.finished_at;
    j["before"] = context_snapshot_json(run.before);
    j["after"] = context_snapshot_json(run.after);
    j["freed_bytes"] = run.freed_bytes;
    j["ram_avail_delta"] = run.ram_avail_delta;
    j["processes_closed"] = run.processes_closed;
    j["startup_disabled"] = run.startup_disabled;
    j["completed"] = outcomes(run.completed);
    j["skipped"] = outcomes(run.skipped);
    j["failed"] = outcomes(run.failed);
    j["not_selected"] = run.not_selected;
    j["cancelled"] = run.cancelled;
    j["unrecorded"] = run.unrecorded.json();
    return j;
}

Result<OptimizationRun> execute_plan(const OptimizationPlan& plan, const ExecuteContext& ctx,
                                     std::span<const std::string> action_ids, const CancelFlag& cancel) {
    // Every id is checked before anything runs, so one unknown id rejects the whole request with
    // no change made. A repeated id passes and later collapses in the set.
    for (const std::string& id : action_ids) {
        const bool known =
            std::any_of(plan.actions.begin(), plan.actions.end(), [&](const PlanAction& a) { return a.id == id; });
        if (!known) return fail(CoreError::invalid(fmt::format("ação {} não pertence ao plano", id)));
    }

    // A clock in the context takes precedence over the monitor's clock.
    aw::Clock& clock = ctx.clock ? *ctx.clock : ctx.monitor->clock();
    // A clock set back makes the age negative; such a plan is accepted.
    if (clock.wall_ms() - plan.created_at > kPlanMaxAgeMs)
        return fail(CoreError::invalid("plano expirado; analise novamente"));

    OptimizationRun run;
    run.started_at = clock.wall_ms();
    run.id = plan.id;
    // The before state is the plan's snapshot, so ram_avail_delta measures from when the plan was
    // built.
    run.before = plan.before;

    // Selected actions keep plan order; every other action's title goes to not_selected.
    const std::unordered_set<std::string> selected(action_ids.begin(), action_ids.end());
    std::vector<const PlanAction*> order;
    for (const PlanAction& a : plan.actions) {
        if (selected.contains(a.id))
            order.push_back(&a);
        else
            run.not_selected.push_back(a.title);
    }
    // The stable sort runs cleanups first, then startup disables, then closes, keeping plan order
    // within each kind. For example, plan order [close A, clean B, disable C, clean D] runs as B,
    // D, C, A.
    std::stable_sort(order.begin(), order.end(), [](const PlanAction* a, const PlanAction* b) {
        return action_kind_priority(a->kind) < action_kind_priority(b->kind);
    });

    // Set once a journal row cannot be written; from then on every remaining action is skipped.
    bool journal_refused = false;
    for (const PlanAction* a : order) {
        if (journal_refused) {
            run.skipped.push_back({a->id, a->title, std::string(kJournalRefusedMessage), std::nullopt});
            continue;
        }
        // A running action is never interrupted; the request stops the ones after it.
        if (cancel.load() || stop_requested(ctx.stop)) {
            run.cancelled = true;
            run.skipped.push_back({a->id, a->title, std::string(kCancelledMessage), std::nullopt});
            continue;
        }

        // Cleanups write their own row inside run_clean; a false return means that row was
        // refused.
        if (const auto* k = std::get_if<CleanKind>(&a->kind)) {
            journal_refused = !run_clean(ctx, plan, *a, *k, run);
            continue;
        }

        // Journal first, then change: a reversible change's planned row holds
        // the value it replaces, and without a planned row nothing is changed.
        store::OperationSpec journal_row = journal_spec(plan, *a);
        // When an earlier backup exists for this entry, it replaces the plain id as the before
        // state.
        if (const auto* k = std::get_if<DisableStartupKind>(&a->kind); k && ctx.services.read_startup_backup) {
            if (auto previous = ctx.services.read_startup_backup(k->entry_id))
                journal_row.before = generic(startup::approved_backup_json(*previous));
        }
        auto begun = ctx.store->begin_operation(journal_row);
        // A failed begin is recorded as a failure without an op id, and no later action runs.
        if (!begun) {
            run.failed.push_back({a->id, a->title, begun.error().display(), std::nullopt});
            journal_refused = true;
            continue;
        }
        store::PendingOperation pending = std::move(*begun);
        // The id and category are copied out because pending is moved into write_outcome further
        // down.
        const std::string op_id = pending.record.id;
        const std::string category = journal_row.category;
        const auto probe = [&](std::string_view step) {
            if (ctx.step_probe) ctx.step_probe(step, category);
        };
        probe("planned");
        // Clean actions never reach this visit, since they continue above; the empty Step only
        // keeps the visitor complete.
        Step step =
            std::visit(Overloaded{[&](const CleanKind&) { return Step{}; },
                                  [&](const DisableStartupKind& k) { return run_disable(ctx, k, pending, run); },
                                  [&](const CloseProcessKind& k) { return run_close(ctx, k, run); }},
                       a->kind);
        probe("changed");
        // A failed outcome write is noted only for a completed step; the action's outcome still
        // carries the op id of its planned row.
        if (auto [record, recorded] = store::SnapshotStore::write_outcome(std::move(pending), step.status,
                                                                          std::move(step.after), step.row_message);
            !recorded && step.list == Step::List::Completed)
            run.unrecorded.note(kExecutedText, recorded.error());
        probe("finished");

        ActionOutcome outcome{a->id, a->title, std::move(step.outcome_message), op_id};
        switch (step.list) {
            case Step::List::Completed: run.completed.push_back(std::move(outcome)); break;
            case Step::List::Skipped: run.skipped.push_back(std::move(outcome)); break;
            case Step::List::Failed: run.failed.push_back(std::move(outcome)); break;
        }
    }

    // The pause runs only when at least one process was closed, before the after snapshot is
    // taken.
    if (!run.processes_closed.empty()) clock.sleep_ms(kSettleAfterCloseMs);

    run.after = context_snapshot(*ctx.monitor, ctx.services);
    // Both values are cast to signed first, so a drop gives a negative delta: before 4,000,000,000
    // and after 3,500,000,000 gives -500,000,000.
    run.ram_avail_delta =
        static_cast<std::int64_t>(run.after.ram_avail) - static_cast<std::int64_t>(run.before.ram_avail);
    run.finished_at = clock.wall_ms();

    // Once an action changed the machine, a run that cannot be stored is
    // told in the answer, not answered as a refusal.
    if (auto saved = ctx.store->save_run(run.id, "optimize", optimization_run_json(run)); !saved) {
        // The save error is returned only when nothing completed and no earlier write was noted;
        // otherwise the run is returned with the save failure noted.
        if (run.completed.empty() && !run.unrecorded.noted()) return fail(std::move(saved.error()));
        run.unrecorded.note(kExecutedText, saved.error());
    }
    return run;
}

}  // namespace aw::optimize
