// Cost of one log event on the emitting thread: an INFO line with a few fields
// through the real sink (filter, format, non-waiting put into the queue, the
// writer thread appending to a daily file in a temp folder), against a plain
// fwrite of the same bytes to a FILE*; and an event the filter rejects.
// The program logs a few lines a second, so the queued line is measured with
// a queue that has room: in bursts far below its size, drained between them,
// and a run that dropped any line is reported as an error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "aw/common/log.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "lib/logging.hpp"

namespace {

namespace fs = std::filesystem;

aw::app::Logger* g_logger = nullptr;
std::FILE* g_plain = nullptr;
std::string g_line;

void emit_info() {
    aw::log::info("aw_cleanup", "limpeza concluída",
                  {{"c", "user_temp"}, {"files", 128}, {"bytes", std::uint64_t{1048576}}, {"in_use", 3}});
}

// Lines per burst and thread: 8 threads' bursts fill a sixteenth of the queue.
constexpr std::int64_t kBurst = aw::app::kLogQueueCapacity / 128;

void BM_LogInfoLineQueued(benchmark::State& state) {
    const std::uint64_t dropped_before = g_logger->lines_dropped();
    std::int64_t in_burst = 0;
    for (auto _ : state) {
        if (++in_burst == kBurst) {
            in_burst = 0;
            state.PauseTiming();
            // The writer catches up; the other threads stop at the end of
            // their own bursts, so no more than 8 bursts are ever queued.
            (void)g_logger->drain(std::chrono::seconds(30));
            state.ResumeTiming();
        }
        emit_info();
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        (void)g_logger->drain(std::chrono::seconds(30));
        const std::uint64_t dropped = g_logger->lines_dropped() - dropped_before;
        state.counters["dropped"] = static_cast<double>(dropped);
        if (dropped > 0) state.SkipWithError("the queue was full: lines were dropped, not written");
    }
}
BENCHMARK(BM_LogInfoLineQueued)->Threads(1)->Threads(8)->UseRealTime();

void BM_LogDebugFilteredOut(benchmark::State& state) {
    for (auto _ : state) aw::log::debug("aw_win::pdh", "contador PDH indisponível", {{"path", "\\GPU Engine(*)"}});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogDebugFilteredOut)->Threads(1)->Threads(8)->UseRealTime();

// The share of formatting alone (into a reused buffer, no queue).
void BM_FormatLineOnly(benchmark::State& state) {
    const aw::log::Field fields[] = {{"c", "user_temp"}, {"files", 128}, {"bytes", std::uint64_t{1048576}}, {"in_use", 3}};
    std::string out;
    for (auto _ : state) {
        out.clear();
        aw::app::append_log_line(out, {aw::log::Level::Info, "aw_cleanup", "limpeza concluída", fields},
                                 std::chrono::system_clock::now());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatLineOnly);

void BM_PlainFwrite(benchmark::State& state) {
    for (auto _ : state) std::fwrite(g_line.data(), 1, g_line.size(), g_plain);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainFwrite)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const aw::test_support::TempFolder folder("aw-log-bench");
    const fs::path dir = folder.path();
    auto logger = aw::app::Logger::start(dir / "logs", {});
    if (!logger) {
        std::fprintf(stderr, "cannot open the log file in %s\n", dir.string().c_str());
        return 1;
    }
    g_logger = logger.get();
    g_plain = std::fopen((dir / "plain.log").c_str(), "ab");
    const aw::log::Field fields[] = {{"c", "user_temp"}, {"files", 128}, {"bytes", std::uint64_t{1048576}}, {"in_use", 3}};
    aw::app::append_log_line(g_line, {aw::log::Level::Info, "aw_cleanup", "limpeza concluída", fields},
                             std::chrono::system_clock::now());

    aw::log::Sink* previous = aw::log::set_sink(logger.get());
    benchmark::RunSpecifiedBenchmarks();
    aw::log::set_sink(previous);

    const bool drained = logger->drain(std::chrono::seconds(30));
    std::printf("log sink: %llu lines queued, %llu dropped (queue full), drained: %s; line %zu bytes\n",
                static_cast<unsigned long long>(logger->lines_queued()),
                static_cast<unsigned long long>(logger->lines_dropped()), drained ? "yes" : "no", g_line.size());
    logger.reset();
    std::fclose(g_plain);
    benchmark::Shutdown();
    return 0;
}
