// Trace sessions of the simulated machine. A session can start only while the
// program runs elevated (else access denied, as on Windows); a session left
// registered by a program that was killed stays in `trace.json` until it is
// stopped, so the next start meets ERROR_ALREADY_EXISTS. The consumer
// presents the frames of the running modelled games (game_model.hpp) as DXGI
// present events, in real time.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "../src/backends.hpp"
#include "aw/common/util.hpp"
#include "aw/win/etw.hpp"
#include "aw/win/present_capture.hpp"
#include "aw/win/sim/machine.hpp"
#include "game_model.hpp"

namespace aw::win::sim {

namespace {

// Win32 error codes this backend returns as plain WinCode values.
constexpr WinCode kInvalidHandle = 6;
constexpr WinCode kWmiInstanceNotFound = 4201;
// Object value carried in the payload of main swap-chain events; the second timeline reports this
// value plus 0x2000, so a consumer sees two separate swap chains.
constexpr std::uint64_t kSwapChainBase = 0x000001F4A0C31000ULL;

// Presentation state of one running game process, keyed in process_trace by pid and start time, so
// a reused pid with a new start is a new instance; next_main and next_second are the absolute
// millisecond times of the next frame.
struct GameInstance {
    std::size_t model = 0;
    std::optional<std::int64_t> exit_at;
    FrameTimeline main;
    std::optional<FrameTimeline> second;
    double next_main = 0;
    double next_second = 0;
};

// Shared by open_trace, close_trace and a running process_trace; `closed` is atomic because
// close_trace sets it under mutex_ while process_trace reads it without the lock.
struct Consumer {
    std::string name;
    EventRecordCallback callback = nullptr;
    std::atomic<bool> closed{false};
};

// Live sessions exist only in sessions_ (handle to name), while their names are also written to
// trace.json; the file outlives this object, which is how a name left there blocks later starts.
class SimTrace final : public TraceApi {
public:
    explicit SimTrace(std::shared_ptr<Machine> machine) : machine_(std::move(machine)) {}

    // The duplicate check reads trace.json, not sessions_, so a name left over from a killed
    // program fails with already-exists; the result of the file update is not checked, so the
    // handle is issued even if that write failed.
    WinResult<std::uint64_t> start_trace(std::string_view name, const TraceProperties&) override {
        if (!process_elevated(*machine_)) return win_fail(codes::access_denied);
        std::lock_guard lock(mutex_);
        bool exists = false;
        for (const auto& n : registered()) exists = exists || n == name;
        if (exists) return win_fail(kErrorAlreadyExists);
        (void)machine_->update("trace", [&](json& doc) {
            if (!doc.is_object()) doc = json::object();
            if (!doc["sessions"].is_array()) doc["sessions"] = json::array();
            doc["sessions"].push_back(std::string(name));
        });
        // Session and consumer handles come from one counter, so a consumer handle is never also a
        // session handle.
        const std::uint64_t h = next_handle_++;
        sessions_[h] = std::string(name);
        return h;
    }

    // A zero session stops by name alone, which also reaches a name only present in trace.json; a
    // nonzero handle must be one this object issued.
    WinCode stop_trace(std::uint64_t session, std::string_view name, const TraceProperties&) override {
        std::lock_guard lock(mutex_);
        std::string target(name);
        if (session != 0) {
            auto it = sessions_.find(session);
            if (it == sessions_.end()) return kInvalidHandle;
            target = it->second;
        }
        bool found = false;
        (void)machine_->update("trace", [&](json& doc) {
            if (!doc.is_object() || !doc["sessions"].is_array()) return;
            json kept = json::array();
            for (const auto& n : doc["sessions"]) {
                if (n.is_string() && n.get<std::string>() == target)
                    found = true;
                else
                    kept.push_back(n);
            }
            doc["sessions"] = std::move(kept);
        });
        // Every handle with that name is dropped even when the file had no entry; consumers of the
        // session see it at their next session_live check and process_trace returns.
        std::erase_if(sessions_, [&](const auto& e) { return e.second == target; });
        // Success depends only on whether the name was found in trace.json.
        return found ? 0 : kWmiInstanceNotFound;
    }

    // Only the session handle is checked; the provider arguments are accepted as given.
    WinCode enable_provider(std::uint64_t session, const Guid&, std::uint8_t, std::uint64_t, std::uint64_t) override {
        std::lock_guard lock(mutex_);
        return sessions_.contains(session) ? 0 : kInvalidHandle;
    }

    // Only a session started through this object can be opened; a name present only in trace.json
    // yields kInvalidTraceHandle.
    std::uint64_t open_trace(std::string_view name, EventRecordCallback callback) override {
        std::lock_guard lock(mutex_);
        bool live = false;
        for (const auto& [h, n] : sessions_) live = live || n == name;
        if (!live) return kInvalidTraceHandle;
        const std::uint64_t h = next_handle_++;
        auto c = std::make_shared<Consumer>();
        c->name = std::string(name);
        c->callback = callback;
        consumers_[h] = c;
        return h;
    }

