// A game session's hot paths: the frame statistics at the end, one sampler
// tick over a full present buffer, and the live view polled every 2 s while a
// long session holds two million frame times.
#include <benchmark/benchmark.h>

#include <random>

#include "aw/gaming/engine.hpp"
#include "aw/gaming/frame_stats.hpp"
#include "aw/gaming/sampler.hpp"

namespace {

using namespace aw::gaming;

std::vector<float> frame_times(std::size_t n) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(14.0f, 19.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

Game game() {
    Game g;
    g.id = "steam:1";
    g.name = "Bench";
    g.source = GameSource::Steam;
    g.install_dir = "C:\\Games\\Bench";
    return g;
}

// What a session does per frame: add it to the running series.
void BM_FrameSeriesAddPerFrame(benchmark::State& state) {
    const auto v = frame_times(200000);
    FrameSeries series;
    std::size_t i = 0;
    for (auto _ : state) {
        series.add(v[i]);
        if (++i == v.size()) i = 0;
    }
    benchmark::DoNotOptimize(series.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameSeriesAddPerFrame);

// What a poll of the live view does: the statistics of a series of 200,000 frames.
void BM_FrameSeriesStats200k(benchmark::State& state) {
    FrameSeries series;
    for (float ms : frame_times(200000)) series.add(ms);
    for (auto _ : state) benchmark::DoNotOptimize(series.stats());
}
BENCHMARK(BM_FrameSeriesStats200k);

void BM_SamplerTick200kEvents(benchmark::State& state) {
    auto engine = std::make_shared<GamingEngine>(nullptr, nullptr);
    aw::process::ProcessEntry p;
    p.pid = 1000;
    p.name = "bench.exe";
    p.exe = "C:\\Games\\Bench\\bench.exe";
    std::vector<aw::win::PresentEvent> events;
    for (std::int64_t i = 0; i < 200000; ++i)
        events.push_back({static_cast<std::uint64_t>(0x100 + i % 2), i * 166667, static_cast<std::uint32_t>(i % 3 == 0 ? 2000 : 1000)});
    SamplerConfig config;
    for (auto _ : state) {
        state.PauseTiming();
        ActiveSession s;
        s.record.game = game();
        TickInput in;
        in.processes = {p};
        in.events = events;
        in.elapsed_s = 2;
        int absent = 0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(sampler_tick(*engine, s, config, absent, in));
    }
}
BENCHMARK(BM_SamplerTick200kEvents)->Unit(benchmark::kMillisecond);

// The live view of a session of 2,000,000 frame times (about nine hours at
// 60 fps): a copy of the record and the statistics, under the slot's lock.
void BM_BoostStatus2MFrames(benchmark::State& state) {
    auto engine = std::make_shared<GamingEngine>(nullptr, nullptr);
    auto s = std::make_unique<ActiveSession>();
    s->record.game = game();
    const auto v = frame_times(2000000);
    auto& series = s->frame_times[{1000, 0x100}];
    for (float x : v) series.add(x);
    s->main_chain = SwapChainKey{1000, 0x100};
    engine->slot() = std::move(s);
    for (auto _ : state) benchmark::DoNotOptimize(current_session(*engine));
}
BENCHMARK(BM_BoostStatus2MFrames)->Unit(benchmark::kMicrosecond);

// What each poll would cost if it selected the percentile from the list.
void BM_FpsStatsBatch2MFrames(benchmark::State& state) {
    const auto v = frame_times(2000000);
    for (auto _ : state) benchmark::DoNotOptimize(compute_fps_stats(v));
}
BENCHMARK(BM_FpsStatsBatch2MFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
