#pragma once
// Frame times of one swap chain and the statistics a session reports on them.
// The series keeps its figures current as each frame time arrives (count,
// sum, spread and the 99th percentile), so a session's live view costs the
// same after two hours as after two seconds.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "aw/common/json.hpp"

namespace aw::gaming {

// Fewer frame times than this give no statistics.
inline constexpr std::uint64_t kMinFrames = 30;
// One swap chain keeps at most this many frame times.
inline constexpr std::uint64_t kMaxFrameTimes = 2000000;

struct FpsStats {
    std::uint64_t frames = 0;
    double fps_avg = 0;
    double fps_low1 = 0;
    double frametime_avg_ms = 0;
    double frametime_p99_ms = 0;
    double frametime_sd_ms = 0;
    friend bool operator==(const FpsStats&, const FpsStats&) = default;
};

// {"frames", "fps_avg", "fps_low1", "frametime_avg_ms", "frametime_p99_ms",
//  "frametime_sd_ms"}; a number that is not finite is null.
ordered_json fps_stats_json(const FpsStats& s);

// The sorted position (from 0, ascending) of the 99th percentile of n values:
// ceil(0.99 n) - 1, 0 for n = 0.
std::uint64_t p99_index(std::uint64_t n);

// The statistics of a list of frame times at once: a selection for the
// percentile, no full sort. None below kMinFrames values.
std::optional<FpsStats> compute_fps_stats(std::span<const float> frame_times);

// One swap chain's frame times, held so that the statistics stay current.
class FrameSeries {
public:
    void add(float ms);
    std::uint64_t size() const noexcept { return count_; }
    // None below kMinFrames values.
    std::optional<FpsStats> stats() const;
    // Every value (in no particular order).
    std::vector<float> values() const;

private:
    std::uint64_t count_ = 0;
    double sum_ = 0;
    // Welford's running mean and sum of squared deviations.
    double mean_ = 0;
    double m2_ = 0;
    // The values below the percentile (a max-heap) and the largest ones, whose
    // smallest is the percentile (a min-heap).
    std::vector<float> lower_;
    std::vector<float> upper_;
};

// One swap chain: the presenting process and the swap chain's address in it.
struct SwapChainKey {
    std::uint32_t pid = 0;
    std::uint64_t object = 0;
    friend bool operator==(const SwapChainKey&, const SwapChainKey&) = default;
    friend auto operator<=>(const SwapChainKey&, const SwapChainKey&) = default;
};

struct SwapChainKeyHash {
    std::size_t operator()(const SwapChainKey& k) const noexcept {
        return std::hash<std::uint64_t>{}(k.object * 0x9E3779B97F4A7C15ULL ^ k.pid);
    }
};

}  // namespace aw::gaming
