/*
 * Gives the settings page and the automation thread each their own part of the one automation
 * document. Every write goes through update, which runs its change inside the store's
 * update_document. The user-part methods copy only the switches and rules into the stored
 * document, and save_bookkeeping copies only the four bookkeeping fields. Each caller therefore
 * edits its part of whatever is stored at that moment.
 */
#include "automation/automation_document.hpp"

#include <optional>
#include <string>

#include "aw/store/snapshot_store.hpp"

namespace aw::app::automation {

namespace {

// The switches and rules of `user` into `doc`; its bookkeeping stays.
void take_user_part(Config& doc, const Config& user) {
    doc.daily_diagnostic = user.daily_diagnostic;
    doc.weekly_cleanup = user.weekly_cleanup;
    doc.weekly_startup_check = user.weekly_startup_check;
    doc.auto_boost = user.auto_boost;
    doc.app_profiles = user.app_profiles;
}

}  // namespace

Config AutomationDocument::load() const { return load_automation_config(*store_); }

// The store answers an error or an optional document, and an absent document becomes the defaults.
Result<Config> AutomationDocument::read() const {
    auto stored = store_->read_document<Config>(store::kAutomationDocument, config_from_json);
    if (!stored) return fail(std::move(stored.error()));
    return std::move(*stored).value_or(Config{});
}

Result<Config> AutomationDocument::update(const std::function<Result<void>(Config&)>& change) {
    // An absent document starts from the defaults; one that is there but
    // cannot be read is never replaced by them unread. Only a document that
    // was read reaches `change`: an error before it is that refusal.
    bool was_read = false;
    auto next = store_->update_document(store::kAutomationDocument, config_from_json, config_json, Config{},
                                        [&](Config& doc) {
                                            // Set only once the store has read a document and
                                            // reached the change, which tells a read failure apart
                                            // from an error the change returned.
                                            was_read = true;
                                            return change(doc);
                                        });
    // A failure before the change becomes the store's nothing-changed error; an error from the
    // change itself is returned as it came.
    if (!next && !was_read) return fail(store::SnapshotStore::nothing_changed(next.error()));
    return next;
}

Result<std::optional<std::filesystem::path>> AutomationDocument::reset_damaged() {
    return store_->write_document(store::kAutomationDocument, config_from_json, config_json(Config{}), false);
}

Result<void> AutomationDocument::save_user_part(const Config& user) {
    auto saved = update([&](Config& doc) -> Result<void> {
        take_user_part(doc, user);
        return {};
    });
    if (!saved) return fail(std::move(saved.error()));
    return {};
}

Result<Config> AutomationDocument::change_user_part(const std::function<Result<void>(Config&)>& change) {
    return update([&](Config& doc) -> Result<void> {
        // The change edits a copy, so any bookkeeping it alters is discarded and only its switches
        // and rules are kept.
        Config user = doc;
        if (auto changed = change(user); !changed) return changed;
        take_user_part(doc, user);
        return {};
    });
}

Result<void> AutomationDocument::save_bookkeeping(const std::function<void(Bookkeeping&)>& change) {
    auto saved = update([&](Config& doc) -> Result<void> {
        Bookkeeping b{doc.last_diagnostic, doc.last_cleanup, doc.last_startup_check, doc.known_startup};
        change(b);
        doc.last_diagnostic = b.last_diagnostic;
        doc.last_cleanup = b.last_cleanup;
        doc.last_startup_check = b.last_startup_check;
        doc.known_startup = std::move(b.known_startup);
        return {};
    });
    if (!saved) return fail(std::move(saved.error()));
    return {};
}

}  // namespace aw::app::automation
