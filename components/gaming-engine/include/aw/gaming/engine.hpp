#pragma once
// The game booster's shared state and its one game session: the engine holds
// a slot for the live session; a session is started (closing apps, the power
// step, the capture, the launch), sampled every 2 s on its own thread
// "aw-boost", and ended in one place, which undoes what it changed, computes
// its statistics and stores it as a run. What a session changes on the
// machine is written to the store's pending restores before it is changed, so
// that the next start can undo it when the program never got to. No store
// write happens under the slot's lock, so the live view never waits on the
// database.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "aw/common/clock.hpp"
#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/common/stop_flag.hpp"
#include "aw/gaming/frame_stats.hpp"
#include "aw/gaming/library.hpp"
#include "aw/gaming/session_stats.hpp"
#include "aw/process/control.hpp"
#include "aw/store/unrecorded.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/present_capture.hpp"

namespace aw::store {
class SnapshotStore;
}
namespace aw::monitor {
class MonitorShared;
}

namespace aw::gaming {

inline constexpr std::string_view kLogTarget = "aw_gaming";

enum class SessionMode : std::uint8_t { Baseline, Boost };
// "baseline", "boost".
std::string_view session_mode_word(SessionMode mode) noexcept;

struct BoostSession {
    std::string id;
    Game game;
    SessionMode mode = SessionMode::Boost;
    std::int64_t started_at = 0;
    std::optional<std::int64_t> ended_at;
    std::optional<std::uint32_t> game_pid;
    bool game_seen = false;
    std::vector<std::string> closed_apps;
    std::vector<std::string> not_closed;
    std::vector<std::string> reduced_apps;
    std::optional<std::string> power_applied;
    std::optional<std::string> power_note;
    bool priority_applied = false;
    SessionStats stats;
    std::optional<double> fps_live;
    std::vector<std::string> bottlenecks;
    std::vector<std::string> restore_notes;
    std::optional<std::string> fps_reason;
};

// The keys in the record's order; `fps_live` null when absent or not finite.
ordered_json boost_session_json(const BoostSession& s);

struct StartOptions {
    std::string game_id;
    std::vector<process::Target> close;
    bool power = false;
    bool priority = false;
    bool launch = false;
    std::vector<std::string> reduce;
    bool measure_only = false;
    friend bool operator==(const StartOptions&, const StartOptions&) = default;
};

// An object (any key order, unknown keys ignored, a repeated key refused) or
// an array of 5 to 7 values in field order; the error in the JSON reader's words.
ReadResult<StartOptions> start_options_from_json(const json& value);

// A process whose priority or throttling a session changed.
struct Changed {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;
    std::string name;
    bool priority = false;
    bool throttle = false;
    // The priority the session set; none in a row written before it was
    // kept, when either level a session sets counts as its own.
    std::optional<process::PriorityLevel> level;
    friend bool operator==(const Changed&, const Changed&) = default;
};
json changed_json(const Changed& c);
// An object with the five keys and an optional "level" ("BelowNormal",
// "AboveNormal"), or an array of five or six elements.
ReadResult<Changed> changed_from_json(const json& value);
// The "procs" payload {"items": [...]}.
json procs_payload(const std::vector<Changed>& items);

// The power state a session saved before its switch.
struct PowerRestore {
    enum class Kind : std::uint8_t { Scheme, Overlay };
    Kind kind = Kind::Scheme;
    std::string guid;                                          // Scheme
    std::string overlay;                                       // Overlay
    std::optional<std::pair<std::string, std::string>> pair;  // Overlay: (ac, dc)
    // The scheme or overlay the session switched to; empty in a row written
    // before it was kept, when the state is set back whatever it is.
    std::string target;
    friend bool operator==(const PowerRestore&, const PowerRestore&) = default;
};

struct SessionPower {
    std::string op_id;
    PowerRestore restore;
    std::int64_t row_id = 0;
    json row_payload;  // as written to the row
};

// A restore row whose changes an end set back but could not delete (another
// program held the database): the next start drops it instead of replaying
// it. Only a row of that id, kind and payload is dropped.
struct SetBackRow {
    std::int64_t id = 0;
    std::string kind;
    json payload;
    friend bool operator==(const SetBackRow&, const SetBackRow&) = default;
};
// {"rows": [{"id", "kind", "payload"}, ...]}.
json set_back_rows_json(const std::vector<SetBackRow>& rows);
// That form; anything else is refused with the reader's text.
ReadResult<std::vector<SetBackRow>> set_back_rows_from_json(const json& doc);

// The live session in the slot.
struct ActiveSession {
    BoostSession record;
    SessionAccumulators accumulators;
    // The processes the sampler changed and the "procs" row that lists them:
    // written by the sampler alone, outside the slot's lock (they hold no
    // figure of the live view), and read by the end once the sampler stopped.
    std::optional<std::int64_t> procs_row;
    std::vector<Changed> procs_row_items;  // what the procs row lists
    std::optional<win::EtwCapture> capture;
    std::optional<double> last_fps;
    std::unordered_map<SwapChainKey, std::int64_t, SwapChainKeyHash> last_present;
    std::unordered_map<SwapChainKey, FrameSeries, SwapChainKeyHash> frame_times;
    // The chain with the most frame times (ties: the lower key), kept as they arrive.
    std::optional<SwapChainKey> main_chain;
    std::vector<Changed> changed;
    std::vector<std::string> learned_exes;
    std::optional<SessionPower> power_restore;
    struct InstanceHash {
        std::size_t operator()(const std::pair<std::uint32_t, std::uint64_t>& k) const noexcept {
            return std::hash<std::uint64_t>{}(k.second * 0x9E3779B97F4A7C15ULL ^ k.first);
        }
    };
    std::unordered_set<std::pair<std::uint32_t, std::uint64_t>, InstanceHash> touched;
    std::unordered_map<std::string, std::uint64_t> adapter_ticks;
    // The sampler "aw-boost"; last, so that it stops before the rest goes.
    std::jthread sampler;
};

// What the slot holds. A session is in one place at a time: being started
// (the slot is taken, nothing to show yet), live, or ending (its record is
// shown as it stood until its run is stored, and no second end begins).
struct SlotState {
    bool starting = false;
    std::unique_ptr<ActiveSession> live;
    std::optional<BoostSession> ending;
    // Why the last ended session's run could not be stored; cleared when
    // the next session starts.
    std::optional<CoreError> unstored_end;
    // The sampler of a session its own sampler ended: it cannot join itself,
    // so the next start (or the engine's end) does.
    std::jthread finished_sampler;

