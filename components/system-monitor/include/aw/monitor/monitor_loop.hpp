#pragma once
// The monitor thread's body, in pieces that tests drive one tick at a time:
// `open_monitor_loop` sets up the PDH query and the thread's own state,
// `run_tick` measures, publishes and calls back once, `monitor_step` is one
// sleep plus one tick. The thread is `while (monitor_step(loop)) {}`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "aw/common/tick_guard.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/process/classify.hpp"
#include "aw/process/process_list.hpp"
#include "aw/win/counters.hpp"
#include "aw/win/gpu_adapters.hpp"
#include "aw/win/pdh.hpp"
#include "aw/win/processes.hpp"

namespace aw::monitor {

// The query's counters, in the order they are added.
enum Counter : std::size_t {
    kCpuUtility,
    kCpuPerformance,
    kCpuFrequency,
    kCpuPerfLimit,
    kPagesInput,
    kCommitted,
    kCommitLimit,
    kPagingUsage,
    kDiskIdle,
    kDiskRead,
    kDiskWrite,
    kNetRx,
    kNetTx,
    kGpuEngine,
    kGpuDedicated,
    kGpuShared,
    kThermal,
    kCounterCount,
};
extern const std::array<std::string_view, kCounterCount> kCounterPaths;

// The machine's overall CPU load from its idle, kernel and user times.
class CpuLoadMeter {
public:
    explicit CpuLoadMeter(win::ProcessApi& api);
    // Percent busy since the previous call (or construction); 0 when the
    // times cannot be read.
    double refresh();

private:
    win::ProcessApi& api_;
    std::optional<win::SystemTimes> last_;
};

// Hottest ACPI zone in °C from kelvin readings, keeping values strictly
// between 0 and 150 °C; none when no value is kept.
std::optional<double> hottest_zone_celsius(const std::vector<win::pdh::InstanceValue>& kelvin);

// Everything the monitor thread owns for its life.
struct MonitorLoop {
    std::shared_ptr<MonitorShared> shared;
    win::Platform platform;
    MetricsCallback callback;
    std::unique_ptr<win::CounterQuery> query;
    std::array<std::optional<win::CounterHandle>, kCounterCount> counters{};
    std::array<win::pdh::ArrayReader, kCounterCount> arrays;  // for the counters read as arrays
    process::ProcessReader reader;
    process::InstanceStatsMap stats;
    process::ClassificationCache* cache;
    CpuLoadMeter cpu_meter;
    std::uint32_t own_pid = 0;
    double logical = 1.0;
    std::optional<std::size_t> primary;
    win::GpuFigureReader gpu_reader;
    std::uint64_t tick = 0;
    double prev_cost = 0.0;
    // The program's own CPU time between odd ticks, through one handle.
    std::unique_ptr<win::ProcessHandle> own_handle;
    std::optional<std::uint64_t> own_cpu_last;  // 100-ns units
    std::int64_t own_mono_last = 0;
    // A tick that throws is logged and the next one runs.
    TickGuard guard;

    MonitorLoop(std::shared_ptr<MonitorShared> shared, win::Platform platform, MetricsCallback callback,
                std::unique_ptr<win::CounterQuery> query, process::ClassificationCache* cache);
};

// Opens the PDH query, adds the counters, collects once and takes the own
// pid, processor count and primary adapter. None when the query cannot be
// opened: then the ERROR event "PDH indisponível; monitoramento desativado"
// is logged and nothing will ever be sampled. `cache` defaults to the
// program's classification cache.
std::unique_ptr<MonitorLoop> open_monitor_loop(std::shared_ptr<MonitorShared> shared, const win::Platform& platform,
                                               MetricsCallback callback,
                                               process::ClassificationCache* cache = nullptr);

// One tick after a sleep of `interval_ms`: measure, publish under the write
// lock, call back. False when `stop` is set at its end.
bool run_tick(MonitorLoop& loop, std::uint64_t interval_ms);

// Reads `slow`, sleeps the interval on the monitor's clock, runs the tick.
// A tick that throws is logged (once a minute for each kind) and counts as
// done: the thread goes on unless `stop` is set.
bool monitor_step(MonitorLoop& loop);

}  // namespace aw::monitor
