#include "aw/gaming/engine.hpp"

#include <utility>

#include "aw/monitor/monitor.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::gaming {

GamingEngine::GamingEngine(std::shared_ptr<store::SnapshotStore> store, std::shared_ptr<monitor::MonitorShared> monitor)
    : store_(std::move(store)), monitor_(std::move(monitor)) {}

std::vector<std::string> recover_pending_restore(GamingEngine&) {
    // No session has ever been started by this build, so nothing can be pending.
    return {};
}

std::optional<BoostSession> current_session(GamingEngine& engine) {
    std::lock_guard lock(engine.session_mutex_);
    return engine.session_;
}

Result<BoostSession> end_session(GamingEngine& engine, std::string_view) {
    std::optional<BoostSession> session;
    {
        std::lock_guard lock(engine.session_mutex_);
        session.swap(engine.session_);
    }
    if (!session) return fail(CoreError::not_found("nenhuma sessão ativa"));
    // The session's sampler and the monitor's slow pace end with it.
    if (engine.monitor()) engine.monitor()->slow.store(false);
    return std::move(*session);
}

}  // namespace aw::gaming