    // Blocks until close_trace marks the consumer closed or its session is stopped, presenting
    // frames every 100 ms.
    WinCode process_trace(std::uint64_t consumer) override {
        std::shared_ptr<Consumer> c;
        {
            std::lock_guard lock(mutex_);
            auto it = consumers_.find(consumer);
            if (it == consumers_.end()) return kInvalidHandle;
            // The pointer is copied out and the lock released, so close_trace and stop_trace can
            // run during the loop; the copy keeps the Consumer alive after close_trace erases it.
            c = it->second;
        }
        std::map<std::pair<std::uint32_t, std::int64_t>, GameInstance> games;
        // Models are read once per call; the processes and power documents are reread on every
        // pass.
        const auto models = load_game_models(*machine_);
        while (!c->closed.load() && session_live(c->name)) {
            present(*c, models, games, aw::now_ms());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }

    WinCode close_trace(std::uint64_t consumer) override {
        std::lock_guard lock(mutex_);
        auto it = consumers_.find(consumer);
        if (it == consumers_.end()) return kInvalidHandle;
        it->second->closed.store(true);
        consumers_.erase(it);
        return 0;
    }

private:
    // Session names recorded in trace.json; entries that are not strings are skipped.
    std::vector<std::string> registered() const {
        std::vector<std::string> out;
        const json doc = machine_->load("trace");
        if (auto it = doc.find("sessions"); it != doc.end() && it->is_array())
            for (const auto& n : *it)
                if (n.is_string()) out.push_back(n.get<std::string>());
        return out;
    }

    bool session_live(const std::string& name) {
        std::lock_guard lock(mutex_);
        for (const auto& [h, n] : sessions_)
            if (n == name) return true;
        return false;
    }

    // Delivers every frame of the running games up to `now`.
    void present(const Consumer& c, const std::vector<GameModel>& models,
                 std::map<std::pair<std::uint32_t, std::int64_t>, GameInstance>& games, std::int64_t now) {
        const json doc = machine_->load("processes");
        auto list = doc.find("processes");
        if (list == doc.end() || !list->is_array()) return;
        const bool performance = high_performance_power(machine_->load("power"));
        for (const auto& e : *list) {
            if (!e.contains("game") || !e["game"].is_number_unsigned()) continue;
            const auto model = e["game"].get<std::size_t>();
            if (model >= models.size()) continue;
            const auto pid = e.value("pid", std::uint32_t{0});
            const auto start = e.value("start_ms", std::int64_t{0});
            std::optional<std::int64_t> exit_at;
            if (e.contains("exit_at_ms") && e["exit_at_ms"].is_number_integer()) exit_at = e["exit_at_ms"].get<std::int64_t>();
            // A process that has already exited is skipped when first seen; one already tracked
            // still gets its remaining frames up to its exit time.
            if (exit_at && *exit_at <= now && !games.contains({pid, start})) continue;
            const GameModel& m = models[model];
            // The timeline is only built when the key is new, which `fresh` reports.
            auto [it, fresh] = games.try_emplace(
                {pid, start}, GameInstance{model, exit_at,
                                           FrameTimeline(m.fps, m.jitter_ms, m.stutter_every, m.stutter_ms,
                                                         m.stutter_recover, m.seed),
                                           std::nullopt, 0, 0});
            GameInstance& g = it->second;
            g.exit_at = exit_at;
            // The rate is set again on every pass, so a change of power plan reaches games already
            // running.
            g.main.set_fps(performance && m.performance_fps > 0 ? m.performance_fps : m.fps);
            if (fresh) {
                // A new instance starts at its start time but at most 100 ms in the past, so a
                // game found mid-run does not flood the consumer: start 1000, now 5000 gives t0
                // 4900; start 4950 gives 4950.
                const double t0 = static_cast<double>(std::max(start, now - 100));
                g.next_main = t0;
                if (m.second_fps > 0) {
                    // The second timeline has no jitter or stutter, and its seed differs from the
                    // main one by one.
                    g.second.emplace(m.second_fps, 0.0, 0, 0.0, 1, m.seed + 1);
                    g.next_second = t0;
                }
            }
            // Frames stop at the exit time when the process has one.
            const double until = static_cast<double>(g.exit_at ? std::min(now, *g.exit_at) : now);
            // Emits every frame due up to `until`; next() gives the interval in milliseconds to
            // the following frame.
            while (g.next_main <= until) {
                emit(c, pid, kSwapChainBase, g.next_main);
                g.next_main += g.main.next();
            }
            while (g.second && g.next_second <= until) {
                emit(c, pid, kSwapChainBase + 0x2000, g.next_second);
                g.next_second += g.second->next();
            }
        }
    }

    // The payload is the object value as eight little-endian bytes in a local array, so the
    // callback must not keep the pointer; milliseconds times 10000 gives 100-nanosecond units, so
    // 1.5 ms becomes 15000.
    static void emit(const Consumer& c, std::uint32_t pid, std::uint64_t object, double at_ms) {
        std::uint8_t data[8];
        for (int i = 0; i < 8; ++i) data[i] = static_cast<std::uint8_t>(object >> (8 * i));
        EventRecordView v;
        v.provider = kDxgiProvider;
        v.event_id = 42;
        v.timestamp = static_cast<std::int64_t>(at_ms * 10000.0);
        v.pid = pid;
        v.user_data = data;
        v.user_data_length = sizeof data;
        if (c.callback != nullptr) c.callback(v);
    }

    std::shared_ptr<Machine> machine_;
    std::mutex mutex_;
    std::uint64_t next_handle_ = 0x5E5500;
    std::map<std::uint64_t, std::string> sessions_;
    std::map<std::uint64_t, std::shared_ptr<Consumer>> consumers_;
};

}  // namespace

}  // namespace aw::win::sim

namespace aw::win::detail {

std::shared_ptr<TraceApi> make_sim_trace(MachinePtr m) { return std::make_shared<sim::SimTrace>(std::move(m)); }

}  // namespace aw::win::detail
