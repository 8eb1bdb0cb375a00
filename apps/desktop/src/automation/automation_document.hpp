#pragma once
// The one serialised update of the automation settings document. The
// settings page and the automation thread both rewrite the whole document;
// each now changes only its own part over the latest stored document, under
// the store's one writer of it (update_document), so a user's save made
// during a tick is never undone by the tick's bookkeeping and a tick's
// bookkeeping is never undone by a save.
// A document that cannot be read (damaged, or the database failed) is never
// written over by either: only its way back, reset_damaged, replaces it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aw/common/error.hpp"
#include "automation/automation_config.hpp"

namespace aw::store {
class SnapshotStore;
}

namespace aw::app::automation {

// The automation thread's own fields.
struct Bookkeeping {
    std::int64_t last_diagnostic = 0;
    std::int64_t last_cleanup = 0;
    std::int64_t last_startup_check = 0;
    std::vector<std::string> known_startup;
};

class AutomationDocument {
public:
    explicit AutomationDocument(std::shared_ptr<store::SnapshotStore> store) : store_(std::move(store)) {}

    // load_automation_config: never fails.
    Config load() const;
    // The stored document: the defaults when there is none; Db when the
    // database cannot be read or the document is not a Config.
    Result<Config> read() const;

    // Stores the switches and rules of `user` over the stored bookkeeping.
    // A document that cannot be read is refused (Db, its read error), never
    // replaced: the page showed the defaults in its place.
    Result<void> save_user_part(const Config& user);

    // Lets `change` edit the switches and rules of the stored document, as
    // they are now, and stores the result; the bookkeeping stays as stored.
    // Answers the stored document. A `change` that fails stores nothing; a
    // document that cannot be read is refused as by save_user_part.
    Result<Config> change_user_part(const std::function<Result<void>(Config&)>& change);

    // Lets `change` edit the bookkeeping of the stored document and stores
    // it, keeping the stored switches and rules; never over a document that
    // cannot be read.
    Result<void> save_bookkeeping(const std::function<void(Bookkeeping&)>& change);

    // The way back from a document that cannot be read: its text kept in the
    // store's damaged-documents folder (the file answered), then the defaults
    // stored. A document that reads is left as it is (Invalid).
    Result<std::optional<std::filesystem::path>> reset_damaged();

private:
    // Read, change, write, as the store's one writer of the document; a
    // document that cannot be read (or a database that fails) ends it,
    // writing nothing.
    Result<Config> update(const std::function<Result<void>(Config&)>& change);

    std::shared_ptr<store::SnapshotStore> store_;
};

}  // namespace aw::app::automation
