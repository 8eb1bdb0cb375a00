#pragma once
// The session sampler: every 2 s the thread "aw-boost" finds the game's
// processes, turns the captured present events into frame times, raises the
// game's priority and lowers the processes chosen to reduce (recording each
// change before it is made), and adds the machine's figures to the session's
// totals. One tick is a plain function over its inputs, so it is tested
// without threads or sleeps.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "aw/gaming/engine.hpp"
#include "aw/monitor/metrics.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/win/present_capture.hpp"

namespace aw::gaming {

struct SamplerConfig {
    StopFlag stop;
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

// One tick over a session whose slot lock the caller holds. `absent` counts
// the ticks the game has been missing since it was seen (0 or 1).
TickResult sampler_tick(GamingEngine& engine, ActiveSession& session, const SamplerConfig& config, int& absent,
                        const TickInput& input);

// The frame-time part of a tick: events of the game's pids, in time order.
// Returns this tick's count of events per swap chain.
void add_present_events(ActiveSession& session, const std::vector<win::PresentEvent>& events,
                        const std::unordered_set<std::uint32_t>& game_pids, double elapsed_s);

// The body of "aw-boost".
void session_sampler_loop(std::shared_ptr<GamingEngine> engine, SamplerConfig config);

}  // namespace aw::gaming
