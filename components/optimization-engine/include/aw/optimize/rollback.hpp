#pragma once
// Undoing one journalled change from the history. Three categories can be
// undone, each from the state-before form its writers store:
//   "power"    {"guid": scheme} or {"overlay": power mode}   (guid wins)
//   "startup"  an approval backup {"id", "value"} or [id, value]
//   "graphics" {"exe": absolute path of an .exe, "value": preference or null}
// Everything else is journalled not reversible and is refused.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/startup/startup.hpp"
#include "aw/store/unrecorded.hpp"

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
    // Told "marked" (the row says the undo is under way) and "restored" (the
    // item was put back, or its restore failed) before the row is finished.
    // The test configuration holds an undo there; the program sets none.
    std::function<void(std::string_view step)> step_probe;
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
// the row stays as it is. The row says the undo is under way (begin_undo)
// before the restore, so an undo the journal cannot record is not made; then
// it is marked rolled_back with "Revertido pelo usuário", or put back as it was
// when the restore failed; an undo made whose row cannot say so answers
// that in its Unrecorded (the next start ends the row). A graphics undo writes the earlier text back whole
// while the value is as the change left it, and otherwise only the settings
// the change altered.
Result<store::Unrecorded> rollback_operation(const RollbackContext& ctx, std::string_view id);

// At start, before anything runs: every row whose undo a run before this one
// began and never ended. Its item back as it was before the change: the row
// is marked rolled_back ("Revertido pelo usuário"); else (the change still
// stands, or the item cannot be read) the row gets back the status it had,
// and the undo can be made again. A row that cannot be written stays under
// way, and the undo asked again ends it the same way first. Answers one note
// for the user per row: made, not made, or waiting.
std::vector<std::string> finish_interrupted_undos(const RollbackContext& ctx);

}  // namespace aw::optimize
