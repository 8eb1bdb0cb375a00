#pragma once
// What the monitor measures: one sample per tick, and the machine's system
// information, with the JSON forms the front end and the report read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/json.hpp"

namespace aw::monitor {

// One tick. Optional fields are absent when their counter was not added or
// gave no valid value in that tick.
struct MetricSample {
    std::int64_t t = 0;  // Unix ms
    std::optional<double> cpu;
    std::optional<double> cpu_mhz;
    std::optional<double> cpu_perf_limit;
    std::uint64_t ram_used = 0;
    std::uint64_t ram_avail = 0;
    std::optional<std::uint64_t> commit;
    std::optional<std::uint64_t> commit_limit;
    std::optional<double> pagefile_pct;
    std::optional<double> pages_input;
    std::optional<double> disk_read;
    std::optional<double> disk_write;
    std::optional<double> disk_active;
    std::optional<double> net_rx;
    std::optional<double> net_tx;
    std::optional<double> gpu;
    std::optional<std::uint64_t> vram_used;
    std::optional<double> temp_c;

    friend bool operator==(const MetricSample&, const MetricSample&) = default;
};

struct DiskInfo {
    std::string mount;
    std::string name;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    std::optional<std::string> kind;  // "SSD", "HDD"
    std::string fs;
    bool removable = false;
    bool is_system = false;
    friend bool operator==(const DiskInfo&, const DiskInfo&) = default;
};

struct GpuInfo {
    std::string name;
    bool integrated = false;
    std::uint64_t dedicated_vram = 0;
    std::uint64_t shared_mem = 0;
    std::optional<double> util;
    std::optional<std::uint64_t> mem_dedicated_used;
    std::optional<std::uint64_t> mem_shared_used;
    friend bool operator==(const GpuInfo&, const GpuInfo&) = default;
};

struct SystemInfo {
    std::optional<std::string> hostname;
    std::string cpu_name;
    std::optional<std::uint32_t> physical_cores;
    std::uint32_t logical_cores = 0;
    std::optional<std::uint32_t> cpu_base_mhz;
    std::uint64_t ram_total = 0;
    std::vector<GpuInfo> gpus;
    std::vector<DiskInfo> disks;
    std::string os_name;
    std::optional<std::string> os_display_version;
    std::optional<std::string> os_build;
    std::uint64_t uptime_s = 0;
    std::optional<std::string> temp_source;
    friend bool operator==(const SystemInfo&, const SystemInfo&) = default;
};

// Shown beside the temperature: the ACPI zones are not the processor cores.
inline constexpr std::string_view kTempSourceText =
    "Zona térmica ACPI (Windows) — pode não refletir a temperatura do núcleo";

// Every key is always written, in declared order; an absent value, an
// infinite or a NaN real as null.
ordered_json metric_sample_json(const MetricSample& s);
// The same object as compact JSON text, written directly rather than through
// a JSON value: the "metrics" event sends one every second.
std::string metric_sample_text(const MetricSample& s);
ordered_json system_info_json(const SystemInfo& info);

}  // namespace aw::monitor
