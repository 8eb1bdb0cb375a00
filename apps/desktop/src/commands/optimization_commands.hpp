#pragma once
// The commands of the cleanup page, the startup page and the history's undo:
// `cleanup_scan`, `cleanup_run`, `startup_list`, `startup_set` and
// `op_rollback`. `cleanup_run` and `op_rollback` hold the busy lock for their
// whole body; `startup_set` and `op_rollback` hold their item's lock
// (hold_item) for theirs; the others take no lock.

#include <span>
#include <string_view>

#include "aw/cleanup/cleanup.hpp"
#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "lib/dispatch.hpp"

namespace aw::app {

struct AppState;

aw::ordered_json cleanup_scan(AppState& state);
Result<aw::ordered_json> cleanup_run(AppState& state, std::span<const cleanup::CleanupCategory> categories,
                                     bool confirm_permanent);
Result<aw::ordered_json> startup_list(AppShell* app);
Result<aw::ordered_json> startup_set(AppState& state, std::string_view id, bool enabled);
Result<aw::ordered_json> op_rollback(AppState& state, std::string_view id);

std::expected<Body, aw::json> prepare_cleanup_scan(const Invocation& in);
std::expected<Body, aw::json> prepare_cleanup_run(const Invocation& in);
std::expected<Body, aw::json> prepare_startup_list(const Invocation& in);
std::expected<Body, aw::json> prepare_startup_set(const Invocation& in);
std::expected<Body, aw::json> prepare_op_rollback(const Invocation& in);

}  // namespace aw::app
