#pragma once
// The one application state: built by the setup, shared by reference counting
// with every command, the automation thread and the exit routine, and alive
// until the process ends.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/automation_thread.hpp"
#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/common/stop_flag.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/optimize/plan.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/win/platform.hpp"
#include "lib/locks.hpp"

namespace aw::store {
class SnapshotStore;
}
namespace aw::gaming {
class GamingEngine;
}

namespace aw::app {

namespace automation {
class AutomationDocument;
class AutomationRunner;
}

namespace fs = std::filesystem;

using process::Lists;

// The user's process lists in memory, and whether the stored document could
// not be read at start-up (a database failure, not an absent row): then no
// writer may replace the stored lists before it has read them.
struct ListsSlot {
    Lists lists;
    bool stored_unread = false;
};

// The optimisation planner's last plan, with the time it was made (which the
// test hooks age). Its contents are the planner's; the shell only keeps, ages
// and hands it over, as it was made.
struct LastPlan {
    std::string id;
    std::int64_t created_at = 0;
    optimize::OptimizationPlan plan;
};

struct AppState {
    fs::path data_dir;
    fs::path logs_dir;
    fs::path own_logs_dir;  // the same folder, for the cleanup of the program's own logs
    fs::path reports_dir;   // not created at start-up
    std::vector<std::string> recovery_notes;

    std::shared_ptr<monitor::MonitorShared> monitor;
    // Stopped at the quit (the process ends without waiting for its tick);
    // joined when the state goes.
    monitor::MonitorThread monitor_thread;
    std::shared_ptr<store::SnapshotStore> store;
    std::shared_ptr<gaming::GamingEngine> gaming;

    // The lists are replaced whole after the store accepted them, so a reader
    // never sees a half-made change and the broken mark needs no handling.
    MarkedSharedMutex<ListsSlot> lists;
    MarkedMutex<std::optional<LastPlan>> last_plan;
    BusyLock busy;
    // See hold_item.
    struct ItemLocks {
        std::mutex startup;
        std::mutex graphics;
    } item_locks;
    std::atomic<bool> cancel{false};
    // The program's one quit flag (the shell's, from AppShell::manage on):
    // set at the exit's request, it refuses every change from then on and
    // stops a cleanup, a plan, a work profile's or a boost start's closing of
    // applications between their steps. Never null.
    std::shared_ptr<StopFlag> quitting = std::make_shared<StopFlag>(false);

    // The machine the commands act on.
    win::Platform platform;
    // The one serialised update of the automation document, shared by the
    // settings page and the automation thread.
    std::shared_ptr<automation::AutomationDocument> automation;
    // The automation thread's tick, set before the thread starts; the test
    // configuration runs ticks through it too.
    std::shared_ptr<automation::AutomationRunner> automation_runner;
    // Stopped and joined at exit (a tick still running after the quit wait
    // is left to the process end), and when the state goes.
    automation::AutomationThread automation_thread;
    // Told "<category>:<step>" at each step of a change (see the engines'
    // step probes): the test configuration holds a change there to end the
    // process at that point; and told kQuitWaitsStep once the quit waits
    // for the changes under way, when a held change goes on. Set before the
    // state is shared; the program sets none.
    std::function<void(std::string_view point)> pause_point;
};
inline constexpr std::string_view kQuitWaitsStep = "quit:waiting";

// A copy of both lists, taken under the read lock.
Lists lists_snapshot(const AppState& app);

// The stored `lists` document: the empty lists when there is none; Db with a
// clear text when the database cannot be read or the document is not lists.
Result<Lists> read_stored_lists(store::SnapshotStore& store);

// The way back from stored lists that cannot be read: their text kept in the
// store's damaged-documents folder (the file answered), then the empty lists
// stored and used. Lists that read are left as they are (Invalid).
Result<std::optional<std::filesystem::path>> reset_damaged_lists(AppState& app);

// The lists that protection decisions use. While the stored document could
// not be read it is read again; when it still cannot be, Db — never the
// empty lists, which would switch the user's protection off.
Result<Lists> protection_lists(AppState& app);

// A change of an item the history can undo and an undo of one, each one step
// for its kind of item (`category`: "startup", "graphics"): the lock is held
// for the whole change or the whole undo, so that an undo's checks ("no later
// change", "still as left") and its restore see no change of the item in
// between, and the newest standing row always says what the machine holds.
// It is waited for (its holders are single steps). None for another
// category: the power is changed only under the busy lock, which the undo
// holds too.
std::optional<std::unique_lock<std::mutex>> hold_item(AppState& app, std::string_view category);

// The busy lock, tried once: the quit's refusal once the program quits;
// Busy "outra otimização está em andamento" when another holder has it or
// when a holder left it broken.
Result<BusyLock::Guard> optimization_guard(AppState& app);

// The stored `lists` document: an object {"protected": [...], "optimize": [...]}
// (other keys ignored) or an array of exactly these two arrays; anything else
// (a missing key, an element that is not a string) is refused.
ReadResult<Lists> lists_from_json(const aw::json& doc);
aw::ordered_json lists_json(const Lists& lists);

}  // namespace aw::app
