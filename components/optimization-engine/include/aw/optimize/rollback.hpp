#pragma once
// Undoing one journalled change from the history. Three categories can be
// undone, each from the state-before form its writers store:
//   "power"    {"guid": scheme} or {"overlay": power mode}   (guid wins)
//   "startup"  an approval backup {"id", "value"} or [id, value]
//   "graphics" {"exe": absolute path of an .exe, "value": preference or null}
// Everything else is journalled not reversible and is refused.

#include <memory>
#include <string_view>

#include "aw/common/error.hpp"
#include "aw/startup/startup.hpp"

namespace aw::win {
struct Platform;
class PowerApi;
class Registry;
}  // namespace aw::win

namespace aw::store {
class SnapshotStore;
}

namespace aw::optimize {

struct RollbackContext {
    std::shared_ptr<store::SnapshotStore> store;
    std::shared_ptr<win::PowerApi> power;
    std::shared_ptr<win::Registry> registry;  // the GPU preferences
    startup::StartupContext startup;
};

RollbackContext rollback_context(std::shared_ptr<store::SnapshotStore> store, const win::Platform& platform);

// A drive ("C:\") or network ("\\server\share\") prefix followed by a
// separator, or a verbatim prefix ("\\?\").
bool is_absolute_windows_path(std::string_view path);

// The body of `op_rollback`; the caller holds the busy guard for the whole
// call. Only the newest change of an item is undone (a startup entry, the
// power scheme, the power mode, or one setting of an executable's graphics
// preference), and only while the item holds what that change left; else the
// undo is refused (Win, naming the later change when the history has it) and
// the row stays as it is. The row is marked rolled_back with "Revertido pelo
// usuário" before the restore, so an undo the journal cannot record is not
// made; when the restore then fails the row is put back as it was. A graphics
// undo writes the earlier text back whole while the value is as the change
// left it, and otherwise only the settings the change altered.
Result<void> rollback_operation(const RollbackContext& ctx, std::string_view id);

}  // namespace aw::optimize
