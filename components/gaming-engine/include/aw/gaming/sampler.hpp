#pragma once
// The session sampler: every 2 s the thread "aw-boost" finds the game's
// processes, turns the captured present events into frame times, raises the
// game's priority and lowers the processes chosen to reduce (recording each
// change before it is made), and adds the machine's figures to the session's
// totals. A tick has three steps: what it saw, read under the slot's lock;
// the process changes with their restore rows, made outside it; and their
// outcome, written back under it. A tick is a plain function over its inputs,
// so it is tested without threads or sleeps.

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "aw/gaming/engine.hpp"
#include "aw/monitor/metrics.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/win/present_capture.hpp"

namespace aw::gaming {

struct SamplerConfig {
    std::set<std::string> reduce_set;  // lower-cased, at most 100
    process::Lists lists;
    bool priority = false;
};

struct TickInput {
    std::vector<process::ProcessEntry> processes;
    std::optional<monitor::MetricSample> sample;
    bool on_battery = false;
    double elapsed_s = 0;
    std::vector<win::PresentEvent> events;
};

enum class TickResult : std::uint8_t { Continue, GameGone };

// A process the tick is to change: the game raised, or a chosen app lowered.
struct PlannedChange {
    process::ProcessEntry process;
    bool game = false;
};

struct TickPlan {
    TickResult result = TickResult::Continue;
    std::vector<PlannedChange> changes;
};

// What the changes came to, for the record.
struct TickOutcome {
    bool priority_applied = false;
    std::vector<std::string> reduced;  // names of the apps lowered
    std::vector<std::string> notes;
    // Processes left unchanged because their restore row could not be
    // written: tried again at the next tick.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> untouched;
};

// Step one, under the slot's lock. `absent` counts the ticks the game has
// been missing since it was seen (0 or 1).
TickPlan observe_tick(ActiveSession& session, const SamplerConfig& config, int& absent, const TickInput& input);
// Step two, outside the lock: each change is recorded in the "procs" row
// before it is made, and not made when the row cannot be written. A stop
// requested meanwhile leaves the remaining changes unmade.
TickOutcome apply_tick_changes(GamingEngine& engine, ActiveSession& session, const SamplerConfig& config,
                               const std::vector<PlannedChange>& changes, std::stop_token stop = {});
// Step three, under the lock.
void record_tick_outcome(ActiveSession& session, const TickOutcome& outcome);

// The three steps over a session the caller alone reaches.
TickResult sampler_tick(GamingEngine& engine, ActiveSession& session, const SamplerConfig& config, int& absent,
                        const TickInput& input);

// The frame-time part of a tick: events of the game's pids, in time order.
// Returns this tick's count of events per swap chain.
void add_present_events(ActiveSession& session, const std::vector<win::PresentEvent>& events,
                        const std::unordered_set<std::uint32_t>& game_pids, double elapsed_s);

// The reason of a session whose sampler could not go on: its ticks threw
// three times in a row.
inline constexpr std::string_view kSamplerFailedReason = "Encerrada por falhas repetidas na medição";

// The body of "aw-boost", the thread that `session` owns: a tick every
// `tick_ms` until a stop is requested, which wakes it at once. A tick that
// throws is logged (once a minute for each kind) and the next one runs;
// after three in a row the session ends with kSamplerFailedReason.
void session_sampler_loop(GamingEngine& engine, ActiveSession& session, const SamplerConfig& config,
                          std::stop_token stop);

}  // namespace aw::gaming
