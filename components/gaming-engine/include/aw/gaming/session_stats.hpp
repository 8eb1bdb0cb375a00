#pragma once
// A session's running totals, the statistics made of them and the plain-
// language bottleneck notes derived from those statistics.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "aw/common/json.hpp"
#include "aw/gaming/frame_stats.hpp"
#include "aw/monitor/metrics.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/win/gpu_adapters.hpp"

namespace aw::gaming {

struct SessionAccumulators {
    std::uint64_t samples = 0;
    double cpu_sum = 0;
    double cpu_max = 0;
    double gpu_sum = 0;
    std::uint64_t gpu_n = 0;
    std::optional<double> gpu_max;
    std::optional<std::uint64_t> ram_avail_min;
    double pages_input_sum = 0;
    std::uint64_t pages_input_n = 0;
    double game_cpu_sum = 0;
    std::uint64_t game_cpu_n = 0;
    double game_gpu_sum = 0;
    std::uint64_t game_gpu_n = 0;
    std::optional<std::uint64_t> game_mem_max;
    std::optional<double> temp_max;
    double cpu_mhz_sum = 0;
    std::uint64_t cpu_mhz_n = 0;
    double perf_limit_sum = 0;
    std::uint64_t perf_limit_n = 0;
    std::uint64_t battery_samples = 0;

    // One counted tick: the monitor's sample, the battery state and the
    // game's processes.
    void add(const monitor::MetricSample& sample, bool on_battery,
             std::span<const process::ProcessEntry* const> game_processes);
};

struct SessionStats {
    std::uint64_t samples = 0;
    double cpu_avg = 0;
    double cpu_max = 0;
    std::optional<double> gpu_avg;
    std::optional<double> gpu_max;
    std::optional<std::uint64_t> ram_avail_min;
    std::optional<double> pages_input_avg;
    std::optional<double> game_cpu_avg;
    std::optional<double> game_gpu_avg;
    std::optional<std::uint64_t> game_mem_max;
    std::optional<double> temp_max;
    std::optional<double> cpu_mhz_avg;
    std::optional<double> perf_limit_avg;
    std::uint64_t battery_samples = 0;
    std::optional<FpsStats> fps;
    std::optional<std::string> gpu_adapter;
    bool gpu_on_integrated = false;
    friend bool operator==(const SessionStats&, const SessionStats&) = default;
};

ordered_json session_stats_json(const SessionStats& s);

// Averages and extremes of the totals, without frames or adapter.
SessionStats stats_from_accumulators(const SessionAccumulators& a);

// The adapter the game used most: the key with the most ticks (ties: the
// lower key), looked up ignoring ASCII case. Sets `gpu_adapter` and
// `gpu_on_integrated`.
void apply_adapter(SessionStats& stats, const std::unordered_map<std::string, std::uint64_t>& adapter_ticks,
                   std::span<const win::GpuAdapter> adapters);

inline constexpr std::string_view kShortSessionText =
    "Sessão curta demais para identificar gargalos (mínimo de 30 s com o jogo aberto).";

// The bottleneck notes of a finished session; `ram_total` 0 when unknown.
std::vector<std::string> bottlenecks(const SessionStats& stats, std::uint64_t ram_total);

}  // namespace aw::gaming
