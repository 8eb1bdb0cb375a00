// The monitor's hot paths: one tick on the simulated default machine (with
// and without the process-list build), a list build over 400 processes, and
// the history reduction over a full hour's ring.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "aw/monitor/monitor_loop.hpp"
#include "aw/process/process_list.hpp"
#include "aw/test_support/fake_platform.hpp"
#include "aw/test_support/machine_documents.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/sim/machine.hpp"

namespace {

using namespace aw;

// A seeded default machine in a temporary folder for one benchmark, its
// documents settled as a running program finds them.
class SimMachine {
public:
    SimMachine() {
        ok_ = win::sim::seed_default_machine(root_).has_value();
        if (ok_) test_support::settle_machine_documents(root_);
        if (ok_) platform = win::make_platform({root_});
    }
    bool ok() const { return ok_; }
    // Replaces one of the machine's documents before the platform reads it.
    bool write(const char* name, const aw::json& doc) {
        std::ofstream out(root_ / fmt::format("{}.json", name), std::ios::binary | std::ios::trunc);
        out << doc.dump();
        if (!out) return false;
        out.close();
        test_support::settle_machine_documents(root_);
        platform = win::make_platform({root_});
        return true;
    }
    win::Platform platform;

private:
    test_support::TempFolder folder_{"aw-monitor-bench"};
    std::filesystem::path root_ = folder_.path();
    bool ok_ = false;
};

// build_list: every measured tick is an odd one and the deadline lies ahead,
// so it includes the process-list build; otherwise ticks only sample.
void BM_MonitorTickSim(benchmark::State& state) {
    const bool build_list = state.range(0) != 0;
    SimMachine machine;
    if (!machine.ok()) {
        state.SkipWithError("cannot seed the machine");
        return;
    }
    auto shared = monitor::create_monitor(machine.platform);
    process::ClassificationCache cache;
    auto loop = monitor::open_monitor_loop(shared, machine.platform, nullptr, &cache);
    if (!loop) {
        state.SkipWithError("no PDH query");
        return;
    }
    if (build_list) monitor::raise_process_deadline(*shared, 3600000);
    monitor::run_tick(*loop, 1000);  // tick 0
    monitor::run_tick(*loop, 1000);  // tick 1: first list, every process new
    for (auto _ : state) {
        state.PauseTiming();
        monitor::run_tick(*loop, 1000);  // even
        state.ResumeTiming();
        monitor::run_tick(*loop, 1000);  // odd
    }
    state.counters["processes"] = static_cast<double>(monitor::process_list(*shared).size());
    state.counters["smoothed_cost_ms"] = monitor::own_usage(*shared).sample_cost_ms;
}
BENCHMARK(BM_MonitorTickSim)->Arg(0)->Arg(1)->ArgName("build_list")->Unit(benchmark::kMicrosecond);

// The simulated machine with `processes` processes (each fifth with a window):
// the first process-list build, every process new, from a fresh program.
void BM_FirstListBuildSim(benchmark::State& state) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        SimMachine machine;
        if (!machine.ok()) {
            state.SkipWithError("cannot seed the machine");
            return;
        }
        aw::json procs = aw::json::array();
        for (std::uint32_t i = 0; i < count; ++i) {
            aw::json p = {{"pid", 1000 + i * 4},
                          {"parent", i == 0 ? 4 : 1000 + (i / 3) * 4},
                          {"name", fmt::format("process{}.exe", i)},
                          {"exe", fmt::format("C:\\Program Files\\Vendor {}\\process{}.exe", i % 37, i)},
                          {"start_offset_s", 10 + i},
                          {"cpu", 0.1},
                          {"working_set", 1 << 24},
                          {"windows", aw::json::array()}};
            if (i % 5 == 0) p["windows"].push_back({{"title", fmt::format("Janela {}", i)}});
            procs.push_back(std::move(p));
        }
        (void)machine.write("processes", aw::json{{"processes", std::move(procs)}});
        auto shared = monitor::create_monitor(machine.platform);
        process::ClassificationCache cache;
        auto loop = monitor::open_monitor_loop(shared, machine.platform, nullptr, &cache);
        if (!loop) {
            state.SkipWithError("no PDH query");
            return;
        }
        monitor::raise_process_deadline(*shared, 3600000);
        monitor::run_tick(*loop, 1000);  // tick 0
        state.ResumeTiming();
        monitor::run_tick(*loop, 1000);  // tick 1: the first list
        state.PauseTiming();
        state.counters["rows"] = static_cast<double>(monitor::process_list(*shared).size());
        loop.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstListBuildSim)->Arg(500)->Arg(1000)->Arg(2000)->ArgName("processes")->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// 400 processes, a quarter with windows, all already classified.
void BM_BuildProcessList(benchmark::State& state) {
    using test_support::FakeProcess;
    test_support::FakeProcesses api;
    test_support::FakeSystem system;
    auto clock = std::make_shared<test_support::ManualClock>();
    api.own_pid = 1;
    for (std::uint32_t i = 0; i < 400; ++i) {
        FakeProcess p;
        p.pid = 1000 + i * 4;
        p.parent = i == 0 ? 1 : 1000 + (i / 3) * 4;
        p.name = fmt::format("process{}.exe", i);
        p.exe = fmt::format("C:\\Program Files\\Vendor {}\\process{}.exe", i % 37, i);
        p.creation = test_support::filetime_of(1700000000 + i);
        p.working_set = 1 << 24;
        if (i % 4 == 0) p.with_window(fmt::format("Janela {}", i));
        api.add(std::move(p));
    }
    process::ProcessReader reader(api, clock);
    process::InstanceStatsMap stats;
    process::ClassificationCache cache;
    win::ProcessGpuMap gpu;
    for (std::uint32_t i = 0; i < 400; i += 10) gpu[1000 + i * 4] = {1.5, "luid_0x00000000_0x0000b000"};
    const process::ProcessEnv env{api, system};
    auto rows = process::build_process_list(env, reader, stats, cache, gpu, 16.0, 1);
    for (auto _ : state) {
        clock->advance(2000);
        for (auto& p : api.procs) {
            p.cpu.user += 100000;
            p.io->read_bytes += 4096;
        }
        rows = process::build_process_list(env, reader, stats, cache, gpu, 16.0, 1);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_BuildProcessList)->Unit(benchmark::kMicrosecond);

// `history` over the last hour: 3600 samples reduced to 300 points.
void BM_SampleHistoryFullRing(benchmark::State& state) {
    auto clock = std::make_shared<test_support::ManualClock>();
    auto shared = std::make_shared<monitor::MonitorShared>(monitor::SystemInfo{}, std::vector<win::GpuAdapter>{},
                                                           nullptr, nullptr, clock);
    shared->publish([&](monitor::MonitorDynamic& d) {
        for (int i = 0; i < 3600; ++i) {
            monitor::MetricSample s;
            s.t = clock->wall - (3599 - i) * 1000;
            s.cpu = i % 100;
            s.cpu_mhz = 2400.0;
            s.commit = 1ull << 33;
            s.net_rx = 1000.0;
            s.temp_c = 50.0;
            s.ram_used = 1ull << 33;
            d.sample_ring.push(s);
        }
    });
    for (auto _ : state) {
        auto points = monitor::sample_history(*shared, 3600, 300);
        benchmark::DoNotOptimize(points.data());
    }
}
BENCHMARK(BM_SampleHistoryFullRing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
