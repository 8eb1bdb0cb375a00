#pragma once
// The second half of the one-click optimisation: running the actions the user
// kept of the last plan, in a fixed order of kinds (cleanups, startup
// entries, process closes), journalling each one, honouring a cancel request
// between actions, and storing the whole report as one "optimize" run.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/clock.hpp"
#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/common/stop_flag.hpp"
#include "aw/optimize/plan.hpp"
#include "aw/optimize/services.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/store/unrecorded.hpp"

namespace aw::monitor {
class MonitorShared;
}
namespace aw::store {
class SnapshotStore;
}

namespace aw::optimize {

// A plan older than this is refused; one exactly this old is still accepted.
inline constexpr std::int64_t kPlanMaxAgeMs = 900000;
// How long a process is given to close after its windows were asked to.
inline constexpr std::uint32_t kCloseWaitMs = 5000;
// Pause before the after-snapshot once a process has closed, so that its
// memory shows as available.
inline constexpr std::int64_t kSettleAfterCloseMs = 2000;

inline constexpr std::string_view kCancelledMessage = "Cancelado pelo usuário";
// The actions after one whose journal row was refused: the database that
// refused it would refuse theirs too, and each refusal costs a wait.
inline constexpr std::string_view kJournalRefusedMessage =
    "Não executada: o histórico de operações não pôde ser gravado.";

struct ActionOutcome {
    std::string action_id;
    std::string title;
    std::string message;
    std::optional<std::string> op_id;  // none for an action that got no journal row
    friend bool operator==(const ActionOutcome&, const ActionOutcome&) = default;
};

struct OptimizationRun {
    std::string id;  // the plan's id
    std::int64_t started_at = 0;
    std::int64_t finished_at = 0;
    ContextSnapshot before;  // the plan's own
    ContextSnapshot after;
    std::uint64_t freed_bytes = 0;
    std::int64_t ram_avail_delta = 0;
    std::vector<std::string> processes_closed;
    std::vector<std::string> startup_disabled;
    std::vector<ActionOutcome> completed;
    std::vector<ActionOutcome> skipped;
    std::vector<ActionOutcome> failed;
    std::vector<std::string> not_selected;  // titles, in plan order
    bool cancelled = false;
    // What the history could not record of what was done.
    store::Unrecorded unrecorded;
    friend bool operator==(const OptimizationRun&, const OptimizationRun&) = default;
};

ordered_json action_outcome_json(const ActionOutcome& outcome);
// Fields in declared order: the command's result and the stored report alike.
ordered_json optimization_run_json(const OptimizationRun& run);

// What an execution works with.
struct ExecuteContext {
    std::shared_ptr<monitor::MonitorShared> monitor;  // the after-snapshot
    std::shared_ptr<store::SnapshotStore> store;      // journal rows and the run
    OptimizeServices services;                        // the actions
    process::NameSet protected_names;                 // the user's protected list, read for this execution
    // Why the protected list could not be read: then every process close
    // fails with it, and the plan's other actions run.
    std::optional<CoreError> protection_unread;
    // Time stamps, the plan's age and the pause after closes; the monitor's
    // clock when empty.
    std::shared_ptr<aw::Clock> clock;
    // Told each step of an action with its journal category: "planned" (its
    // planned row written, nothing changed), "changed" (the change made, its
    // finished row not yet written) and "finished". The test configuration
    // holds an execution there to end the process; the program sets none.
    std::function<void(std::string_view step, std::string_view category)> step_probe;
    // The program's quit flag: once set, the actions after the one under way
    // are skipped as a cancel skips them.
    const StopFlag* stop = nullptr;
};

// Runs the selected actions of `plan`. Refused before anything runs when an
// id is not in the plan (Invalid "ação {} não pertence ao plano") or the plan
// is older than kPlanMaxAgeMs (Invalid "plano expirado; analise novamente").
// One failing action does not stop the others. Fails with Db when the run
// cannot be stored; the actions done stay done.
Result<OptimizationRun> execute_plan(const OptimizationPlan& plan, const ExecuteContext& ctx,
                                     std::span<const std::string> action_ids, const CancelFlag& cancel);

// Where an execution finds its plan: PlanSlot, or the application's own slot.
template <class S>
concept PlanSlotLike = requires(S& slot, std::string_view id) {
    { slot.copy_if(id) } -> std::same_as<std::optional<OptimizationPlan>>;
    slot.clear();
};

// The body of `optimize_execute` once the caller holds the busy guard: the
// plan of `slot` whose id is `plan_id` (else Invalid "plano não encontrado;
// analise novamente", the slot left as it is), the cancel flag cleared, the
// lists read through `lists_snapshot` (when they cannot be read, only the
// process closes fail), the execution, and the slot emptied whatever the
// execution returned.
template <PlanSlotLike Slot>
Result<OptimizationRun> optimize_execute_task(Slot& slot, CancelFlag& cancel, std::string_view plan_id,
                                              std::span<const std::string> action_ids, ExecuteContext ctx,
                                              const std::function<Result<process::Lists>()>& lists_snapshot) {
    auto plan = slot.copy_if(plan_id);
    if (!plan) return fail(CoreError::invalid("plano não encontrado; analise novamente"));

    // A matched plan is consumed however its execution ends, even by an exception.
    struct EmptySlot {
        Slot& slot;
        ~EmptySlot() { slot.clear(); }
    } empty_slot{slot};

    cancel.store(false);
    if (lists_snapshot) {
        auto lists = lists_snapshot();
        if (lists)
            ctx.protected_names = std::move(lists->protected_names);
        else
            ctx.protection_unread = std::move(lists.error());
    }
    return execute_plan(*plan, ctx, action_ids, cancel);
}

}  // namespace aw::optimize
