/*
 * Helpers over AppState's lists slot, item locks and busy lock. The stored lists are loaded
 * lazily. protection_lists reads the document at most once, while stored_unread is set, and caches
 * it in the slot. reset_damaged_lists writes empty lists while holding the slot's write lock.
 * lists_from_json and lists_json convert between Lists and the document's "protected" and
 * "optimize" keys.
 */
#include "lib/state.hpp"

#include <fmt/format.h>

#include "aw/common/json_read.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::app {

Lists lists_snapshot(const AppState& app) {
    // Returns a copy taken under the read lock, so callers never hold the lock.
    auto guard = app.lists.read();
    return guard->lists;
}

Result<Lists> read_stored_lists(store::SnapshotStore& store) {
    auto lists = store.read_document<Lists>(store::kListsDocument, lists_from_json);
    if (!lists) return fail(std::move(lists.error()));
    // A missing document gives empty lists rather than a failure.
    return std::move(*lists).value_or(Lists{});
}

Result<std::optional<std::filesystem::path>> reset_damaged_lists(AppState& app) {
    // Lists before store: no change to the lists slips in between.
    auto slot = app.lists.write();
    auto written = app.store->write_document(store::kListsDocument, lists_from_json, lists_json(Lists{}), false);
    // When the store write fails, the slot keeps its previous lists and flag.
    if (!written) return written;
    slot->lists = Lists{};
    slot->stored_unread = false;
    return written;
}

Result<Lists> protection_lists(AppState& app) {
    {
        auto guard = app.lists.read();
        // Fast path under the read lock once the stored lists have been loaded.
        if (!guard->stored_unread) return guard->lists;
    }
    auto slot = app.lists.write();
    // Checked again under the write lock: another thread may have loaded the lists between the two
    // locks.
    if (!slot->stored_unread) return slot->lists;
    auto stored = read_stored_lists(*app.store);
    // On failure stored_unread stays set, so the next call reads the store again.
    if (!stored) return fail(std::move(stored.error()));
    slot->lists = std::move(*stored);
    slot->stored_unread = false;
    return slot->lists;
}

std::optional<std::unique_lock<std::mutex>> hold_item(AppState& app, std::string_view category) {
    // Only "startup" and "graphics" have locks; any other category gets nullopt and runs unlocked.
    if (category == "startup") return std::unique_lock(app.item_locks.startup);
    if (category == "graphics") return std::unique_lock(app.item_locks.graphics);
    return std::nullopt;
}

Result<BusyLock::Guard> optimization_guard(AppState& app) {
    // try_acquire does not wait; a second optimisation is refused rather than queued.
    auto guard = app.busy.try_acquire();
    // Read once the lock is tried: the quit marks itself before it waits for
    // the lock, so a change is either refused here or waited for.
    if (app.quitting->load()) return fail(quitting_error());
    // The quit check comes first, so during a quit the caller sees the quit error even when the
    // lock is also taken.
    if (!guard) return fail(CoreError::busy("outra otimização está em andamento"));
    return std::move(*guard);
}

ReadResult<Lists> lists_from_json(const aw::json& doc) {
    // The lambda relies on this order: index 0 fills protected_names, index 1 fills
    // optimize_names.
    static constexpr StructField kFields[] = {{"protected"}, {"optimize"}};
    static constexpr StructShape kShape{"struct Lists", kFields};
    Lists lists;
    auto error = read_struct(doc, kShape, [&](std::size_t i, const aw::json& field) {
        auto names = read_string_list(field);
        // The first field that is not a list of strings ends the read with its error.
        if (!names) return std::optional<std::string>(std::move(names.error()));
        (i == 0 ? lists.protected_names : lists.optimize_names) = process::NameSet(names->begin(), names->end());
        return std::optional<std::string>();
    });
    if (error) return std::unexpected(std::move(*error));
    return lists;
}

aw::ordered_json lists_json(const Lists& lists) {
    aw::ordered_json out = aw::ordered_json::object();
    // Written in the same order as the fields read by lists_from_json.
    out["protected"] = lists.protected_names;
    out["optimize"] = lists.optimize_names;
    return out;
}

}  // namespace aw::app
