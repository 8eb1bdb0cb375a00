/*
 * Checks the frame-time figures two ways and requires them to agree: compute_fps_stats works on a
 * whole list at once, and FrameSeries is fed one frame at a time. A table of shuffled ramps fixes
 * the 99th percentile at sorted position ceil(0.99·n). A long noisy series then compares the
 * spread and the averages at many lengths. fps_stats_json is checked to write infinite figures as
 * null.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "aw/gaming/frame_stats.hpp"

namespace aw::gaming {
namespace {

// 1, 2, ..., n milliseconds in a shuffled order.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v;
    for (std::size_t i = 1; i <= n; ++i) v.push_back(static_cast<float>(i));
    // The fixed seed keeps the order, and so any failure, the same on every run. The shuffle
    // proves that neither path relies on sorted input.
    std::mt19937 rng(7);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

struct PercentileCase {
    const char* name;
    std::size_t frames;
    std::optional<double> p99;  // none: no statistics
};

// gtest uses this to print a parameter in failure messages, so only the case name appears.
void PrintTo(const PercentileCase& c, std::ostream* os) { *os << c.name; }

class FramePercentile : public ::testing::TestWithParam<PercentileCase> {};

// Both the batch computation and the series kept frame by frame.
TEST_P(FramePercentile, AtTheSortedPositionOfCeilNinetyNinePercent) {
    const auto& c = GetParam();
    const auto values = ramp(c.frames);
    const auto batch = compute_fps_stats(values);
    FrameSeries series;
    for (float v : values) series.add(v);
    const auto live = series.stats();
    ASSERT_EQ(batch.has_value(), c.p99.has_value());
    ASSERT_EQ(live.has_value(), c.p99.has_value());
    if (!c.p99) return;
    EXPECT_EQ(batch->frametime_p99_ms, *c.p99);
    EXPECT_EQ(live->frametime_p99_ms, *c.p99);
    EXPECT_EQ(batch->frames, c.frames);
    EXPECT_DOUBLE_EQ(batch->fps_low1, 1000.0 / *c.p99);
    // The ramp 1..n has mean (n+1)/2. For 30 frames that is 15.5 ms, so fps_avg is 1000/15.5, and
    // fps_low1 is 1000 over the 99th percentile.
    const double mean = (static_cast<double>(c.frames) + 1) / 2;
    EXPECT_DOUBLE_EQ(batch->frametime_avg_ms, mean);
    EXPECT_DOUBLE_EQ(batch->fps_avg, 1000.0 / mean);
}

// 29 frames give no figures. 30 give ceil(29.7)=30, the largest value. 100 give position 99, and
// 1000 give position 990.
INSTANTIATE_TEST_SUITE_P(Table, FramePercentile,
                         ::testing::Values(PercentileCase{"TwentyNineFramesGiveNone", 29, std::nullopt},
                                           PercentileCase{"ThirtyFramesTakeTheLargest", 30, 30.0},
                                           PercentileCase{"HundredFramesTakeThe99thSmallest", 100, 99.0},
                                           PercentileCase{"ThousandFrames", 1000, 990.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The figures kept as frames arrive match those computed at once at every
// length, including the spread, with repeated values and outliers.
TEST(FrameSeries, StaysEqualToTheBatchFiguresAsFramesArrive) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> base(15.0f, 18.0f);
    FrameSeries series;
    std::vector<float> all;
    for (int i = 0; i < 5000; ++i) {
        // Every 97th frame is a 60 ms outlier. The other multiples of 5 repeat exactly 16 ms, and
        // the rest are drawn from 15 to 18 ms.
        float v = i % 97 == 0 ? 60.0f : (i % 5 == 0 ? 16.0f : base(rng));
        series.add(v);
        all.push_back(v);
        // Compares only from kMinFrames frames on and at every 37th frame, so the batch figures
        // are rebuilt often but not for all 5000 lengths.
        if (all.size() < kMinFrames || i % 37 != 0) continue;
        const auto want = compute_fps_stats(all);
        const auto got = series.stats();
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(got->frametime_p99_ms, want->frametime_p99_ms) << "after " << all.size();
        ASSERT_NEAR(got->frametime_sd_ms, want->frametime_sd_ms, 1e-9);
        ASSERT_NEAR(got->fps_avg, want->fps_avg, 1e-9);
    }
}

TEST(FrameStatsJson, WritesNonFiniteFiguresAsNull) {
    FpsStats s;
    s.frames = 30;
    s.fps_avg = std::numeric_limits<double>::infinity();
    s.fps_low1 = 12.5;
    const auto j = fps_stats_json(s);
    // Fields never set stay 0.0, and the expected text also fixes the order in which the keys are
    // written.
    EXPECT_EQ(j.dump(), R"({"frames":30,"fps_avg":null,"fps_low1":12.5,"frametime_avg_ms":0.0,)"
                        R"("frametime_p99_ms":0.0,"frametime_sd_ms":0.0})");
}

}  // namespace
}  // namespace aw::gaming
