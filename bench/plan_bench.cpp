// The one-click optimisation's planning: a whole plan on the simulated default
// machine (snapshot, diagnostics, cleanup analysis, startup entries, actions),
// settled as the running program sees it and, apart, in its first second after
// seeding (documents parsed again on every call); and the rule engine alone
// over a busy machine with 400 processes.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <fmt/format.h>

#include "aw/common/util.hpp"
#include "aw/monitor/monitor_loop.hpp"
#include "aw/optimize/plan.hpp"
#include "aw/optimize/services.hpp"
#include "aw/test_support/fake_platform.hpp"
#include "aw/test_support/machine_documents.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/sim/machine.hpp"

namespace {

using namespace aw;

// Seeds the default machine in a machine subfolder of a temporary folder, with a logs folder
// beside it; the platform is made only when seeding succeeded, over documents settled as a running
// program finds them.
class SimMachine {
public:
    SimMachine() {
        ok_ = win::sim::seed_default_machine(root_ / "machine").has_value();
        if (ok_) test_support::settle_machine_documents(root_ / "machine");
        if (ok_) platform = win::make_platform({root_ / "machine"});
        // Created whether or not seeding succeeded; logs() hands it to the optimisation services.
        std::filesystem::create_directories(root_ / "logs");
    }
    bool ok() const { return ok_; }
    std::filesystem::path logs() const { return root_ / "logs"; }
    // The machine folder, which the first-second run restamps before each plan.
    std::filesystem::path root() const { return root_ / "machine"; }
    win::Platform platform;

private:
    test_support::TempFolder folder_{"aw-plan-bench"};
    std::filesystem::path root_ = folder_.path();
    bool ok_ = false;
};

// first_second: the machine's documents stamped as just written before each plan.
void plan_on_machine(benchmark::State& state, bool first_second) {
    SimMachine machine;
    if (!machine.ok()) {
        state.SkipWithError("cannot seed the machine");
        return;
    }
    // Time stands still, so the planner never waits for a list.
    auto clock = std::make_shared<test_support::ManualClock>();
    clock->wall = aw::now_ms();
    auto shared = monitor::create_monitor(machine.platform, clock);
    process::ClassificationCache cache;
    auto loop = monitor::open_monitor_loop(shared, machine.platform, nullptr, &cache);
    if (!loop) {
        state.SkipWithError("no PDH query");
        return;
    }
    // Pushes the process deadline ahead so the two steps below build a process list: the first
    // only samples, the second builds the first list with every process new.
    monitor::raise_process_deadline(*shared, 3600000);
    monitor::monitor_step(*loop);
    monitor::monitor_step(*loop);

    // Services built over the same platform and given the logs folder.
    const optimize::OptimizeServices services = optimize::platform_services(machine.platform, machine.logs());
    process::Lists lists;
    // Two names on the optimise list, so the planner has processes named for it.
    lists.optimize_names = {"spotify.exe", "discord.exe"};
    // One slot reused by every plan in the loop.
    optimize::PlanSlot slot;
    std::size_t actions = 0;
    for (auto _ : state) {
        // Restamps the documents as just written, untimed, so each timed plan parses them again as
        // in the first second after seeding.
        if (first_second) {
            state.PauseTiming();
            test_support::date_machine_documents(machine.root(), std::chrono::seconds(0));
            state.ResumeTiming();
        }
        auto plan = optimize::plan_optimization(*shared, lists, services, slot);
        actions = plan.actions.size();
        benchmark::DoNotOptimize(plan);
    }
    state.counters["actions"] = static_cast<double>(actions);
}
void BM_PlanOptimizationSim(benchmark::State& state) { plan_on_machine(state, false); }
void BM_PlanOptimizationSimFirstSecond(benchmark::State& state) { plan_on_machine(state, true); }
BENCHMARK(BM_PlanOptimizationSim)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanOptimizationSimFirstSecond)->Unit(benchmark::kMillisecond);

// The rule engine alone, with no platform, on inputs shaped as a busy machine: 62 identical
// high-load samples and 400 varied processes.
void BM_EvaluateRules(benchmark::State& state) {
    optimize::RuleInputs in;
    in.ram_total = 16ull << 30;
    monitor::MetricSample s;
    s.cpu = 90.0;
    s.cpu_perf_limit = 80.0;
    // 1 GiB available of 16 GiB total, 6.25 %.
    s.ram_avail = 1ull << 30;
    s.pages_input = 150.0;
    // Commit at 95 of a limit of 100, that is 95 %.
    s.commit = 95;
    s.commit_limit = 100;
    s.disk_active = 95.0;
    s.temp_c = 92.0;
    in.history.assign(62, s);
    for (std::uint32_t i = 0; i < 400; ++i) {
        process::ProcessEntry p;
        p.pid = 1000 + i;
        p.name = fmt::format("app{}.exe", i);
        p.cpu_avg = static_cast<double>(i % 37);
        p.gpu = static_cast<double>(i % 53);
        // Memory cycles from 0 to 3,000 MiB in steps of 300 MiB, as i % 11 runs from 0 to 10.
        p.mem = (i % 11) * (300ull << 20);
        p.disk_read = static_cast<double>(i * 1000);
        // Every fifth process has closed its window and every third has one; process 0 is both.
        p.window_closed = i % 5 == 0;
        p.has_window = i % 3 == 0;
        p.observed_ms = 60000;
        in.processes.push_back(std::move(p));
    }
    monitor::DiskInfo c;
    c.mount = "C:\\";
    c.total = 1ull << 40;
    // 60 GiB free of 1 TiB on the system disk, about 5.9 %.
    c.free = 60ull << 30;
    c.is_system = true;
    in.disks = {c};
    in.startup_enabled = 14;
    std::size_t findings = 0;
    for (auto _ : state) {
        auto out = optimize::evaluate_rules(in);
        findings = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_EvaluateRules)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
