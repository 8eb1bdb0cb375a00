#pragma once
// The machine's static and slowly changing facts: host name, processor,
// memory status, performance information, uptime and disks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aw::win {

// MEMORYSTATUSEX.
struct MemoryStatus {
    std::uint32_t memory_load = 0;  // percent
    std::uint64_t total_phys = 0;
    std::uint64_t avail_phys = 0;
    std::uint64_t total_page_file = 0;  // the commit limit
    std::uint64_t avail_page_file = 0;
    std::uint64_t total_virtual = 0;
    std::uint64_t avail_virtual = 0;
};

// PERFORMANCE_INFORMATION, page counts already turned into bytes.
struct PerformanceInfo {
    std::uint64_t commit_total = 0;
    std::uint64_t commit_limit = 0;
    std::uint64_t commit_peak = 0;
    std::uint64_t physical_total = 0;
    std::uint64_t physical_available = 0;
    std::uint64_t system_cache = 0;
    std::uint64_t kernel_total = 0;
    std::uint64_t kernel_paged = 0;
    std::uint64_t kernel_nonpaged = 0;
    std::uint64_t page_size = 0;
    std::uint32_t handle_count = 0;
    std::uint32_t process_count = 0;
    std::uint32_t thread_count = 0;
};

enum class DiskKind : std::uint8_t { Unknown, Ssd, Hdd };

// "SSD", "HDD", or none for an unknown kind.
constexpr std::optional<std::string_view> disk_kind_text(DiskKind kind) noexcept {
    switch (kind) {
        case DiskKind::Ssd: return "SSD";
        case DiskKind::Hdd: return "HDD";
        case DiskKind::Unknown: break;
    }
    return std::nullopt;
}

// One mounted volume of a fixed or removable drive.
struct DiskVolume {
    std::string mount;        // "C:\"
    std::string name;         // volume label
    std::string file_system;  // "NTFS"
    std::uint64_t total = 0;  // bytes
    std::uint64_t free = 0;   // bytes available to the user
    DiskKind kind = DiskKind::Unknown;  // from the device's seek penalty
    bool removable = false;
    bool is_system = false;   // the mount point lies on %SystemDrive% (C: when unset)
};

class HostApi {
public:
    virtual ~HostApi() = default;

    // GetComputerNameExW(ComputerNamePhysicalDnsHostname); none when unreadable.
    virtual std::optional<std::string> host_name() = 0;
    // The processor's brand text as the system reports it (untrimmed); empty when unknown.
    virtual std::string processor_name() = 0;
    // Processor cores; none when the topology cannot be read.
    virtual std::optional<std::uint32_t> physical_cores() = 0;
    // Logical processors, at least 1.
    virtual std::uint32_t logical_processors() = 0;
    // The processor's nominal frequency ("~MHz"); none when unknown.
    virtual std::optional<std::uint32_t> base_mhz() = 0;
    // GlobalMemoryStatusEx; none when the call fails.
    virtual std::optional<MemoryStatus> memory_status() = 0;
    // GetPerformanceInfo; none when the call fails.
    virtual std::optional<PerformanceInfo> performance_info() = 0;
    // GetTickCount64: milliseconds since boot.
    virtual std::uint64_t tick_count_ms() = 0;
    // The volumes of fixed and removable drives, in drive-letter order.
    virtual std::vector<DiskVolume> disks() = 0;
};

}  // namespace aw::win
