// The picture of the machine taken before a plan and after its execution.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "aw/monitor/monitor.hpp"
#include "aw/optimize/plan.hpp"
#include "aw/optimize/services.hpp"

namespace aw::optimize {

namespace {

// Top list length; the loop further down copies at most this many rows of the sorted process list.
constexpr std::size_t kTopCount = 5;
constexpr std::uint32_t kCpuWindowSeconds = 10;

// A NaN CPU average becomes minus infinity, so it sorts after every real figure and the comparator
// stays a strict weak ordering.
double sort_key(double v) { return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v; }

}  // namespace

ContextSnapshot context_snapshot(const monitor::MonitorShared& monitor, const OptimizeServices& services) {
    const monitor::SystemInfo info = monitor::monitor_system_info(monitor);
    const auto latest = monitor::latest_sample(monitor);

    std::vector<process::ProcessEntry> rows = monitor::process_list(monitor);
    // Stable sort, highest average first; rows with equal keys keep the monitor's list order.
    // Sorting only reorders, so `process_count` below still counts every row.
    std::stable_sort(rows.begin(), rows.end(), [](const process::ProcessEntry& a, const process::ProcessEntry& b) {
        return sort_key(a.cpu_avg) > sort_key(b.cpu_avg);
    });

    ContextSnapshot s;
    s.t = monitor.clock().wall_ms();
    s.ram_total = info.ram_total;
    // No sample yet reads as 0 available, not as missing.
    s.ram_avail = latest ? latest->ram_avail : 0;

    double sum = 0.0;
    std::size_t n = 0;
    // Samples without a CPU reading are skipped rather than counted as 0. For example, readings
    // 40, none and 60 give 50. When no sample has a reading, `cpu_avg_10s` stays empty.
    for (const auto& sample : monitor::sample_history(monitor, kCpuWindowSeconds, 0)) {
        if (sample.cpu) {
            sum += *sample.cpu;
            ++n;
        }
    }
    if (n != 0) s.cpu_avg_10s = sum / static_cast<double>(n);

    // Removable drives are left out; every other drive is kept with its free bytes.
    for (const auto& d : info.disks)
        if (!d.removable) s.disks.emplace_back(d.mount, d.free);

    for (std::size_t i = 0; i < rows.size() && i < kTopCount; ++i) {
        const auto& r = rows[i];
        TopProcess t;
        t.pid = r.pid;
        // The program's own process is labelled so it can be told apart in the top list.
        t.name = r.category == process::ProcessClass::Own ? fmt::format("Ardentwave ({})", r.name) : r.name;
        t.cpu_avg = r.cpu_avg;
        t.mem = r.mem;
        s.top.push_back(std::move(t));
    }

    // An unset listing function leaves the count at 0.
    if (services.list_startup_entries)
        for (const auto& e : services.list_startup_entries())
            if (e.enabled) ++s.startup_enabled;
    s.process_count = rows.size();
    return s;
}

ordered_json context_snapshot_json(const ContextSnapshot& s) {
    ordered_json j = ordered_json::object();
    j["t"] = s.t;
    j["ram_total"] = s.ram_total;
    j["ram_avail"] = s.ram_avail;
    // An empty average is written as JSON null, not as 0.
    j["cpu_avg_10s"] = s.cpu_avg_10s ? ordered_json(*s.cpu_avg_10s) : ordered_json(nullptr);
    ordered_json disks = ordered_json::array();
    for (const auto& [mount, free] : s.disks) disks.push_back(ordered_json::array({mount, free}));
    j["disks"] = std::move(disks);
    ordered_json top = ordered_json::array();
    for (const auto& t : s.top) {
        ordered_json p = ordered_json::object();
        p["pid"] = t.pid;
        p["name"] = t.name;
        p["cpu_avg"] = t.cpu_avg;
        p["mem"] = t.mem;
        top.push_back(std::move(p));
    }
    j["top"] = std::move(top);
    j["process_count"] = s.process_count;
    j["startup_enabled"] = s.startup_enabled;
    return j;
}

}  // namespace aw::optimize
