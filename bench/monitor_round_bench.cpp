// One round of the system monitor's platform work on the simulated default
// machine: collecting its counters and reading every one of them, and taking
// the raw process snapshot the process list is built from.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "aw/test_support/temp_folder.hpp"
#include "aw/win/gpu_adapters.hpp"
#include "aw/win/pdh.hpp"
#include "aw/win/sim/live_backends.hpp"
#include "aw/win/sim/machine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace aw::win;

// A machine root holding the default machine's process, GPU and host documents.
class BenchMachine {
public:
    // Creates drive_c and writes only the processes, gpu and host documents of the default
    // machine, each as <name>.json in the root, then opens the machine over that root.
    BenchMachine() {
        fs::create_directories(root_ / "drive_c");
        for (const auto& d : sim::default_machine_documents())
            if (d.name == "processes" || d.name == "gpu" || d.name == "host")
                std::ofstream(root_ / (std::string(d.name) + ".json"), std::ios::binary) << d.text;
        machine_ = *sim::Machine::open(root_);
    }
    std::shared_ptr<sim::Machine> machine() const { return machine_; }

private:
    aw::test_support::TempFolder folder_{"aw-bench"};
    fs::path root_ = folder_.path();
    // Shared with the live counter, GPU and process backends that each benchmark builds on it.
    std::shared_ptr<sim::Machine> machine_;
};

// Counters read as one value each round.
const char* const kSingle[] = {
    "\\Processor Information(_Total)\\% Processor Utility",
    "\\Processor Information(_Total)\\% Processor Performance",
    "\\Processor Information(_Total)\\Processor Frequency",
    "\\Processor Information(_Total)\\% Performance Limit",
    "\\Memory\\Pages Input/sec",
    "\\Memory\\Committed Bytes",
    "\\Memory\\Commit Limit",
    "\\Paging File(_Total)\\% Usage",
    "\\PhysicalDisk(_Total)\\% Idle Time",
    "\\PhysicalDisk(_Total)\\Disk Read Bytes/sec",
    "\\PhysicalDisk(_Total)\\Disk Write Bytes/sec",
};
// Wildcard-instance counters, read as one value per instance each round.
const char* const kArrays[] = {
    "\\Network Interface(*)\\Bytes Received/sec",
    "\\Network Interface(*)\\Bytes Sent/sec",
    "\\Thermal Zone Information(*)\\Temperature",
};

// Counters are added once; a counter that could not be added reads as zero or is skipped, so each
// iteration times one collect plus reading every value and the GPU figures.
void BM_MonitorCounterRound(benchmark::State& state) {
    BenchMachine m;
    auto api = sim::make_live_counters(m.machine(), sim::SimClock::system());
    auto query = std::move(*api->open_query());
    std::vector<std::optional<CounterHandle>> single, arrays;
    for (const char* p : kSingle) single.push_back(pdh::add_counter(*query, p));
    for (const char* p : kArrays) arrays.push_back(pdh::add_counter(*query, p));
    const auto engine = pdh::add_counter(*query, kGpuEnginePath);
    const auto dedicated = pdh::add_counter(*query, kGpuDedicatedUsagePath);
    const auto shared = pdh::add_counter(*query, kGpuSharedUsagePath);
    auto gpu = sim::make_live_gpu(m.machine(), sim::SimClock::system());
    // The adapters and the primary one are found once; only the figures are computed each round.
    const auto adapters = enumerate_gpu_adapters(*gpu);
    const auto primary = primary_adapter(adapters);
    // An untimed first collect, so the per-second counters already have a previous sample when the
    // timed rounds start.
    query->collect();
    for (auto _ : state) {
        query->collect();
        double sum = 0;
        for (const auto& c : single) sum += pdh::counter_value(*query, c).value_or(0);
        for (const auto& c : arrays)
            if (c)
                for (const auto& i : pdh::counter_array(*query, *c)) sum += i.value;
        // Engine load plus dedicated and shared memory grouped by instance, combined for the
        // adapters found above.
        const GpuFigures f = gpu_figures(adapters, primary, *query, engine, gpu_memory_by_instance(*query, dedicated),
                                         gpu_memory_by_instance(*query, shared));
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_MonitorCounterRound)->Unit(benchmark::kMicrosecond);

void BM_ProcessSnapshot(benchmark::State& state) {
    BenchMachine m;
    auto api = sim::make_live_processes(m.machine(), sim::SimClock::system());
    // The argument sets the first snapshot option, reported as with_exe; the second option is
    // always true.
    const SnapshotOptions options{state.range(0) != 0, true};
    std::size_t n = 0;
    for (auto _ : state) {
        auto list = api->snapshot(options);
        n = list.size();
        benchmark::DoNotOptimize(list);
    }
    // The size of the last snapshot, showing how many processes each round read.
    state.counters["processes"] = static_cast<double>(n);
}
BENCHMARK(BM_ProcessSnapshot)->Arg(1)->Arg(0)->ArgName("with_exe")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
