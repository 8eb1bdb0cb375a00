// Host facts through the Windows API.
#include <windows.h>

#include <psapi.h>
#include <winioctl.h>

#include <cwctype>
#include <vector>

#include "../src/backends.hpp"
#include "aw/common/text.hpp"
#include "aw/win/host.hpp"
#include "aw/win/win32/wide.hpp"

namespace aw::win {

namespace {

// Gathers host facts: computer name, processor name, physical and logical processor counts, base
// clock from the registry, memory and performance counters, uptime ticks, and fixed or removable
// volumes. Every method queries the system afresh on each call, and none keeps state. Failures
// mostly appear as an empty optional or a fallback value rather than an error code. disks combines
// drive enumeration, free-space and volume queries, a seek-penalty probe for each drive and the
// SystemDrive variable to mark the system volume.
constexpr const wchar_t* kCpuKey = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// Removable drives without media must fail quietly instead of asking the user
// to insert a disk.
class QuietErrors {
public:
    // The thread's previous mode is saved and restored on destruction, so the change lasts only as
    // long as the object and affects only this thread.
    QuietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
    ~QuietErrors() { SetThreadErrorMode(previous_, nullptr); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    DWORD previous_ = 0;
};

DiskKind seek_penalty_kind(const std::wstring& root) {
    // "C:\" -> "\\.\C:"
    const std::wstring device = L"\\\\.\\" + root.substr(0, 2);
    // Access 0 opens the volume for property queries without needing read rights.
    HANDLE h = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return DiskKind::Unknown;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR desc{};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &desc, sizeof(desc),
                                    &returned, nullptr);
    CloseHandle(h);
    // A failing ioctl or a reply shorter than the descriptor gives Unknown rather than a guess.
    if (!ok || returned < sizeof(desc)) return DiskKind::Unknown;
    // A seek penalty is reported as Hdd and its absence as Ssd.
    return desc.IncursSeekPenalty ? DiskKind::Hdd : DiskKind::Ssd;
}

std::string system_drive() {
    wchar_t buf[64];
    const DWORD n = GetEnvironmentVariableW(L"SystemDrive", buf, 64);
    // n of 0 means the variable is unset. n of 64 or more is the size needed rather than a length.
    // Both fall back to C:.
    if (n == 0 || n >= 64) return "C:";
    auto text = narrow_strict(std::wstring_view(buf, n));
    // Upper-cased so that the prefix test in disks also matches a root written in lower case.
    return text ? ascii_upper(*text) : std::string("C:");
}

class Win32Host final : public HostApi {
public:
    std::optional<std::string> host_name() override {
        DWORD size = 0;
        // The first call, with no buffer, only reports the size needed in size.
        GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
        if (size == 0) return std::nullopt;
        std::vector<wchar_t> buf(size + 1, L'\0');
        DWORD len = static_cast<DWORD>(buf.size());
        if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf.data(), &len)) return std::nullopt;
        // The length comes from the terminator, not from len, and the extra zeroed element
        // guarantees there is one.
        const std::wstring_view name(buf.data(), std::wcslen(buf.data()));
        return narrow_strict(name);
    }

