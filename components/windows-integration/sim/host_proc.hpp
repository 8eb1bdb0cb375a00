#pragma once
// Readers of the Linux host's live figures (/proc and /sys) behind the
// simulated machine's counters and host facts. The root is a parameter so
// that tests can hand in a small fake tree.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "aw/win/sim/live_sources.hpp"

namespace aw::win::sim::proc {

// The whole file with plain read() calls (files under /proc report no size).
std::optional<std::string> read_text(const std::filesystem::path& p);
// The same into a buffer the caller keeps from one read to the next; false
// when the file cannot be opened or read. The host's own files under /proc
// stay open in the reading thread and are read again from their start.
bool read_into(const char* path, std::string& buf);

// /proc/meminfo in bytes ("MemTotal" -> ...).
std::unordered_map<std::string, std::uint64_t> meminfo(const Sources& s);
// The figures of /proc/meminfo that the counters and the host use, in bytes
// (0 when absent).
struct MemInfo {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    std::uint64_t swap_total = 0;
    std::uint64_t swap_free = 0;
    std::uint64_t committed = 0;  // Committed_AS
    std::uint64_t cached = 0;
    std::uint64_t buffers = 0;
    std::uint64_t sreclaimable = 0;
    std::uint64_t sunreclaim = 0;
    std::uint64_t slab = 0;
    std::uint64_t kernel_stack = 0;
    std::uint64_t page_tables = 0;
};
MemInfo parse_meminfo(std::string_view text);
// One reading of the host's live file serves every caller of the same moment
// (the counters and the host's memory status in one tick); a fake tree is
// read on every call.
std::optional<MemInfo> mem_info(const Sources& s);

// /proc/stat: jiffies busy and total, the aggregate line first, then one per CPU.
struct CpuStat {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};
std::vector<CpuStat> cpu_stats(const Sources& s);
// The same into `out`, reusing its storage; false without the file.
bool cpu_stats(const Sources& s, std::vector<CpuStat>& out);
// The aggregate line split as Windows counts: idle (with I/O wait), kernel
// (system, interrupts, steal and idle) and user (with nice), in jiffies.
struct SystemJiffies {
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
};
std::optional<SystemJiffies> system_jiffies(const Sources& s);
std::optional<std::int64_t> boot_time_s(const Sources& s);  // "btime"
// The host's boot time, read once: it does not move while the program runs.
std::optional<std::int64_t> host_boot_time_s();
std::optional<double> uptime_s(const Sources& s);           // /proc/uptime
std::optional<std::uint64_t> vmstat(const Sources& s, std::string_view key);

// Whole disks of /proc/diskstats (no partitions, loop, RAM or mapper devices).
struct DiskStat {
    std::string name;
    std::uint64_t read_sectors = 0;
    std::uint64_t write_sectors = 0;
    std::uint64_t io_ms = 0;  // time spent doing I/O
};
// Which devices are whole disks, by name, as found so far: whether a device
// has a folder under /sys/block does not change while it exists.
using WholeDisks = std::unordered_map<std::string, bool>;
std::vector<DiskStat> disk_stats(const Sources& s);
std::vector<DiskStat> disk_stats(const Sources& s, WholeDisks& known);

// /proc/net/dev without the loopback interface.
struct NetStat {
    std::string name;
    std::uint64_t rx = 0;
    std::uint64_t tx = 0;
};
std::vector<NetStat> net_stats(const Sources& s);

// /sys/class/thermal/thermal_zone*/temp, in zone order.
struct ThermalZone {
    std::string name;  // "thermal_zone0"
    double celsius = 0;
};
std::vector<ThermalZone> thermal_zones(const Sources& s);
// The zones' folders in zone order, and their readings: the host's zones are
// found once, their temperatures read every time.
std::vector<std::filesystem::path> thermal_zone_dirs(const Sources& s);
std::vector<ThermalZone> thermal_zones(const std::vector<std::filesystem::path>& dirs);

// Processor facts from /proc/cpuinfo and cpufreq.
struct CpuInfo {
    std::string model_name;
    std::uint32_t logical = 0;
    std::optional<std::uint32_t> physical_cores;
    std::vector<double> mhz;  // current MHz per CPU, from "cpu MHz"
};
CpuInfo cpu_info(const Sources& s);
// The nominal frequency: cpufreq's base_frequency, else the first "cpu MHz".
std::optional<std::uint32_t> base_mhz(const Sources& s);
// The CPU folders that have a cpufreq folder (none on most virtual machines).
std::vector<std::filesystem::path> cpufreq_dirs(const Sources& s);
// Mean current MHz from cpufreq's scaling_cur_freq; none without cpufreq.
std::optional<double> cpufreq_mhz(const std::vector<std::filesystem::path>& dirs);
// Mean "cpu MHz" of /proc/cpuinfo (costly: the kernel measures each CPU).
std::optional<double> cpuinfo_mhz(const Sources& s);
// Mean current MHz: cpufreq's scaling_cur_freq, else "cpu MHz".
std::optional<double> current_mhz(const Sources& s);
// scaling_max_freq against cpuinfo_max_freq, percent; none without cpufreq.
std::optional<double> performance_limit(const std::vector<std::filesystem::path>& dirs);
std::optional<double> performance_limit(const Sources& s);

std::optional<std::string> host_name(const Sources& s);

}  // namespace aw::win::sim::proc
