/*
 * Builds the business report from the monitor, the diagnostics engine and the operation journal,
 * derives its health and maintenance advice, and serializes it to ordered JSON.
 * build_business_report takes system info and the latest sample, runs diagnostics, sorts the top
 * CPU and memory processes under the monitor's read lock, and keeps recent operations and their
 * failures. The advice is derived from system info and the number of findings.
 */
#include "aw/business/report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>

#include "aw/common/util.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/optimize/services.hpp"

namespace aw::business {

namespace {

// Bytes per GiB, 2^30.
constexpr double kGiB = 1073741824.0;
constexpr double kRamAdviceGiB = 7.5;
constexpr double kLowFreePct = 15.0;
// Seven days in seconds.
constexpr std::uint64_t kUptimeAdviceS = 604800;

// The program's own processes are labelled with its name; disk_rate is read plus write.
TopProcessRow top_row(const process::ProcessEntry& e) {
    TopProcessRow row;
    row.name = e.category == process::ProcessClass::Own ? fmt::format("Ardentwave ({})", e.name) : e.name;
    row.pid = e.pid;
    row.cpu_avg = e.cpu_avg;
    row.mem = e.mem;
    row.disk_rate = e.disk_read + e.disk_write;
    return row;
}

// Orders references into the list, copying only the rows kept.
template <class Less>
std::vector<TopProcessRow> top_rows(const std::vector<process::ProcessEntry>& rows, std::size_t count, Less before) {
    // Sorting pointers avoids copying whole entries; stable_sort keeps monitor order among ties,
    // and only the first count rows are converted.
    std::vector<const process::ProcessEntry*> order;
    order.reserve(rows.size());
    for (const auto& e : rows) order.push_back(&e);
    std::stable_sort(order.begin(), order.end(), [&](const auto* a, const auto* b) { return before(*a, *b); });
    std::vector<TopProcessRow> out;
    for (std::size_t i = 0; i < order.size() && i < count; ++i) out.push_back(top_row(*order[i]));
    return out;
}

// The total order of doubles (NaN of either sign at the ends), as a key.
std::int64_t total_order_key(double v) {
    std::int64_t bits;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof bits);
    // For a negative double, flipping every bit but the sign reverses the order of the negative
    // magnitudes, so plain integer comparison follows numeric order: -0.0 maps to -1 just below
    // +0.0 at 0, NaNs with the sign bit set fall below -inf, and the others above +inf.
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

}  // namespace

aw::ordered_json top_process_row_json(const TopProcessRow& row) {
    aw::ordered_json j = aw::ordered_json::object();
    j["name"] = row.name;
    j["pid"] = row.pid;
    j["cpu_avg"] = row.cpu_avg;
    j["mem"] = row.mem;
    j["disk_rate"] = row.disk_rate;
    return j;
}

aw::ordered_json business_report_json(const BusinessReport& r) {
    auto rows = [](const std::vector<TopProcessRow>& list) {
        aw::ordered_json a = aw::ordered_json::array();
        for (const auto& row : list) a.push_back(top_process_row_json(row));
        return a;
    };
    aw::ordered_json j = aw::ordered_json::object();
    j["generated_at"] = r.generated_at;
    j["app_version"] = r.app_version;
    j["system"] = monitor::system_info_json(r.system);
    j["health"] = r.health;
    j["ram_total"] = r.ram_total;
    j["ram_avail"] = r.ram_avail;
    j["top_cpu"] = rows(r.top_cpu);
    j["top_mem"] = rows(r.top_mem);
    j["diagnostics"] = optimize::finding_list_json(r.diagnostics);
    j["events"] = store::operation_records_json(r.events);
    j["failures"] = store::operation_records_json(r.failures);
    j["maintenance"] = r.maintenance;
    return j;
}

std::vector<TopProcessRow> top_cpu_rows(const std::vector<process::ProcessEntry>& rows, std::size_t count) {
    return top_rows(rows, count, [](const process::ProcessEntry& a, const process::ProcessEntry& b) {
        // The integer key keeps the comparator a strict weak ordering even when cpu_avg is NaN; in
        // this descending order a positive-sign NaN ranks first.
        return total_order_key(a.cpu_avg) > total_order_key(b.cpu_avg);
    });
}

std::vector<TopProcessRow> top_mem_rows(const std::vector<process::ProcessEntry>& rows, std::size_t count) {
    return top_rows(rows, count,
                    [](const process::ProcessEntry& a, const process::ProcessEntry& b) { return a.mem > b.mem; });
}

std::vector<store::OperationRecord> events_since(const std::vector<store::OperationRecord>& records,
                                                 std::int64_t cutoff_ms) {
    std::vector<store::OperationRecord> out;
    for (const auto& r : records)
        if (r.started_at >= cutoff_ms) out.push_back(r);
    return out;
}

std::vector<store::OperationRecord> failed_operations(const std::vector<store::OperationRecord>& records) {
    std::vector<store::OperationRecord> out;
    for (const auto& r : records)
        if (r.status == store::OperationStatus::Failed) out.push_back(r);
    return out;
}

Advice report_advice(const monitor::SystemInfo& system, std::size_t finding_count) {
    Advice a;
    // Health always gets at least this finding-count line.
    if (finding_count == 0) a.health.emplace_back("Nenhum problema detectado pelo motor de regras.");
    else if (finding_count == 1) a.health.emplace_back("1 problema detectado pelo motor de regras.");
    else a.health.push_back(fmt::format("{} problemas detectados pelo motor de regras.", finding_count));

    const double gib = static_cast<double>(system.ram_total) / kGiB;
    // Example: 8589934592 bytes is 8.0 GiB and gives no advice; 4294967296 is 4.0 and does.
    if (!(gib >= kRamAdviceGiB))
        a.maintenance.push_back(fmt::format(
            "RAM instalada ({} GB) abaixo de 8 GB: insuficiente para uso corporativo moderno.",
            format_whole(gib)));

    for (const auto& d : system.disks) {
        // Removable drives are skipped, and so are zero-size ones, avoiding a division by zero
        // below.
        if (d.removable || d.total == 0) continue;
        // Example: 50 GiB free of 500 is 10%, under the 15% threshold, so a free-space line is
        // added.
        const double pct = static_cast<double>(d.free) / static_cast<double>(d.total) * 100.0;
        a.health.push_back(fmt::format("Unidade {}: {} livres ({}%) \u00b7 {}", d.mount, format_bytes(d.free),
                                       format_whole(pct), d.kind.value_or("tipo não detectado")));
        if (d.kind && *d.kind == "HDD" && d.is_system)
            a.maintenance.push_back(fmt::format(
                "A unidade do sistema {} é HDD: migrar para SSD é a melhoria de desempenho mais perceptível.",
                d.mount));
        if (pct < kLowFreePct)
            a.maintenance.push_back(
                fmt::format("Liberar espaço na unidade {} ({}% livre).", d.mount, format_whole(pct)));
    }

    if (system.uptime_s > kUptimeAdviceS)
        a.maintenance.push_back(fmt::format(
            "Computador ligado há {} dias sem reiniciar: reinicie para aplicar atualizações.", system.uptime_s / 86400));

    // The fallback line appears only when no maintenance advice was produced.
    if (a.maintenance.empty())
        a.maintenance.emplace_back("Nenhuma manutenção preventiva necessária com base nos dados coletados.");
    return a;
}

BusinessReport build_business_report(monitor::MonitorShared& monitor, store::SnapshotStore& store,
                                     const process::Lists& lists, const optimize::OptimizeServices& services,
                                     aw::Clock& clock) {
    monitor::request_process_details(monitor);
    BusinessReport r;
    r.system = monitor::monitor_system_info(monitor);
    const auto sample = monitor::latest_sample(monitor);
    // Zero when the monitor has no sample yet.
    r.ram_avail = sample ? sample->ram_avail : 0;
    r.diagnostics = optimize::run_diagnostics(monitor, lists, services);

    // Sorted under the monitor's read lock, so only the top rows are copied.
    monitor.read([&](const monitor::MonitorDynamic& d) {
        r.top_cpu = top_cpu_rows(d.process_rows, kTopRows);
        r.top_mem = top_mem_rows(d.process_rows, kTopRows);
    });

    // The clock is clamped at zero before the window is subtracted; only operations among the
    // first kEventQueryLimit listed are considered, and a failed listing leaves events empty.
    const std::int64_t cutoff = std::max<std::int64_t>(clock.wall_ms(), 0) - kEventWindowMs;
    if (auto ops = store.list_operations(kEventQueryLimit)) r.events = events_since(*ops, cutoff);
    // Failures come from the windowed events, not from all stored operations.
    r.failures = failed_operations(r.events);

    Advice advice = report_advice(r.system, r.diagnostics.size());
    r.health = std::move(advice.health);
    r.maintenance = std::move(advice.maintenance);

    // The clock is read a second time here, so generated_at can be slightly later than the event
    // cutoff's base.
    r.generated_at = static_cast<std::uint64_t>(std::max<std::int64_t>(clock.wall_ms(), 0));
    r.app_version = std::string(kAppVersion);
    r.ram_total = r.system.ram_total;
    return r;
}

}  // namespace aw::business
