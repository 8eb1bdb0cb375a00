#pragma once
// One tick of the automation: the daily diagnostic, the weekly cleanup, the
// weekly startup check, the automatic game session and the application
// rules, over a clock and the services it calls, so that every due time and
// every outcome can be reached with fakes. The thread (automation.hpp) only
// sleeps and calls it.

#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "aw/cleanup/cleanup.hpp"
#include "aw/common/stop_flag.hpp"
#include "aw/common/error.hpp"
#include "aw/optimize/diagnostics.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/startup/startup.hpp"

namespace aw::store {
class SnapshotStore;
}

namespace aw::app::automation {

class AutomationDocument;

inline constexpr std::int64_t kDiagnosticPeriodMs = 86'400'000;  // 24 h
inline constexpr std::int64_t kWeeklyPeriodMs = 604'800'000;     // 7 days
// How long the monitor keeps its process list fresh for the rule-driven tasks.
inline constexpr std::int64_t kProcessDetailsAheadMs = 30'000;
// The game list is read again on every 30th tick (the first included).
inline constexpr std::uint64_t kGamesRefreshTicks = 30;

inline constexpr std::string_view kLogTarget = "ardentwave_lib::automation";

// One process instance: a pid alone can be reused.
struct ProcessInstance {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;
    friend auto operator<=>(const ProcessInstance&, const ProcessInstance&) = default;
};

// A game of the library as the automatic session sees it: its id, its name,
// and whether an executable path belongs to it (the library's own test).
struct KnownGame {
    std::string id;
    std::string name;
    std::function<bool(std::string_view exe_path)> owns;
};

// What a work profile's apply reports back: the profile's name and the power
// plan it switched to, if any.
struct ProfileApplied {
    std::string profile;
    std::optional<std::string> power;
};

struct AutomationServices {
    // Wall-clock ms since the Unix epoch.
    std::function<std::int64_t()> now_ms;
    // The journal of the cleanup and the diagnostic runs.
    std::shared_ptr<store::SnapshotStore> store;
    // The settings document; the tick writes only its own fields back.
    std::shared_ptr<AutomationDocument> document;

    // Keeps the monitor's process list fresh for at least that many ms more.
    std::function<void(std::int64_t ms_ahead)> keep_process_list_fresh;
    std::function<std::vector<process::ProcessEntry>()> process_list;
    std::function<process::Lists()> lists_snapshot;
    // The lists that protection decisions use: an error, never empty lists,
    // while the stored ones cannot be read.
    std::function<Result<process::Lists>()> protection_lists;

    std::function<std::vector<optimize::Finding>(const process::Lists&)> run_diagnostics;
    // The busy lock tried once: held until the returned holder is dropped;
    // Busy while another optimisation holds it, the quit's refusal once the
    // program quits.
    std::function<Result<std::shared_ptr<void>>()> try_busy;
    std::function<bool()> is_elevated;
    // One category, unconfirmed, with the program's own log folder; it reads
    // `stop` between files.
    std::function<Result<cleanup::CleanupReport>(cleanup::CleanupCategory)> run_cleanup;
    // The program's quit flag: once set, no further category is begun and
    // the weekly cleanup is neither announced nor counted as done.
    std::shared_ptr<const StopFlag> stop;
    std::function<std::vector<startup::StartupEntry>()> list_startup_entries;

    // Whether a game session is running now.
    std::function<bool()> session_active;
    std::function<std::vector<KnownGame>()> list_games;
    // Starts a full session for the game with its profile's choices, closing
    // nothing; the caller holds the busy lock.
    std::function<Result<void>(const KnownGame&, const process::Lists&)> start_session;
    // Applies a work profile's power plan only: it closes nothing, so the
    // protection lists play no part in it.
    std::function<Result<ProfileApplied>(std::string_view profile_id)> apply_work_profile;

    // emit_notification.
    std::function<void(std::string_view title, std::string_view body)> notify;
};

// What the thread remembers between ticks (never stored).
struct AutomationMemory {
    std::uint64_t tick_count = 0;
    std::vector<KnownGame> cached_games;
    // Instances an application rule has fired for.
    std::set<ProcessInstance> handled_processes;
    // Per game id, the game's instances running when its automatic session
    // started: while one of them lives the game is not boosted again, so a
    // session the user stopped stays stopped.
    std::map<std::string, std::set<ProcessInstance>> boosted_games;
    // Per game id, its instances running when a failed start was logged:
    // the start is retried every tick, the warning written once per run of
    // the game.
    std::map<std::string, std::set<ProcessInstance>> failure_logged;
    // A weekly cleanup left due because its journal row could not be written:
    // retried every tick, the error logged once until a cleanup runs.
    bool cleanup_failure_logged = false;
};

// Whether a task last run at `last` is due at `now` (signed difference,
// without overflow: a time far in the past is due, one ahead is not).
bool is_due(std::int64_t now, std::int64_t last, std::int64_t period);

// One tick. Adds 1 to tick_count at its end; gives the time it read once
// from its clock and used for every due test and stored time.
std::int64_t run_tick(const AutomationServices& services, AutomationMemory& memory);

// The services and the memory of the thread, with a clock a test can move
// forward. Ticks run one at a time, from the thread or from a test hook.
class AutomationRunner {
public:
    explicit AutomationRunner(AutomationServices services);

    // Runs one tick now.
    void tick();
    // Moves this automation's clock `ms` forward for good, then runs one tick;
    // gives the time the tick used (the clock is not read a second time).
    std::int64_t advance_and_tick(std::int64_t ms);
    // The time the next tick would take.
    std::int64_t now() const;

private:
    std::mutex mutex_;
    AutomationServices services_;
    std::function<std::int64_t()> base_clock_;
    std::atomic<std::int64_t> offset_ms_{0};
    AutomationMemory memory_;
};

// Waits `delay` and answers whether the loop should go on (the thread's
// sleeper always does; a test's stops).
using Sleeper = std::function<bool(std::chrono::milliseconds delay)>;

inline constexpr std::chrono::milliseconds kStartDelay{90'000};
inline constexpr std::chrono::milliseconds kTickPause{10'000};

// Waits 90 s, then ticks, waiting 10 s after the end of each tick, until the
// sleeper says stop (the thread's does at the quit). A tick that throws is
// logged (once a minute for each kind) and the loop goes on.
void run_loop(AutomationRunner& runner, const Sleeper& sleep);

}  // namespace aw::app::automation
