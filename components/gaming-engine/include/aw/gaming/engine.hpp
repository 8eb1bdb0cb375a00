#pragma once
// The game booster's shared state: one slot for the active game session,
// guarded by its own lock, beside the store and the monitor it works with.
// Sessions themselves (start, capture, statistics) join this engine later;
// start-up and exit already rely on the slot, the recovery of a session that
// did not end and the end of the active one.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"

namespace aw::store {
class SnapshotStore;
}
namespace aw::monitor {
class MonitorShared;
}

namespace aw::gaming {

// A running game session, as a copy handed out of the slot.
struct BoostSession {
    std::string id;  // "boost-..."
    std::int64_t started_at = 0;
    friend bool operator==(const BoostSession&, const BoostSession&) = default;
};

class GamingEngine {
public:
    // Cannot fail: the slot starts empty.
    GamingEngine(std::shared_ptr<store::SnapshotStore> store, std::shared_ptr<monitor::MonitorShared> monitor);
    GamingEngine(const GamingEngine&) = delete;
    GamingEngine& operator=(const GamingEngine&) = delete;

    const std::shared_ptr<store::SnapshotStore>& store() const noexcept { return store_; }
    const std::shared_ptr<monitor::MonitorShared>& monitor() const noexcept { return monitor_; }

private:
    friend std::optional<BoostSession> current_session(GamingEngine& engine);
    friend Result<BoostSession> end_session(GamingEngine& engine, std::string_view reason);

    std::shared_ptr<store::SnapshotStore> store_;
    std::shared_ptr<monitor::MonitorShared> monitor_;
    std::mutex session_mutex_;
    std::optional<BoostSession> session_;
};

// Undoes what game sessions that did not end left recorded, newest first, and
// returns one note per restored item in that order; empty when nothing was
// pending. Reports no error: what cannot be restored is left for the next start.
std::vector<std::string> recover_pending_restore(GamingEngine& engine);

// A copy of the active session, or none.
std::optional<BoostSession> current_session(GamingEngine& engine);

// Takes the active session out of the slot and ends it with `reason`;
// NotFound "nenhuma sessão ativa" when none runs.
Result<BoostSession> end_session(GamingEngine& engine, std::string_view reason);

}  // namespace aw::gaming
