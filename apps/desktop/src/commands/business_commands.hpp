#pragma once
// The commands of the business page and the history page: the work profiles
// (`work_profiles`, `work_profile_save`, `work_profile_reset`,
// `work_profile_preview`, `work_profile_apply`), the machine report
// (`report_build`, `report_export`, `reveal_report`) and the two history
// lists (`history_ops`, `history_runs`). Only `work_profile_apply` takes the
// busy lock.

#include <cstdint>
#include <span>
#include <string_view>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/process/control.hpp"
#include "lib/dispatch.hpp"

namespace aw::business {
struct WorkProfile;
}

namespace aw::app {

struct AppState;

inline constexpr std::uint32_t kHistoryOpsLimit = 1000;
inline constexpr std::uint32_t kHistoryRunsLimit = 500;

Result<aw::ordered_json> work_profiles(AppState& state);
Result<aw::ordered_json> work_profile_save(AppState& state, business::WorkProfile profile);
Result<aw::ordered_json> work_profile_reset(AppState& state);
Result<aw::ordered_json> work_profile_preview(AppState& state, std::string_view id);
Result<aw::ordered_json> work_profile_apply(AppState& state, std::string_view id,
                                            std::span<const process::Target> targets, bool power);
aw::ordered_json report_build(AppState& state);
// The written file's full path.
Result<aw::ordered_json> report_export(AppState& state, std::string_view format);
Result<aw::ordered_json> reveal_report(AppState& state, std::string_view path);
Result<aw::ordered_json> history_ops(AppState& state, std::uint32_t limit);
Result<aw::ordered_json> history_runs(AppState& state, std::uint32_t limit);

std::expected<Body, aw::json> prepare_work_profiles(const Invocation& in);
std::expected<Body, aw::json> prepare_work_profile_save(const Invocation& in);
std::expected<Body, aw::json> prepare_work_profile_reset(const Invocation& in);
std::expected<Body, aw::json> prepare_work_profile_preview(const Invocation& in);
std::expected<Body, aw::json> prepare_work_profile_apply(const Invocation& in);
std::expected<Body, aw::json> prepare_report_build(const Invocation& in);
std::expected<Body, aw::json> prepare_report_export(const Invocation& in);
std::expected<Body, aw::json> prepare_reveal_report(const Invocation& in);
std::expected<Body, aw::json> prepare_history_ops(const Invocation& in);
std::expected<Body, aw::json> prepare_history_runs(const Invocation& in);

}  // namespace aw::app
