/*
 * Runs the sampling itself. open_monitor_loop builds the MonitorLoop once. Each run_tick collects
 * the PDH query and derives one MetricSample from the counters, host memory and GPU figures; on
 * some ticks it also builds the process list and the program's own figures. It then publishes
 * under the write lock and calls back. monitor_step picks the interval from slow, pauses and runs
 * one guarded tick.
 */
#include "aw/monitor/monitor_loop.hpp"

#include <algorithm>

#include "aw/common/log.hpp"
#include "aw/win/host.hpp"
#include "aw/win/pdh.hpp"

namespace aw::monitor {

// Indexed by Counter, so entries must stay in the enum's order; the network and thermal (*) paths
// are read per instance and summed or scanned.
const std::array<std::string_view, kCounterCount> kCounterPaths = {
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
    "\\Network Interface(*)\\Bytes Received/sec",
    "\\Network Interface(*)\\Bytes Sent/sec",
    win::kGpuEnginePath,
    win::kGpuDedicatedUsagePath,
    win::kGpuSharedUsagePath,
    "\\Thermal Zone Information(*)\\Temperature",
};

namespace {

constexpr std::string_view kLogTarget = "aw_monitor";
constexpr double kKelvinOffset = 273.15;

}  // namespace

CpuLoadMeter::CpuLoadMeter(win::ProcessApi& api) : api_(api), last_(api.system_times()) {}

double CpuLoadMeter::refresh() {
    const std::optional<win::SystemTimes> now = api_.system_times();
    double load = 0.0;
    if (now && last_) {
        // Differences are taken first, but the condition below rejects any counter that went
        // backwards before a wrapped value is used. Example: idle 60, kernel 80, user 20 give
        // total 100, busy 40, load 40%.
        const std::uint64_t idle = now->idle - last_->idle;
        // The kernel time includes the idle time.
        const std::uint64_t total = (now->kernel - last_->kernel) + (now->user - last_->user);
        if (now->idle >= last_->idle && now->kernel >= last_->kernel && now->user >= last_->user && total > 0 &&
            idle <= total)
            load = 100.0 * static_cast<double>(total - idle) / static_cast<double>(total);
    }
    // A failed read keeps the old baseline, so the next successful call measures across the gap.
    if (now) last_ = now;
    return load;
}

std::optional<double> hottest_zone_celsius(const std::vector<win::pdh::InstanceValue>& kelvin) {
    std::optional<double> hottest;
    for (const auto& zone : kelvin) {
        // Example: 300.15 K gives 27 °C and is kept; 273.15 K gives 0 and 423.15 K gives 150, and
        // both are skipped.
        const double c = zone.value - kKelvinOffset;
        // 0 °C and 150 °C and beyond are sensor placeholders, not readings.
        if (c > 0.0 && c < 150.0 && (!hottest || c > *hottest)) hottest = c;
    }
    return hottest;
}

// reader and guard use shared and platform, which are declared earlier and so already initialised;
// cpu_meter takes its first times baseline here. A null cache selects the program-wide
// classification cache.
MonitorLoop::MonitorLoop(std::shared_ptr<MonitorShared> shared_state, win::Platform platform_in,
                         MetricsCallback callback_in, std::unique_ptr<win::CounterQuery> query_in,
                         process::ClassificationCache* cache_in)
    : shared(std::move(shared_state)),
      platform(std::move(platform_in)),
      callback(std::move(callback_in)),
      query(std::move(query_in)),
      reader(*platform.processes, shared->clock_ptr()),
      cache(cache_in != nullptr ? cache_in : &process::process_classification_cache()),
      cpu_meter(*platform.processes),
      guard(kLogTarget, "aw-monitor", shared->clock_ptr()) {}

std::unique_ptr<MonitorLoop> open_monitor_loop(std::shared_ptr<MonitorShared> shared, const win::Platform& platform,
                                               MetricsCallback callback, process::ClassificationCache* cache) {
    auto query = platform.counters->open_query();
    if (!query) {
        log::error(kLogTarget, "PDH indisponível; monitoramento desativado");
        return nullptr;
    }
    auto loop = std::make_unique<MonitorLoop>(std::move(shared), platform, std::move(callback), std::move(*query),
                                              cache);
    // Each counter is added separately; one that cannot be added stays empty, and instance_sum,
    // memory_map and the thermal read then skip it.
    for (std::size_t i = 0; i < kCounterCount; ++i) loop->counters[i] = win::pdh::add_counter(*loop->query, kCounterPaths[i]);
    (void)loop->query->collect();  // the rate counters' first reading

    win::ProcessApi& api = *loop->platform.processes;
    loop->own_pid = api.current_pid();
    loop->logical = std::max(1.0, static_cast<double>(loop->shared->static_info.logical_cores));
    loop->primary = win::primary_adapter(loop->shared->adapters);

    // The baseline of the program's own CPU time.
    if (auto h = api.open(loop->own_pid, win::access::query_limited_information)) {
        // Keeping the handle lets measure_own reuse it; if the open fails here, measure_own
        // retries on each run.
        loop->own_handle = std::move(*h);
        if (auto t = loop->own_handle->times()) loop->own_cpu_last = t->cpu.kernel + t->cpu.user;
    }
    loop->own_mono_last = loop->shared->clock().mono_us();
    return loop;
}

namespace {

std::optional<double> value(MonitorLoop& loop, Counter c) {
    return win::pdh::counter_value(*loop.query, loop.counters[c]);
}

// Sum of every instance; present whenever the counter was added.
std::optional<double> instance_sum(MonitorLoop& loop, Counter c) {
    // A counter with no instances still gives 0, not absent.
    if (!loop.counters[c]) return std::nullopt;
    double sum = 0.0;
    for (const auto& i : loop.arrays[c].read(*loop.query, *loop.counters[c])) sum += i.value;
    return sum;
}

struct OwnFigures {
    double cpu = 0.0;
    std::uint64_t mem = 0;
};

// The program's CPU use since the previous measurement, as a share of the
// whole machine, and its working set.
std::optional<OwnFigures> measure_own(MonitorLoop& loop) {
    Clock& clock = loop.shared->clock();
    if (!loop.own_handle) {
        auto h = loop.platform.processes->open(loop.own_pid, win::access::query_limited_information);
        if (!h) return std::nullopt;
        loop.own_handle = std::move(*h);
    }
    auto times = loop.own_handle->times();
    auto mem = loop.own_handle->memory();
    const std::int64_t mono = clock.mono_us();
    // On failure nothing is updated, so the next measurement spans from the last good one.
    if (!times || !mem) return std::nullopt;
    const std::uint64_t cpu_total = times->cpu.kernel + times->cpu.user;
    OwnFigures f;
    f.mem = mem->working_set;
    const std::int64_t elapsed_us = mono - loop.own_mono_last;
    // Example: 20,000,000 units (2 s of CPU) over 2,000,000 µs gives 100, one processor fully
    // busy; with logical 8 that is 12.5% of the machine. The first measurement, or a CPU time that
    // went backwards, gives 0 and only resets the baseline.
    if (loop.own_cpu_last && elapsed_us > 0 && cpu_total >= *loop.own_cpu_last) {
        // 100-ns units over microseconds: ×10 for the same unit, ×100 for percent.
        const double usage = static_cast<double>(cpu_total - *loop.own_cpu_last) /
                             (static_cast<double>(elapsed_us) * 10.0) * 100.0;
        f.cpu = usage / loop.logical;
    }
    loop.own_cpu_last = cpu_total;
    loop.own_mono_last = mono;
    return f;
}

}  // namespace

bool run_tick(MonitorLoop& loop, std::uint64_t interval_ms) {
    MonitorShared& shared = *loop.shared;
    Clock& clock = shared.clock();
    win::CounterQuery& query = *loop.query;
    // The cost runs from here to just before publish, excluding the lock wait and the callback;
    // one collect per tick means every counter read below comes from the same collection.
    const std::int64_t started_us = clock.mono_us();

    (void)query.collect();

    const std::optional<win::MemoryStatus> mem = shared.host().memory_status();
    // A failed memory query gives 0 for both values, so ram_used and ram_avail read 0.
    const std::uint64_t total_phys = mem ? mem->total_phys : 0;
    const std::uint64_t avail_phys = mem ? mem->avail_phys : 0;

    auto memory_map = [&](Counter c) {
        if (!loop.counters[c]) return win::GpuMemoryMap{};
        return win::gpu_memory_by_instance(loop.arrays[c].read(query, *loop.counters[c]));
    };
    MetricSample s;
    s.t = clock.wall_ms();
    // Every other tick measures the program itself, and lists the processes
    // while someone wants them.
    const bool measures_self = loop.tick % 2 == 1;
    // Tick 0 is even, so the first tick never measures the program itself; at one second per tick,
    // the self figures and the list refresh every two seconds.
    const bool lists_processes = measures_self && s.t < shared.process_deadline_ms.load();

    const win::GpuMemoryMap dedicated = memory_map(kGpuDedicated);
    const win::GpuMemoryMap shared_mem = memory_map(kGpuShared);
    win::GpuFigures gpu = loop.gpu_reader.figures(shared.adapters, loop.primary, query, loop.counters[kGpuEngine],
                                                  dedicated, shared_mem, lists_processes);

    if (loop.counters[kThermal]) s.temp_c = hottest_zone_celsius(loop.arrays[kThermal].read(query, *loop.counters[kThermal]));

    // The utility counter can exceed 100, hence the cap; without that counter the idle-time meter
    // is used, whose baseline dates from its last refresh.
    if (auto utility = value(loop, kCpuUtility))
        s.cpu = std::min(*utility, 100.0);
    else
        s.cpu = loop.cpu_meter.refresh();
    const auto frequency = value(loop, kCpuFrequency);
    const auto performance = value(loop, kCpuPerformance);
    // Example: 3000 MHz at 120% performance gives 3600 MHz.
    if (frequency && performance) s.cpu_mhz = *frequency * *performance / 100.0;
    s.cpu_perf_limit = value(loop, kCpuPerfLimit);
    s.pages_input = value(loop, kPagesInput);
    s.pagefile_pct = value(loop, kPagingUsage);
    s.disk_read = value(loop, kDiskRead);
    s.disk_write = value(loop, kDiskWrite);
    s.commit = value(loop, kCommitted).transform(win::pdh::to_u64_saturating);
    s.commit_limit = value(loop, kCommitLimit).transform(win::pdh::to_u64_saturating);
    s.disk_active = value(loop, kDiskIdle).transform([](double idle) { return std::clamp(100.0 - idle, 0.0, 100.0); });
    s.net_rx = instance_sum(loop, kNetRx);
    s.net_tx = instance_sum(loop, kNetTx);
    // min keeps the subtraction from wrapping if the available memory exceeds the total.
    s.ram_used = total_phys - std::min(avail_phys, total_phys);
    s.ram_avail = avail_phys;
    s.gpu = gpu.gpu;
    s.vram_used = gpu.vram_used;

    std::optional<std::vector<ProcessEntry>> rows;
    std::optional<OwnFigures> own;
    if (lists_processes)
        rows = process::build_process_list(process::process_env(loop.platform), loop.reader, loop.stats, *loop.cache,
                                           gpu.per_process, loop.logical, loop.own_pid);
    if (measures_self) own = measure_own(loop);

    const double cost = static_cast<double>(clock.mono_us() - started_us) / 1000.0;
    // A running average that weights the new cost by a tenth: a previous 10 ms and a cost of 20 ms
    // give 11 ms; tick 0 starts from its raw cost.
    const double smoothed = loop.tick == 0 ? cost : 0.9 * loop.prev_cost + 0.1 * cost;
    loop.prev_cost = smoothed;

    shared.publish([&](MonitorDynamic& d) {
        d.sample_ring.push(s);
        // GPU stats are replaced each tick, while the process list and self figures keep their
        // previous values on ticks that do not produce them.
        d.adapter_stats = std::move(gpu.stats);
        if (rows) {
            d.process_rows = std::move(*rows);
            ++d.lists_published;
        }
        if (own) {
            d.self_cpu = own->cpu;
            d.self_mem = own->mem;
        }
        d.sample_cost_ms = smoothed;
        d.interval_ms = interval_ms;
    });

    // Called after the write lock is released, so the callback can read the shared state without
    // blocking on its own thread's lock.
    if (loop.callback) loop.callback(s);
    ++loop.tick;
    return !shared.stop.load();
}

bool monitor_step(MonitorLoop& loop) {
    // slow is read once per step, so a change takes effect with the next pause.
    const std::uint64_t interval = loop.shared->slow.load() ? 2000 : 1000;
    if (!loop.shared->pause_ms(static_cast<std::int64_t>(interval))) return false;
    bool go_on = true;
    if (!loop.guard.run([&] { go_on = run_tick(loop, interval); })) {
        // The tick's count moves on, so a tick that throws on the self
        // measurement does not throw at every tick after it.
        ++loop.tick;
        return !loop.shared->stop.load();
    }
    return go_on;
}

}  // namespace aw::monitor
