#pragma once
// The first half of the one-click optimisation: a picture of the machine
// (`ContextSnapshot`, also the before and after of an executed plan) and the
// plan of actions proposed from it, kept in the last-plan slot until the user
// confirms a selection of its actions.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "aw/cleanup/cleanup.hpp"
#include "aw/common/json.hpp"
#include "aw/optimize/diagnostics.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/startup/startup.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::monitor {
class MonitorShared;
}

namespace aw::optimize {

struct OptimizeServices;

struct TopProcess {
    std::uint32_t pid = 0;
    std::string name;
    double cpu_avg = 0.0;
    std::uint64_t mem = 0;
    friend bool operator==(const TopProcess&, const TopProcess&) = default;
};

struct ContextSnapshot {
    std::int64_t t = 0;  // Unix ms
    std::uint64_t ram_total = 0;
    std::uint64_t ram_avail = 0;                               // newest sample; 0 before the first one
    std::optional<double> cpu_avg_10s;                         // mean CPU of the last 10 s
    std::vector<std::pair<std::string, std::uint64_t>> disks;  // (mount, free) of each fixed drive
    std::vector<TopProcess> top;                               // at most five, highest cpu_avg first
    std::uint64_t process_count = 0;
    std::uint64_t startup_enabled = 0;
    friend bool operator==(const ContextSnapshot&, const ContextSnapshot&) = default;
};

// Never fails. The time stamp comes from the monitor's clock.
ContextSnapshot context_snapshot(const monitor::MonitorShared& monitor, const OptimizeServices& services);
// Keys in declared order; each disk as a two-element array [mount, free].
ordered_json context_snapshot_json(const ContextSnapshot& snapshot);

// ---- plan actions -------------------------------------------------------------------

struct CleanKind {
    cleanup::CleanupCategory category = cleanup::CleanupCategory::UserTemp;
    friend bool operator==(const CleanKind&, const CleanKind&) = default;
};
struct CloseProcessKind {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;
    std::string name;
    friend bool operator==(const CloseProcessKind&, const CloseProcessKind&) = default;
};
struct DisableStartupKind {
    std::string entry_id;
    std::string name;
    friend bool operator==(const DisableStartupKind&, const DisableStartupKind&) = default;
};
using ActionKind = std::variant<CleanKind, CloseProcessKind, DisableStartupKind>;

// "clean", "close_process", "disable_startup".
std::string_view action_kind_word(const ActionKind& kind) noexcept;
// The execution order of kinds: cleanups, then startup entries, then closes.
int action_kind_priority(const ActionKind& kind) noexcept;

enum class ActionClass : std::uint8_t { SafeAuto, NeedsConfirmation, Advanced };
// "safe_auto", "needs_confirmation", "advanced".
std::string_view action_class_word(ActionClass c) noexcept;

struct PlanAction {
    std::string id;  // "act-..."
    ActionKind kind;
    std::string title;
    std::string detail;
    ActionClass action_class = ActionClass::NeedsConfirmation;
    store::Risk risk = store::Risk::Low;
    bool requires_admin = false;
    bool reversible = false;
    std::optional<std::uint64_t> estimated_bytes;
    std::optional<std::uint64_t> estimated_mem;
    bool preselected = false;
    friend bool operator==(const PlanAction&, const PlanAction&) = default;
};

struct OptimizationPlan {
    std::string id;  // "plan-..."
    std::int64_t created_at = 0;
    ContextSnapshot before;
    std::vector<Finding> diagnostics;
    std::vector<PlanAction> actions;
    friend bool operator==(const OptimizationPlan&, const OptimizationPlan&) = default;
};

// A process whose window was closed is proposed for closing from this much
// working set on, or from this CPU average.
inline constexpr std::uint64_t kClosedWindowMem = 209715200;  // 200 MiB
inline constexpr double kClosedWindowCpu = 2.0;

// What the actions are proposed from.
struct PlanInputs {
    std::vector<cleanup::CleanupScanEntry> cleanup;
    std::vector<process::ProcessEntry> processes;  // with the list flags set
    std::vector<startup::StartupEntry> startup;
    bool elevated = false;
};

// The actions in plan order (cleanups, closes, startup entries), each with a
// fresh "act" id. Pure but for the ids.
std::vector<PlanAction> plan_actions(const PlanInputs& inputs);

ordered_json action_kind_json(const ActionKind& kind);
ordered_json plan_action_json(const PlanAction& action);
ordered_json optimization_plan_json(const OptimizationPlan& plan);

// Every list and text copied; the copy shares nothing with the original.
OptimizationPlan clone_plan(const OptimizationPlan& plan);

// The plan back from its JSON form (a slot that keeps plans as JSON); none
// when the document is not one.
std::optional<OptimizationPlan> optimization_plan_from_json(const ordered_json& doc);

// ---- the last-plan slot and the cancel flag --------------------------------------------

// At most one plan, the last one proposed. Its lock is held only to replace,
// copy out or empty the plan, never during an execution.
class PlanSlot {
public:
    // Drops the plan held and keeps `plan` in its place.
    void replace(OptimizationPlan plan);
    // A copy of the plan held when its id is `id` (byte comparison).
    std::optional<OptimizationPlan> copy_if(std::string_view id) const;
    void clear();
    std::optional<std::string> plan_id() const;
    // Moves the held plan's creation back by `ms`, so that browser tests can
    // reach the expiry; false when the slot is empty.
    bool age(std::int64_t ms);

private:
    mutable std::mutex mutex_;
    std::optional<OptimizationPlan> plan_;
};

// Cancel request of a running execution: set by the cancel command without
// any lock, cleared when an execution has matched its plan, read before each
// action.
using CancelFlag = std::atomic<bool>;

// The body of `optimize_plan` but for keeping the plan: `lists` is the
// snapshot of the user's lists the caller took first. Waits up to 5 s for a
// process list, snapshots the machine, runs the diagnostics and proposes the
// actions. Never fails.
OptimizationPlan build_optimization_plan(monitor::MonitorShared& monitor, const process::Lists& lists,
                                         const OptimizeServices& services);

// build_optimization_plan, then a copy of the plan kept in `slot` in place of
// the one it held.
OptimizationPlan plan_optimization(monitor::MonitorShared& monitor, const process::Lists& lists,
                                   const OptimizeServices& services, PlanSlot& slot);

}  // namespace aw::optimize
