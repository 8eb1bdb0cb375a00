#pragma once
// The program's own stored documents (lists, automation, display settings).

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "aw/common/error.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::app {

// The document under `key`: `absent` when there is no row; Db "{what} gravadas
// não puderam ser lidas ({why})" when it is there but cannot be read (the
// database fails, the text is not JSON, or `parse` answers none), so that it
// is neither taken for the default nor replaced by it.
template <class T, class Parse>
Result<T> read_stored_document(store::SnapshotStore& store, std::string_view key, std::string_view what, T absent,
                               Parse&& parse) {
    auto doc = store.read_setting_json(key);
    std::string why;
    if (!doc) {
        why = doc.error().text();
    } else if (!*doc) {
        return absent;
    } else if (auto value = std::forward<Parse>(parse)(**doc)) {
        return std::move(*value);
    } else {
        why = "o documento não tem a forma esperada";
    }
    return fail(CoreError::db(fmt::format("{} gravadas não puderam ser lidas ({})", what, why)));
}

}  // namespace aw::app
