/*
 * Turns frame times in milliseconds into frame-rate statistics: average FPS, a 1% low FPS taken
 * from the 99th-percentile frame time, and the mean, 99th-percentile and standard deviation of the
 * frame times. compute_fps_stats works on a whole span at once. FrameSeries takes one frame per
 * add call and keeps a running mean, a running squared-deviation sum and two heaps split at the
 * percentile rank. Both paths end in make_stats, and fps_stats_json writes the result with
 * non-finite numbers as null.
 */
#include "aw/gaming/frame_stats.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace aw::gaming {

namespace {

// JSON has no NaN or infinity, so those become null; a zero sum or a zero percentile frame time
// gives infinite rates here.
ordered_json number_or_null(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

// Callers pass n of at least kMinFrames. variance_sum is the sum of squared deviations from the
// mean, divided by n for a population deviation. Example: 4 frames summing 50 ms give an 80 FPS
// average, and a 25 ms percentile frame gives a 1% low of 40 FPS.
FpsStats make_stats(std::uint64_t n, double sum, double variance_sum, double p99) {
    FpsStats s;
    s.frames = n;
    const double mean = sum / static_cast<double>(n);
    s.fps_avg = static_cast<double>(n) * 1000.0 / sum;
    s.fps_low1 = 1000.0 / p99;
    s.frametime_avg_ms = mean;
    s.frametime_p99_ms = p99;
    s.frametime_sd_ms = std::sqrt(variance_sum / static_cast<double>(n));
    return s;
}

}  // namespace

ordered_json fps_stats_json(const FpsStats& s) {
    ordered_json j = ordered_json::object();
    j["frames"] = s.frames;
    j["fps_avg"] = number_or_null(s.fps_avg);
    j["fps_low1"] = number_or_null(s.fps_low1);
    j["frametime_avg_ms"] = number_or_null(s.frametime_avg_ms);
    j["frametime_p99_ms"] = number_or_null(s.frametime_p99_ms);
    j["frametime_sd_ms"] = number_or_null(s.frametime_sd_ms);
    return j;
}

// Zero-based rank of the 99th-percentile value among n sorted values: the ceiling of 0.99n, capped
// at n, minus one. For n = 50, 49.5 rounds up to 50, giving index 49, the largest value; for n =
// 150 the index is 148. For n = 0 it returns 0 rather than wrapping below zero.
std::uint64_t p99_index(std::uint64_t n) {
    const double k = std::ceil(0.99 * static_cast<double>(n));
    if (!(k > 0)) return 0;
    return std::min(static_cast<std::uint64_t>(k), n) - 1;
}

std::optional<FpsStats> compute_fps_stats(std::span<const float> x) {
    const std::uint64_t n = x.size();
    // Fewer than kMinFrames frames give no statistics.
    if (n < kMinFrames) return std::nullopt;
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v);
    const double mean = sum / static_cast<double>(n);
    double var = 0;
    // A second pass over the input gets the sum of squared deviations from the mean computed in
    // the first pass.
    for (float v : x) {
        const double d = static_cast<double>(v) - mean;
        var += d * d;
    }
    // nth_element reorders its range and the input is read-only, so it works on a copy. Afterwards
    // the element at the index is the one a full sort would put there.
    std::vector<float> copy(x.begin(), x.end());
    const auto index = static_cast<std::ptrdiff_t>(p99_index(n));
    std::nth_element(copy.begin(), copy.begin() + index, copy.end());
    return make_stats(n, sum, var, static_cast<double>(copy[static_cast<std::size_t>(index)]));
}

// Welford's update keeps the running mean and m2_, so m2_ equals the squared-deviation sum that
// compute_fps_stats gets in two passes. Every value in lower_ (a max-heap) stays no larger than
// any value in upper_ (a min-heap via greater<>).
void FrameSeries::add(float ms) {
    ++count_;
    const double v = static_cast<double>(ms);
    sum_ += v;
    const double delta = v - mean_;
    mean_ += delta / static_cast<double>(count_);
    m2_ += delta * (v - mean_);

    // The upper heap holds the n - p99_index(n) largest values.
    if (!upper_.empty() && ms > upper_.front()) {
        upper_.push_back(ms);
        std::push_heap(upper_.begin(), upper_.end(), std::greater<>{});
    } else {
        // A value equal to upper_'s smallest goes here, as does any value while upper_ is empty;
        // the loops below move values across as needed.
        lower_.push_back(ms);
        std::push_heap(lower_.begin(), lower_.end());
    }
    // Example: at count 150, p99_index is 148 and want is 2, so upper_ keeps the two largest
    // values and its front is the value at sorted index 148.
    const std::uint64_t want = count_ - p99_index(count_);
    // When upper_ holds too many, its smallest moves down to lower_.
    while (upper_.size() > want) {
        std::pop_heap(upper_.begin(), upper_.end(), std::greater<>{});
        lower_.push_back(upper_.back());
        upper_.pop_back();
        std::push_heap(lower_.begin(), lower_.end());
    }
    // When upper_ holds too few, lower_'s largest moves up; the lower_ check stops the loop once
    // lower_ is empty.
    while (upper_.size() < want && !lower_.empty()) {
        std::pop_heap(lower_.begin(), lower_.end());
        upper_.push_back(lower_.back());
        lower_.pop_back();
        std::push_heap(upper_.begin(), upper_.end(), std::greater<>{});
    }
}

std::optional<FpsStats> FrameSeries::stats() const {
    // upper_.front() is the percentile value, and an empty upper_ has none.
    if (count_ < kMinFrames || upper_.empty()) return std::nullopt;
    return make_stats(count_, sum_, m2_, static_cast<double>(upper_.front()));
}

// Returns every sample in heap order, not in the order the samples were added.
std::vector<float> FrameSeries::values() const {
    std::vector<float> out(lower_);
    out.insert(out.end(), upper_.begin(), upper_.end());
    return out;
}

}  // namespace aw::gaming