    bool taken() const noexcept { return starting || live || ending; }
};

// The slot, reachable only through a guard that holds its lock. Whoever
// waits for a start or an end to be over sleeps on the slot: each guard
// wakes it as it lets go.
class SessionSlot {
public:
    class Guard {
    public:
        explicit Guard(SessionSlot& slot) : slot_(&slot), lock_(slot.mutex_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            lock_.unlock();
            slot_->changed_.notify_all();
        }
        SlotState& operator*() noexcept { return slot_->state_; }
        SlotState* operator->() noexcept { return &slot_->state_; }
        // Lets go of the lock until `done` holds for the slot or `until`
        // passes; true when it holds.
        template <class Pred>
        bool wait_until(std::chrono::steady_clock::time_point until, Pred done) {
            return slot_->changed_.wait_until(lock_, until, [&] { return done(slot_->state_); });
        }

    private:
        SessionSlot* slot_;
        std::unique_lock<std::mutex> lock_;
    };
    Guard lock() { return Guard(*this); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    SlotState state_;
};

// What tests and the program may change about how sessions run.
struct EngineOptions {
    std::uint32_t tick_ms = 2000;
    // Turns a game id into a game (default: the library's find_game).
    std::function<Result<Game>(std::string_view id)> find_game;
    // Learns the executables seen for the game (default: the profiles' learn_known_exes).
    std::function<void(std::string_view game_id, const std::vector<std::string>& exes)> learn_exes;
    // Starts the sampler's thread, which the session then owns; throws
    // std::system_error when it cannot (default: a std::jthread). Tests that
    // tick by hand answer an empty thread.
    std::function<std::jthread(std::function<void(std::stop_token)>)> start_thread;
    // Called after each pending-restore row is written (tests stop the process there).
    std::function<void()> after_pending_write;
    // The session's time stamps and rates (default: the system's clocks).
    std::shared_ptr<Clock> clock;
    // The program's quit flag (none: the engine never quits). Once it is
    // set every start is refused with the quit's text, a start under way
    // closes no further application and starts nothing, and an end's
    // failure says what happened (see end_session).
    std::shared_ptr<const StopFlag> quitting;
    // Told the rows an end set back but could not delete; the program keeps
    // them where the database's lock does not reach (see SetBackRow).
    std::function<void(const std::vector<SetBackRow>& rows)> keep_set_back_rows;
};

class GamingEngine : public std::enable_shared_from_this<GamingEngine> {
public:
    GamingEngine(std::shared_ptr<store::SnapshotStore> store, std::shared_ptr<monitor::MonitorShared> monitor,
                 win::Platform platform = {}, EngineOptions options = {});
    GamingEngine(const GamingEngine&) = delete;
    GamingEngine& operator=(const GamingEngine&) = delete;
    // Stops and joins the sampler of a session still in the slot.
    ~GamingEngine();

