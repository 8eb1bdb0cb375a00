#pragma once
// The simulated machine's games (`games.json`): which executables and store
// links start a game, the process a launch starts (in the game's folder) and
// the frames it presents, from a frame-time model that is deterministic for
// its seed.
//
// Document: {"games": [{"title", "exe" (its Windows path), "links" (store
//   links that start it), "fps", "performance_fps" (the rate while the
//   active power scheme is High performance or Ultimate Performance, as a
//   CPU-bound game on a laptop gains from it; 0: "fps"), "jitter_ms" (each frame time varies by up to
//   this much either way), "stutter_every" (frames; 0: none), "stutter_ms"
//   (added to that frame and taken back over the next "stutter_recover"
//   frames, so the mean rate stays "fps"), "second_fps" (a second swap chain
//   presenting at this rate; 0: none), "lifetime_s" (the process ends by
//   itself after this long; 0: never), "seed", "working_set", "cpu"}]}
// A launched process is an entry of `processes.json` carrying "game": the
// index of its model, and "cwd", its working folder.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/json.hpp"

namespace aw::win::sim {

class Machine;

struct GameModel {
    std::string title;
    std::string exe;
    std::vector<std::string> links;
    double fps = 60;
    double performance_fps = 0;
    double jitter_ms = 0;
    std::uint32_t stutter_every = 0;
    double stutter_ms = 0;
    std::uint32_t stutter_recover = 1;
    double second_fps = 0;
    double lifetime_s = 0;
    std::uint64_t seed = 1;
    std::uint64_t working_set = 2147483648ULL;
    double cpu = 20;
};

std::vector<GameModel> load_game_models(const Machine& machine);

// Whether the power document's active scheme is High performance or Ultimate
// Performance.
bool high_performance_power(const json& power);

// Starts the game's process when `program` (and its arguments) name a
// modelled game: its exe, or Explorer given its exe or one of its links.
// Returns whether a game was started.
bool start_modelled_game(Machine& machine, std::string_view program, const std::vector<std::string>& args,
                         std::string_view working_dir, std::int64_t now);

// The frame times of one swap chain, in order: deterministic for the seed.
class FrameTimeline {
public:
    FrameTimeline(double fps, double jitter_ms, std::uint32_t stutter_every, double stutter_ms,
                  std::uint32_t stutter_recover, std::uint64_t seed);
    // The next frame time in ms.
    double next();
    // Frames from now on come at this rate (the stutters stay as they were).
    void set_fps(double fps);

private:
    double base_;
    double jitter_;
    std::uint32_t every_;
    double stutter_;
    std::uint32_t recover_;
    std::uint64_t state_;
    std::uint64_t index_ = 0;
    std::uint32_t recovering_ = 0;
};

}  // namespace aw::win::sim
