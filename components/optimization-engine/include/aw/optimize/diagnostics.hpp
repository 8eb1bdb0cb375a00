#pragma once
// The diagnostic rules: one look at the machine turned into a short list of
// findings. Ten fixed rules with fixed thresholds; nothing is configurable.
//
// Numbers in the texts: "whole" and "one decimal" round the exact binary
// value of the real number, exact halves to the even digit (89.5 -> "90",
// 90.5 -> "90", 0.25 -> "0.2"), the same rule `format_bytes` follows for its
// tenths; sizes are `format_bytes` of the value truncated to whole bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/json.hpp"
#include "aw/monitor/metrics.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::monitor {
class MonitorShared;
}

namespace aw::optimize {

struct OptimizeServices;

enum class Severity : std::uint8_t { Info, Warning, Critical };

// "info", "warning", "critical".
std::string_view severity_word(Severity severity) noexcept;

struct Finding {
    std::string rule;  // cpu_sustained, memory_pressure, disk_busy, perf_limited, bg_cpu, bg_gpu,
                       // proc_ram, lingering, low_disk, startup_many
    Severity severity = Severity::Info;
    std::string title;
    std::string problem;
    std::optional<std::string> component;
    std::optional<std::uint32_t> pid;
    std::string metric;
    std::string impact;
    std::string action;
    store::Risk risk = store::Risk::Low;
    bool requires_admin = false;
    bool reversible = false;
    std::string reason;

    friend bool operator==(const Finding&, const Finding&) = default;
};

// What the rules look at.
struct RuleInputs {
    // Enabled startup entries; the startup rule is skipped without it.
    std::optional<std::uint64_t> startup_enabled;
    // The monitor's samples of the last 62 seconds, oldest first.
    std::vector<monitor::MetricSample> history;
    // The monitor's process list with the list flags set.
    std::vector<process::ProcessEntry> processes;
    std::vector<monitor::DiskInfo> disks;
    std::uint64_t ram_total = 0;  // 0 when unknown
};

// The thresholds, as the rules and their texts use them.
namespace rules {
inline constexpr std::size_t kWindowSamples = 60;
inline constexpr std::size_t kMinWindowSamples = 30;
inline constexpr std::uint32_t kHistorySeconds = 62;
inline constexpr double kCpuSustained = 85.0;
inline constexpr double kTopCpuMin = 5.0;
inline constexpr double kAvailRatio = 0.1;
inline constexpr double kPagesPerSecond = 100.0;
inline constexpr double kCommitRatio = 0.9;
inline constexpr double kDiskActive = 90.0;
inline constexpr double kPerfLimit = 90.0;
inline constexpr double kPerfLoad = 50.0;
inline constexpr double kThermalC = 90.0;
inline constexpr std::int64_t kObservedMs = 30000;
inline constexpr double kBgCpu = 15.0;
inline constexpr double kBgGpu = 40.0;
inline constexpr double kLingeringCpu = 2.0;
inline constexpr std::uint64_t kLingeringMem = 524288000;  // 500 MiB
inline constexpr double kLowDiskRatio = 0.1;
inline constexpr std::uint64_t kLowDiskBytes = 10737418240;  // 10 GiB
inline constexpr std::uint64_t kStartupMany = 10;
}  // namespace rules

// The rule engine: a pure function of its inputs, findings sorted by
// severity (critical first), equal severities in the order the rules made them.
std::vector<Finding> evaluate_rules(const RuleInputs& inputs);

// Reads the inputs: the process list marked from `lists`, the system
// information, 62 s of history, the count of enabled startup entries. Each
// read takes the monitor's lock on its own.
RuleInputs gather_rule_inputs(const monitor::MonitorShared& monitor, const process::Lists& lists,
                              const OptimizeServices& services);

// gather_rule_inputs, then evaluate_rules. Never fails.
std::vector<Finding> run_diagnostics(const monitor::MonitorShared& monitor, const process::Lists& lists,
                                     const OptimizeServices& services);

// The keys of Finding in declared order; absent component and pid as null.
ordered_json finding_json(const Finding& finding);
ordered_json finding_list_json(const std::vector<Finding>& findings);
// The inverse of finding_json; none for anything else.
std::optional<Finding> finding_from_json(const ordered_json& doc);

}  // namespace aw::optimize