    std::string processor_name() override {
        DWORD size = 0;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, kCpuKey, L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, nullptr,
                         &size) != ERROR_SUCCESS ||
            size == 0)
            return {};
        // size from the first call is in bytes. One extra zeroed wchar_t keeps the text terminated
        // even if the stored value is not.
        std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        if (RegGetValueW(HKEY_LOCAL_MACHINE, kCpuKey, L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, buf.data(),
                         &size) != ERROR_SUCCESS)
            return {};
        return narrow(buf.data());
    }

    std::optional<std::uint32_t> physical_cores() override {
        std::vector<std::uint8_t> buf;
        DWORD len = 0;
        for (;;) {
            // The first pass gives no buffer to learn len. The loop retries while the system asks
            // for more room and gives up if the size it asks for is no larger than the buffer it
            // already has, so it cannot loop forever.
            auto* info = buf.empty() ? nullptr : reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buf.data());
            if (GetLogicalProcessorInformationEx(RelationAll, info, &len)) break;
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || len <= buf.size()) return std::nullopt;
            buf.assign(len, 0);
        }
        std::uint32_t cores = 0;
        // Records vary in size and the walk advances by rec->Size. The bound makes sure a record
        // header fits before it is read, and a zero Size stops the walk rather than looping in
        // place.
        for (DWORD off = 0; off + sizeof(LOGICAL_PROCESSOR_RELATIONSHIP) + sizeof(DWORD) <= len;) {
            const auto* rec = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buf.data() + off);
            if (rec->Size == 0) break;
            // Counting the RelationProcessorCore records gives physical cores: a CPU with 4 cores
            // and 8 threads yields 4.
            if (rec->Relationship == RelationProcessorCore) ++cores;
            off += rec->Size;
        }
        return cores;
    }

    std::uint32_t logical_processors() override {
        // Counts across all processor groups. A result of 0 falls back to GetSystemInfo, and 0
        // there as well gives 1.
        DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
        if (n == 0) {
            SYSTEM_INFO si{};
            GetSystemInfo(&si);
            n = si.dwNumberOfProcessors;
        }
        return n == 0 ? 1 : n;
    }

    std::optional<std::uint32_t> base_mhz() override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCpuKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
        BYTE data[4] = {};
        DWORD type = 0, size = sizeof(data);
        const LSTATUS s = RegQueryValueExW(key, L"~MHz", nullptr, &type, data, &size);
        RegCloseKey(key);
        if (s != ERROR_SUCCESS || size != 4) return std::nullopt;
        // Both byte orders are built from the same 4 bytes and the stored type picks one; for
        // example, bytes 0xB8 0x0B 0 0 as REG_DWORD give 3000.
        const std::uint32_t le = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
        const std::uint32_t be = data[3] | (data[2] << 8) | (data[1] << 16) | (static_cast<std::uint32_t>(data[0]) << 24);
        if (type == REG_DWORD) return le;
        if (type == REG_DWORD_BIG_ENDIAN) return be;
        return std::nullopt;
    }

    std::optional<MemoryStatus> memory_status() override {
        MEMORYSTATUSEX ms{};
        ms.dwLength = sizeof(ms);
        if (!GlobalMemoryStatusEx(&ms)) return std::nullopt;
        return MemoryStatus{ms.dwMemoryLoad,    ms.ullTotalPhys,     ms.ullAvailPhys,   ms.ullTotalPageFile,
                            ms.ullAvailPageFile, ms.ullTotalVirtual, ms.ullAvailVirtual};
    }

    std::optional<PerformanceInfo> performance_info() override {
        PERFORMANCE_INFORMATION pi{};
        pi.cb = sizeof(pi);
        if (!K32GetPerformanceInfo(&pi, sizeof(pi))) return std::nullopt;
        const std::uint64_t page = pi.PageSize;
        PerformanceInfo out;
        // The counters are in pages and are multiplied in 64 bits; for example, 1,000,000 pages of
        // 4096 bytes give 4,096,000,000 bytes.
        out.commit_total = pi.CommitTotal * page;
        out.commit_limit = pi.CommitLimit * page;
        out.commit_peak = pi.CommitPeak * page;
        out.physical_total = pi.PhysicalTotal * page;
        out.physical_available = pi.PhysicalAvailable * page;
        out.system_cache = pi.SystemCache * page;
        out.kernel_total = pi.KernelTotal * page;
        out.kernel_paged = pi.KernelPaged * page;
        out.kernel_nonpaged = pi.KernelNonpaged * page;
        out.page_size = page;
        out.handle_count = pi.HandleCount;
        out.process_count = pi.ProcessCount;
        out.thread_count = pi.ThreadCount;
        return out;
    }

    // Milliseconds since the system started, in 64 bits so it does not wrap the way the 32-bit
    // tick count does.
    std::uint64_t tick_count_ms() override { return GetTickCount64(); }

    std::vector<DiskVolume> disks() override {
        std::vector<DiskVolume> out;
        // The first call returns the length needed in characters. The list is a run of
        // null-terminated roots ended by an extra null, which the loop below relies on.
        const DWORD need = GetLogicalDriveStringsW(0, nullptr);
        if (need == 0) return out;
        std::vector<wchar_t> buf(need + 1, L'\0');
        const DWORD got = GetLogicalDriveStringsW(static_cast<DWORD>(buf.size()), buf.data());
        // A result larger than the buffer means the drive set grew between the two calls; an empty
        // list is returned then.
        if (got == 0 || got > buf.size()) return out;
        const std::string sys = system_drive();
        // Suppresses critical-error dialogs for the rest of this call, covering every per-drive
        // query below.
        QuietErrors quiet;
        for (const wchar_t* p = buf.data(); *p != L'\0'; p += std::wcslen(p) + 1) {
            const std::wstring root(p);
            const UINT type = GetDriveTypeW(root.c_str());
            // Only fixed and removable drives are reported; every other drive type is skipped.
            if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
            ULARGE_INTEGER avail{}, total{}, total_free{};
            // No medium in the drive: nothing to list.
            if (!GetDiskFreeSpaceExW(root.c_str(), &avail, &total, &total_free)) continue;
            DiskVolume d;
            d.mount = narrow(root);
            wchar_t label[MAX_PATH + 1] = {}, fs[MAX_PATH + 1] = {};
            // Name and file system stay empty when the volume query fails, and the drive is still
            // listed.
            if (GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, fs, MAX_PATH + 1)) {
                d.name = narrow(label);
                d.file_system = narrow(fs);
            }
            d.total = total.QuadPart;
            // free is the space available to the calling user, which can be less than total_free
            // when quotas apply.
            d.free = avail.QuadPart;
            d.kind = seek_penalty_kind(root);
            d.removable = type == DRIVE_REMOVABLE;
            // The system mark is a prefix test on the upper-cased root; for example, sys C:
            // matches C:\.
            d.is_system = ascii_upper(d.mount).starts_with(sys);
            out.push_back(std::move(d));
        }
        return out;
    }
};

}  // namespace

std::shared_ptr<HostApi> detail::make_win32_host() { return std::make_shared<Win32Host>(); }

}  // namespace aw::win
