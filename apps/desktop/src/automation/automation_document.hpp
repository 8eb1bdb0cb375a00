#pragma once
// The one serialised update of the automation settings document. The
// settings page and the automation thread both rewrite the whole document;
// each now changes only its own part over the latest stored document, under
// one lock, so a user's save made during a tick is never undone by the
// tick's bookkeeping and a tick's bookkeeping is never undone by a save.
// A document that could not be read because the database failed is never
// replaced by defaults.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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

    // Stores the switches and rules of `user` over the stored bookkeeping. It
    // carries the whole of the user's part: a document that cannot be read
    // is replaced (with the bookkeeping's defaults) once its text is kept.
    Result<void> save_user_part(const Config& user);

    // Lets `change` edit the bookkeeping of the stored document and stores
    // it, keeping the stored switches and rules; never over a document that
    // cannot be read.
    Result<void> save_bookkeeping(const std::function<void(Bookkeeping&)>& change);

    // The way back from a document that cannot be read: its text kept in the
    // store's damaged-documents folder (the file answered), then the defaults
    // stored. A document that reads is left as it is (Invalid).
    Result<std::optional<std::filesystem::path>> reset_damaged();

private:
    // Read (a database failure ends here, writing nothing), change, write.
    // `replaces_damaged`: a document that cannot be read is kept and replaced
    // by the change made over the defaults, rather than refused.
    Result<void> update(const std::function<void(Config&)>& change, bool replaces_damaged);

    std::shared_ptr<store::SnapshotStore> store_;
    std::mutex mutex_;
};

}  // namespace aw::app::automation
