// Restoring the state before of one journalled operation.
#include <fmt/format.h>

#include "aw/common/log.hpp"
#include "aw/common/text.hpp"
#include "aw/optimize/rollback.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/power_settings.hpp"

namespace aw::optimize {

namespace {

constexpr std::string_view kTarget = "aw_optimize";
constexpr std::string_view kRolledBackMessage = "Revertido pelo usuário";

// The names the messages use, in the order of the statuses.
std::string_view status_name(store::OperationStatus s) {
    switch (s) {
        case store::OperationStatus::Planned: return "Planned";
        case store::OperationStatus::Succeeded: return "Succeeded";
        case store::OperationStatus::Failed: return "Failed";
        case store::OperationStatus::Skipped: return "Skipped";
        case store::OperationStatus::RolledBack: return "RolledBack";
    }
    return "Failed";
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::optional<std::string> string_field(const ordered_json& before, std::string_view key) {
    if (!before.is_object()) return std::nullopt;
    const auto it = before.find(key);
    if (it == before.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

Result<void> restore_power(const RollbackContext& ctx, const ordered_json& before) {
    Result<void> done;
    if (auto guid = string_field(before, "guid")) done = win::set_active_power_scheme(*ctx.power, *guid);
    else if (auto overlay = string_field(before, "overlay")) done = win::set_power_overlay(*ctx.power, *overlay);
    else return fail(CoreError::invalid("plano anterior ausente"));
    return done;
}

Result<void> restore_startup(const RollbackContext& ctx, const ordered_json& before) {
    auto backup = startup::approved_backup_from_json(before);
    if (!backup) return fail(CoreError::invalid(std::move(backup.error())));
    return startup::restore_startup_approved(ctx.startup, *backup);
}

Result<void> restore_graphics(const RollbackContext& ctx, const ordered_json& before) {
    const auto exe = string_field(before, "exe");
    if (!exe || !is_absolute_windows_path(*exe) || !ascii_lower(*exe).ends_with(".exe"))
        return fail(CoreError::invalid("executável ausente"));
    const auto value = string_field(before, "value");
    auto done = win::set_gpu_preference(*ctx.registry, *exe,
                                        value ? std::optional<std::string_view>(*value) : std::nullopt);
    return done;
}

}  // namespace

RollbackContext rollback_context(std::shared_ptr<store::SnapshotStore> store, const win::Platform& platform) {
    return RollbackContext{std::move(store), platform.power, platform.registry, startup::startup_context(platform)};
}

bool is_absolute_windows_path(std::string_view p) {
    if (p.starts_with("\\\\?\\")) return true;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (p.size() >= 3 && letter(p[0]) && p[1] == ':' && is_separator(p[2])) return true;
    if (p.size() > 2 && is_separator(p[0]) && is_separator(p[1])) {
        // \\server\share then a separator.
        std::size_t i = 2;
        const std::size_t server_end = p.find_first_of("\\/", i);
        if (server_end == std::string_view::npos || server_end == i) return false;
        const std::size_t share_end = p.find_first_of("\\/", server_end + 1);
        return share_end != std::string_view::npos && share_end > server_end + 1;
    }
    return false;
}

Result<void> rollback_operation(const RollbackContext& ctx, std::string_view id) {
    auto row = ctx.store->get_operation(id);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return fail(CoreError::not_found(fmt::format("operação {}", id)));
    const store::OperationRecord& op = **row;
    if (!op.reversible) return fail(CoreError::invalid("esta operação não é reversível"));
    // A reversible row left planned was interrupted between its journal row
    // and its end: the row already holds the value from before, and writing
    // it back is right whether or not the change happened.
    const bool interrupted = op.status == store::OperationStatus::Planned && !op.before.is_null() &&
                             !(op.category == "startup" && !op.before.contains("value"));
    if (op.status != store::OperationStatus::Succeeded && !interrupted)
        return fail(CoreError::invalid(fmt::format("operação está em estado {}", status_name(op.status))));

    Result<void> (*restore)(const RollbackContext&, const ordered_json&) = nullptr;
    if (op.category == "power") restore = restore_power;
    else if (op.category == "startup") restore = restore_startup;
    else if (op.category == "graphics") restore = restore_graphics;
    else return fail(CoreError::invalid(fmt::format("categoria {} não possui reversão", op.category)));

    // The undo is journalled before it is made: when the row cannot be
    // marked the machine is left as it is.
    if (auto marked = ctx.store->mark_operation_rolled_back(op.id, std::string(kRolledBackMessage)); !marked)
        return marked;
    if (auto restored = restore(ctx, op.before); !restored) {
        // Not undone after all: the row goes back to what it was, to be tried again.
        if (auto back = ctx.store->set_operation_outcome(op.id, op.status, op.message); !back)
            log::error(kTarget, "operação marcada como revertida sem ter sido revertida",
                       {{"op_id", op.id}, {"e", back.error().display()}, {"restore", restored.error().display()}});
        return restored;
    }
    log::info(kTarget, "operação revertida", {{"op_id", op.id}});
    return {};
}

}  // namespace aw::optimize
