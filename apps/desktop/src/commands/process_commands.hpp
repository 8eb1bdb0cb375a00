#pragma once
// The commands with which the dashboard, monitoring and processes pages read
// the machine and act on single processes. Closing and ending a process are
// journalled (not reversible); none of these takes the busy lock.

#include <cstdint>
#include <functional>
#include <string_view>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/process/control.hpp"
#include "lib/dispatch.hpp"

namespace aw::app {

struct AppState;

inline constexpr std::uint32_t kCloseWaitMs = 5000;
inline constexpr std::int64_t kProcessesDeadlineMs = 15000;
inline constexpr std::uint64_t kHistoryPoints = 300;

inline constexpr std::string_view kVerbClose = "Fechar";
inline constexpr std::string_view kVerbForce = "Forçar encerramento de";

Result<aw::ordered_json> history(AppState& state, std::uint32_t secs);
// The monitor's rows with the user's list membership. While the stored lists
// cannot be read, `user_protected` and `in_optimize_list` are null in every
// row: the protection is unknown, never "not protected" (`lists_get` tells
// why).
aw::ordered_json processes(AppState& state);
Result<aw::ordered_json> process_details(AppState& state, const process::Target& target);
Result<aw::ordered_json> process_close(AppState& state, const process::Target& target);
Result<aw::ordered_json> process_force(AppState& state, const process::Target& target, bool confirm);

// Runs one process action under its journal row: the planned row is written
// first (when it cannot be, the action is not run and the answer is the
// database's error), then finished with the outcome (succeeded, skipped when
// nothing was closed, or failed with the error's text).
Result<aw::ordered_json> run_process_operation(
    AppState& state, const process::Target& target, std::string_view verb,
    const std::function<Result<process::CloseOutcome>(const process::Lists& lists)>& action);

std::expected<Body, aw::json> prepare_system_info(const Invocation& in);
std::expected<Body, aw::json> prepare_history(const Invocation& in);
std::expected<Body, aw::json> prepare_processes(const Invocation& in);
std::expected<Body, aw::json> prepare_process_details(const Invocation& in);
std::expected<Body, aw::json> prepare_process_close(const Invocation& in);
std::expected<Body, aw::json> prepare_process_force(const Invocation& in);
std::expected<Body, aw::json> prepare_power_info(const Invocation& in);

}  // namespace aw::app
