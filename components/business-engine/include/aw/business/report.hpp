#pragma once
// The machine report: system information, a health summary, the top CPU and
// memory consumers, the journalled operations of the last 30 days and their
// failures, and preventive-maintenance advice. Built fresh on every call and
// never stored.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aw/common/clock.hpp"
#include "aw/common/json.hpp"
#include "aw/monitor/metrics.hpp"
#include "aw/optimize/diagnostics.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::monitor {
class MonitorShared;
}
namespace aw::optimize {
struct OptimizeServices;
}

namespace aw::business {

inline constexpr std::string_view kAppVersion = "0.1.0";
inline constexpr std::size_t kTopRows = 10;
inline constexpr std::int64_t kEventWindowMs = 2'592'000'000;  // 30 days
inline constexpr std::uint32_t kEventQueryLimit = 500;

struct TopProcessRow {
    std::string name;  // "Ardentwave ({name})" for the program's own processes
    std::uint32_t pid = 0;
    double cpu_avg = 0.0;
    std::uint64_t mem = 0;
    double disk_rate = 0.0;  // read + write, bytes per second

    friend bool operator==(const TopProcessRow&, const TopProcessRow&) = default;
};

struct BusinessReport {
    std::uint64_t generated_at = 0;
    std::string app_version;
    monitor::SystemInfo system;
    std::vector<std::string> health;
    std::uint64_t ram_total = 0;
    std::uint64_t ram_avail = 0;
    std::vector<TopProcessRow> top_cpu;
    std::vector<TopProcessRow> top_mem;
    std::vector<optimize::Finding> diagnostics;
    std::vector<store::OperationRecord> events;
    std::vector<store::OperationRecord> failures;
    std::vector<std::string> maintenance;
};

aw::ordered_json top_process_row_json(const TopProcessRow& row);
// The keys of BusinessReport in declared order.
aw::ordered_json business_report_json(const BusinessReport& report);

// The first `count` processes by smoothed CPU (largest first; equal values in
// list order, compared in the total order of doubles), and by memory.
std::vector<TopProcessRow> top_cpu_rows(const std::vector<process::ProcessEntry>& rows, std::size_t count);
std::vector<TopProcessRow> top_mem_rows(const std::vector<process::ProcessEntry>& rows, std::size_t count);

// The records started at or after `cutoff_ms`, in the given order.
std::vector<store::OperationRecord> events_since(const std::vector<store::OperationRecord>& records,
                                                 std::int64_t cutoff_ms);
std::vector<store::OperationRecord> failed_operations(const std::vector<store::OperationRecord>& records);

struct Advice {
    std::vector<std::string> health;
    std::vector<std::string> maintenance;
};
// The findings summary and one line per fixed drive; the RAM, drive and
// uptime advice (or the line saying there is none). Percentages and GB are
// whole numbers with exact halves to the even number, as every number text
// of the program.
Advice report_advice(const monitor::SystemInfo& system, std::size_t finding_count);

// Gathers everything from the monitor, the rules and the journal; reads the
// wall clock of `clock` for the 30-day cut-off and, last, for `generated_at`.
// Never fails: a journal that cannot be read leaves the events empty.
BusinessReport build_business_report(monitor::MonitorShared& monitor, store::SnapshotStore& store,
                                     const process::Lists& lists, const optimize::OptimizeServices& services,
                                     aw::Clock& clock);

}  // namespace aw::business
