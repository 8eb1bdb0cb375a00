#include "automation/automation_document.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "aw/common/log.hpp"
#include "aw/store/snapshot_store.hpp"
#include "lib/stored_document.hpp"

namespace aw::app::automation {

Config AutomationDocument::load() const { return load_automation_config(*store_); }

Result<Config> AutomationDocument::read() const {
    return read_stored_document(*store_, "automation", "as configurações de automação", Config{}, config_from_json);
}

Result<void> AutomationDocument::update(const std::function<void(Config&)>& change) {
    std::lock_guard lock(mutex_);
    // An absent document starts from the defaults; one that is there but
    // cannot be read is never replaced by them.
    auto doc = read();
    if (!doc) {
        log::warn("ardentwave_lib", "automação não alterada: documento gravado ilegível", {{"e", doc.error().text()}});
        return fail(CoreError::db(doc.error().text() + "; nada foi alterado"));
    }
    change(*doc);
    return save_automation_config(*store_, *doc);
}

Result<void> AutomationDocument::save_user_part(const Config& user) {
    return update([&](Config& doc) {
        doc.daily_diagnostic = user.daily_diagnostic;
        doc.weekly_cleanup = user.weekly_cleanup;
        doc.weekly_startup_check = user.weekly_startup_check;
        doc.auto_boost = user.auto_boost;
        doc.app_profiles = user.app_profiles;
    });
}

Result<void> AutomationDocument::save_bookkeeping(const std::function<void(Bookkeeping&)>& change) {
    return update([&](Config& doc) {
        Bookkeeping b{doc.last_diagnostic, doc.last_cleanup, doc.last_startup_check, doc.known_startup};
        change(b);
        doc.last_diagnostic = b.last_diagnostic;
        doc.last_cleanup = b.last_cleanup;
        doc.last_startup_check = b.last_startup_check;
        doc.known_startup = std::move(b.known_startup);
    });
}

}  // namespace aw::app::automation
