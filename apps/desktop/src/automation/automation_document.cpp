#include "automation/automation_document.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "aw/common/log.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::app::automation {

Config AutomationDocument::load() const { return load_automation_config(*store_); }

Result<Config> AutomationDocument::read() const {
    auto stored = store_->read_document<Config>(store::kAutomationDocument, config_from_json);
    if (!stored) return fail(std::move(stored.error()));
    return std::move(*stored).value_or(Config{});
}

Result<void> AutomationDocument::update(const std::function<void(Config&)>& change, bool replaces_damaged) {
    std::lock_guard lock(mutex_);
    // An absent document starts from the defaults; one that is there but
    // cannot be read is never replaced by them unread.
    auto doc = read();
    if (doc) {
        change(*doc);
        return save_automation_config(*store_, *doc);
    }
    if (!replaces_damaged) {
        log::warn("ardentwave_lib", "automação não alterada: documento gravado ilegível", {{"e", doc.error().text()}});
        return fail(CoreError::db(doc.error().text() + "; nada foi alterado"));
    }
    // The user's part over the defaults, once the damaged text is kept; a
    // database that still cannot be read writes nothing.
    Config fresh;
    change(fresh);
    auto written = store_->write_document(store::kAutomationDocument, config_from_json, config_json(fresh), false);
    if (written) return {};
    if (written.error().kind() != ErrorKind::Invalid) return fail(std::move(written.error()));
    // It reads again: the change goes over it as usual.
    auto again = read();
    if (!again) return fail(std::move(again.error()));
    change(*again);
    return save_automation_config(*store_, *again);
}

Result<std::optional<std::filesystem::path>> AutomationDocument::reset_damaged() {
    std::lock_guard lock(mutex_);
    return store_->write_document(store::kAutomationDocument, config_from_json, config_json(Config{}), false);
}

Result<void> AutomationDocument::save_user_part(const Config& user) {
    return update(
        [&](Config& doc) {
        doc.daily_diagnostic = user.daily_diagnostic;
        doc.weekly_cleanup = user.weekly_cleanup;
        doc.weekly_startup_check = user.weekly_startup_check;
        doc.auto_boost = user.auto_boost;
        doc.app_profiles = user.app_profiles;
        },
        true);
}

Result<void> AutomationDocument::save_bookkeeping(const std::function<void(Bookkeeping&)>& change) {
    return update([&](Config& doc) {
        Bookkeeping b{doc.last_diagnostic, doc.last_cleanup, doc.last_startup_check, doc.known_startup};
        change(b);
        doc.last_diagnostic = b.last_diagnostic;
        doc.last_cleanup = b.last_cleanup;
        doc.last_startup_check = b.last_startup_check;
        doc.known_startup = std::move(b.known_startup);
    }, false);
}

}  // namespace aw::app::automation