    const std::shared_ptr<store::SnapshotStore>& store() const noexcept { return store_; }
    const std::shared_ptr<monitor::MonitorShared>& monitor() const noexcept { return monitor_; }
    const win::Platform& platform() const noexcept { return platform_; }
    const EngineOptions& options() const noexcept { return options_; }

    SessionSlot& slot() noexcept { return slot_; }
    Clock& clock() const noexcept { return *options_.clock; }

    // Writes a pending-restore row (and reports it to the test hook).
    Result<std::int64_t> add_pending_restore(std::string_view kind, const json& payload);

private:
    std::shared_ptr<store::SnapshotStore> store_;
    std::shared_ptr<monitor::MonitorShared> monitor_;
    win::Platform platform_;
    EngineOptions options_;
    SessionSlot slot_;
};

// Starts a session. The slot is taken for the whole start: a second start
// meanwhile, or while a session runs or ends, is refused as busy; every start
// once the program quits with the quit's text. A start under way when the
// quit begins closes no application after it and ends there, having changed
// nothing else: its error says which applications it closed and that the
// session did not start.
Result<BoostSession> start_session(GamingEngine& engine, const StartOptions& options, const process::Lists& lists);

// Whether the program quits (the options' flag is set).
bool quitting(const GamingEngine& engine) noexcept;

// The quit's end of the session, once starts are refused: waits until
// `until` for a start or an end under way (the user's stop, the game closed)
// to be over, then ends the live session, if any, with `why`. False when a
// start or an end was still under way at `until`.
bool end_session_when_settled(GamingEngine& engine, std::string_view why, std::chrono::steady_clock::time_point until);

// A copy of the live record with current statistics (an ending session's as
// it stood when its end began, until its run is stored), or none.
std::optional<BoostSession> current_session(GamingEngine& engine);

// Why the last session's run could not be stored, until the next start.
std::optional<CoreError> unstored_end(GamingEngine& engine);

// The statistics of a session as they stand.
SessionStats summarize_session(const ActiveSession& session, std::span<const win::GpuAdapter> adapters);

// Takes the session out of the slot and ends it with `why`; NotFound
// "nenhuma sessão ativa" when none runs (or another end has it), Win with the
// unrecorded text when its run cannot be stored (the summary is then logged
// in full); once the program
// quits that failure is a Win error whose text says
// what happened instead: the session ended, whether the machine is as before
// it, and that its run is in the log. The slot shows
// the ending session until its run is stored or could not be. The restore
// bookkeeping and the learning of executables are logged and skipped when
// they fail; they share one wait for another program's lock, and the run's
// write has its own. Given `unrecorded` (the user's stop), a run that cannot
// be stored before the quit is no failure: the ended record is answered and
// `unrecorded` says what the history lacks.
Result<BoostSession> end_session(GamingEngine& engine, std::string_view why, store::Unrecorded* unrecorded = nullptr);

// Undoes what sessions that did not end left pending, newest row first, as
// far as the machine still holds what they set. Each item is looked at: still
// as the session set it, it is set back and the notes call the end
// unexpected; already as before the session, nothing is set back, no note is
// made and the power step is marked restored; changed to a third value, the
// user's choice stays and the notes say so. `set_back` (the rows an end set
// back but could not delete) only spares a note where the machine cannot be
// looked at (a process's throttling).
std::vector<std::string> recover_pending_restore(GamingEngine& engine, std::span<const SetBackRow> set_back = {});

// What setting the power state back did.
struct PowerSetBack {
    // The active scheme or overlay is no longer the one the session chose
    // (the user chose another since): left as it is.
    bool kept = false;
    // The machine already holds the state from before the session (an end
    // set it back, or the user did): nothing was set.
    bool already = false;
    // Set back: the overlay pair that the system changed with it.
    std::optional<std::string> note;
};
// Sets back the saved power state while the machine still holds what the
// session set; a Win error on failure.
Result<PowerSetBack> restore_power(const win::Platform& platform, const PowerRestore& restore);

// What setting the processes back did.
struct PrioritiesSetBack {
    // Records of which at least one step succeeded.
    std::size_t restored = 0;
    // Of those, the ones set back without a look at what they held (a
    // throttling alone cannot be read back).
    std::size_t unlooked = 0;
    // Processes already at Normal priority again: nothing was set back.
    std::size_t already = 0;
    // Processes whose priority is no longer the one the session set (the
    // user changed it since): their priority is left as it is.
    std::size_t kept = 0;
};
// Normal priority again where the process still has the priority the
// session set, and default throttling.
PrioritiesSetBack restore_priorities(const win::Platform& platform, const std::vector<Changed>& items);

}  // namespace aw::gaming
