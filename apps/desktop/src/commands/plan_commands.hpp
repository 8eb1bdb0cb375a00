#pragma once
// The commands of the one-click optimisation: the diagnostic findings, the
// plan proposed from them, its execution (under the busy lock) and cancel.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/optimize/execute.hpp"
#include "lib/dispatch.hpp"

namespace aw::app {

struct AppState;

inline constexpr std::int64_t kDiagnosticsDeadlineMs = 30000;

// The engine's services over the application's machine and own logs folder.
optimize::OptimizeServices optimize_services(const AppState& state);

// The application's last-plan slot as the execution reads it: the plan kept
// as JSON, with the creation time the slot holds (which the test hook ages).
class AppPlanSlot {
public:
    explicit AppPlanSlot(AppState& state) : state_(state) {}
    std::optional<optimize::OptimizationPlan> copy_if(std::string_view id);
    void clear();

private:
    AppState& state_;
};

// Raises the process-details deadline by 30 s, then runs the rules.
aw::ordered_json diagnostics(AppState& state);
// Builds the plan and keeps it as the last plan. Throws when the slot's lock
// was left broken, which the dispatcher answers as a failed task.
aw::ordered_json optimize_plan(AppState& state);
// Under the busy lock; the run's JSON.
Result<aw::ordered_json> optimize_execute(AppState& state, std::string_view plan_id,
                                          std::span<const std::string> action_ids);
void optimize_cancel(AppState& state);

std::expected<Body, aw::json> prepare_diagnostics(const Invocation& in);
std::expected<Body, aw::json> prepare_optimize_plan(const Invocation& in);
std::expected<Body, aw::json> prepare_optimize_execute(const Invocation& in);
std::expected<Body, aw::json> prepare_optimize_cancel(const Invocation& in);

}  // namespace aw::app
