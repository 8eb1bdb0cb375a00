// The game library's scan (`games_list` without the transport): on the seeded
// default machine, and on that machine with 500 more Steam manifests, each
// with its game folder. The scan keeps no cache, so every call reads the
// registry and every store file again. Timed on a settled machine, as the
// running program sees it; the first second after seeding, when the machine
// parses its documents again on every call, is reported apart.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "aw/gaming/library.hpp"
#include "aw/test_support/machine_documents.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/sim/machine.hpp"

namespace {

namespace fs = std::filesystem;

class BenchLibrary {
public:
    explicit BenchLibrary(int extra_manifests) {
        if (!aw::win::sim::seed_default_machine(root_)) std::abort();
        const fs::path steamapps = root_ / "drive_c" / "Program Files (x86)" / "Steam" / "steamapps";
        for (int i = 0; i < extra_manifests; ++i) {
            const std::string id = std::to_string(900000 + i);
            const std::string dir = "Bench Game " + id;
            fs::create_directories(steamapps / "common" / dir);
            std::ofstream(steamapps / ("appmanifest_" + id + ".acf"), std::ios::binary)
                << "\"AppState\"\n{\n\t\"appid\"\t\t\"" << id << "\"\n\t\"universe\"\t\t\"1\"\n\t\"name\"\t\t\"Bench Game "
                << id << "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" << dir
                << "\"\n\t\"LastUpdated\"\t\t\"1733011200\"\n\t\"SizeOnDisk\"\t\t\"1209371712\"\n}\n";
        }
        aw::test_support::settle_machine_documents(root_);
        platform_ = aw::win::make_platform({root_});
    }
    const aw::win::Platform& platform() const { return platform_; }
    const fs::path& root() const { return root_; }

private:
    aw::test_support::TempFolder folder_{"aw-games-bench"};
    fs::path root_ = folder_.path();
    aw::win::Platform platform_;
};

// first_second: the machine's documents stamped as just written before each
// call, as in the first second after seeding.
void run(benchmark::State& state, int extra, bool first_second = false) {
    BenchLibrary lib(extra);
    std::size_t games = 0;
    for (auto _ : state) {
        if (first_second) {
            state.PauseTiming();
            aw::test_support::date_machine_documents(lib.root(), std::chrono::seconds(0));
            state.ResumeTiming();
        }
        auto list = aw::gaming::detect_games(lib.platform(), {});
        games = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["games"] = static_cast<double>(games);
}

void BM_GamesListSeededMachine(benchmark::State& state) { run(state, 0); }
void BM_GamesList500Manifests(benchmark::State& state) { run(state, 500); }
void BM_GamesListSeededMachineFirstSecond(benchmark::State& state) { run(state, 0, true); }

BENCHMARK(BM_GamesListSeededMachine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GamesListSeededMachineFirstSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GamesList500Manifests)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
