#include "lib/state.hpp"

#include <fmt/format.h>

#include "aw/store/snapshot_store.hpp"

namespace aw::app {

Lists lists_snapshot(const AppState& app) {
    auto guard = app.lists.read();
    return guard->lists;
}

Result<Lists> read_stored_lists(store::SnapshotStore& store) {
    auto doc = store.read_setting_json("lists");
    if (!doc) return fail(CoreError::db(fmt::format("as listas de processos gravadas não puderam ser lidas ({})",
                                                    doc.error().text())));
    if (!*doc) return Lists{};
    auto lists = lists_from_json(**doc);
    if (!lists)
        return fail(CoreError::db(
            "as listas de processos gravadas não puderam ser lidas (o documento não tem a forma esperada)"));
    return std::move(*lists);
}

Result<Lists> protection_lists(AppState& app) {
    {
        auto guard = app.lists.read();
        if (!guard->stored_unread) return guard->lists;
    }
    auto slot = app.lists.write();
    if (!slot->stored_unread) return slot->lists;
    auto stored = read_stored_lists(*app.store);
    if (!stored) return fail(std::move(stored.error()));
    slot->lists = std::move(*stored);
    slot->stored_unread = false;
    return slot->lists;
}

Result<BusyLock::Guard> optimization_guard(AppState& app) {
    auto guard = app.busy.try_acquire();
    if (!guard) return fail(CoreError::busy("outra otimização está em andamento"));
    return std::move(*guard);
}

namespace {

std::optional<process::NameSet> name_set(const aw::json& v) {
    if (!v.is_array()) return std::nullopt;
    process::NameSet out;
    for (const auto& e : v) {
        if (!e.is_string()) return std::nullopt;
        out.insert(e.get<std::string>());
    }
    return out;
}

}  // namespace

std::optional<Lists> lists_from_json(const aw::json& doc) {
    Lists lists;
    if (doc.is_object()) {
        // A repeated key never reaches here: the strict reader refuses the document.
        const auto p = doc.find("protected");
        const auto o = doc.find("optimize");
        if (p == doc.end() || o == doc.end()) return std::nullopt;
        auto ps = name_set(*p);
        auto os = name_set(*o);
        if (!ps || !os) return std::nullopt;
        lists.protected_names = std::move(*ps);
        lists.optimize_names = std::move(*os);
        return lists;
    }
    if (doc.is_array()) {
        if (doc.size() != 2) return std::nullopt;
        auto ps = name_set(doc[0]);
        auto os = name_set(doc[1]);
        if (!ps || !os) return std::nullopt;
        lists.protected_names = std::move(*ps);
        lists.optimize_names = std::move(*os);
        return lists;
    }
    return std::nullopt;
}

aw::ordered_json lists_json(const Lists& lists) {
    aw::ordered_json out = aw::ordered_json::object();
    out["protected"] = lists.protected_names;
    out["optimize"] = lists.optimize_names;
    return out;
}

}  // namespace aw::app
