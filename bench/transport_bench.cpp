// Round trip of a command over the loopback transport (POST /ipc/<command>,
// dispatcher, state, JSON answer) against the same server handing out a static
// file (GET /), each client on one keep-alive connection. Reports p50 and p99
// per client and the requests per second of all clients: with 8 clients at
// once, each command's throughput over its own with one client tells whether
// its body waits for the others'. The machine's documents are settled, as a
// running program finds them, and the monitor has published a process list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "automation/automation_document.hpp"
#include "aw/common/util.hpp"
#include "aw/gaming/engine.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/monitor/monitor_loop.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/fake_platform.hpp"
#include "aw/test_support/http_client.hpp"
#include "aw/test_support/machine_documents.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/sim/machine.hpp"
#include "lib/state.hpp"
#include "lib/transport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace aw::app;

// One program's worth of shell: a seeded machine, a store, the state, the server.
struct Program {
    Program() {
        (void)aw::win::sim::seed_default_machine(dir / "machine");
        aw::test_support::settle_machine_documents(dir / "machine");
        auto platform = aw::win::make_platform({dir / "machine"});
        auto store = aw::store::open_store(dir / "ardentwave.db").value();
        auto state = std::make_shared<AppState>();
        state->data_dir = dir;
        state->logs_dir = dir / "logs";
        state->reports_dir = dir / "Ardentwave" / "Relatorios";
        state->store = store;
        // Time stands still for the monitor: two steps publish the samples
        // and the process list at once, and nothing samples while timed.
        auto clock = std::make_shared<aw::test_support::ManualClock>();
        clock->wall = aw::now_ms();
        state->monitor = aw::monitor::create_monitor(platform, clock);
        if (auto loop = aw::monitor::open_monitor_loop(state->monitor, platform, nullptr, &classification)) {
            aw::monitor::raise_process_deadline(*state->monitor, 3600000);
            aw::monitor::monitor_step(*loop);
            aw::monitor::monitor_step(*loop);
        }
        state->gaming = std::make_shared<aw::gaming::GamingEngine>(store, state->monitor);
        state->platform = platform;
        state->automation = std::make_shared<automation::AutomationDocument>(store);
        // A history like a user's: a few dozen run reports of a few kilobytes.
        for (int i = 0; i < 30; ++i) {
            aw::ordered_json report = aw::ordered_json::object();
            report["kind"] = "cleanup";
            aw::ordered_json items = aw::ordered_json::array();
            for (int k = 0; k < 40; ++k)
                items.push_back({{"category", "user_temp"}, {"files", 100 + k}, {"bytes", 1048576 * k}, {"ok", true}});
            report["items"] = std::move(items);
            (void)store->save_run("run-" + std::to_string(i), "cleanup", report);
        }
        auto rt = std::make_unique<AsioRuntime>(2, 8);
        runtime = rt.get();
        app = std::make_shared<AppShell>(build_app_context(), native::make_headless_shell(), std::move(rt));
        app->set_platform(platform);
        app->manage(state);
        server = HttpServer::start(runtime->io(), app).value();
    }
    ~Program() {
        server->stop();
        runtime->stop();
    }

    aw::test_support::TempFolder folder{"aw-transport-bench"};
    fs::path dir = folder.path();
    aw::process::ClassificationCache classification;
    AsioRuntime* runtime = nullptr;
    std::shared_ptr<AppShell> app;
    std::shared_ptr<HttpServer> server;
};

Program& program() {
    static Program p;
    return p;
}

template <class Request>
void round_trips(benchmark::State& state, Request request) {
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto reply = request();
        const auto end = std::chrono::steady_clock::now();
        if (reply.status != 200) state.SkipWithError("unexpected status");
        benchmark::DoNotOptimize(reply.body.data());
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    state.SetItemsProcessed(state.iterations());
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * static_cast<double>(us.size())))]; };
    // Each client's percentiles, averaged over the clients.
    state.counters["p50_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
}

void command_round_trips(benchmark::State& state, const std::string& command, const std::string& args) {
    Program& p = program();
    aw::test_support::HttpClient client(p.server->port());
    const std::string token = p.server->access().secret();
    const std::string target = "/ipc/" + command;
    round_trips(state, [&] { return client.post(target, token, args); });
}

BENCHMARK_CAPTURE(command_round_trips, app_status, std::string("app_status"), std::string("{}"))
    ->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(command_round_trips, power_info, std::string("power_info"), std::string("{}"))
    ->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(command_round_trips, history_runs, std::string("history_runs"), std::string(R"({"limit":20})"))
    ->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(command_round_trips, boost_status, std::string("boost_status"), std::string("{}"))
    ->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(command_round_trips, processes, std::string("processes"), std::string("{}"))
    ->Threads(1)->Threads(8)->UseRealTime();

void BM_StaticFileRoundTrip(benchmark::State& state) {
    Program& p = program();
    aw::test_support::HttpClient client(p.server->port());
    const std::string token = p.server->access().secret();
    round_trips(state, [&] {
        return client.send(boost::beast::http::verb::get, "/", {{"X-Ardentwave-Token", token}});
    });
}
BENCHMARK(BM_StaticFileRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
