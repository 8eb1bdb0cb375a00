#pragma once
// Processes and their top-level windows, in Windows terms: a raw snapshot of
// the process table, process handles opened with explicit access rights, the
// windows of the desktop, WM_CLOSE and the machine's overall CPU times.
//
// Times are FILETIME values (100-nanosecond intervals; points in time since
// 1601-01-01 UTC). A process is named by its pid only while nobody holds a
// handle to it, so code that checks an instance and then acts on it opens the
// process once and does both through the same `ProcessHandle`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aw/win/win_error.hpp"

namespace aw::win {

// ---- time helpers ---------------------------------------------------------

// FILETIME ticks between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t kFiletimeUnixEpoch = 116444736000000000ULL;
inline constexpr std::uint64_t kFiletimeTicksPerSecond = 10000000ULL;

// Whole seconds since the Unix epoch; 0 for a time before 1970.
constexpr std::uint64_t filetime_to_unix_seconds(std::uint64_t ft) noexcept {
    return ft <= kFiletimeUnixEpoch ? 0 : (ft - kFiletimeUnixEpoch) / kFiletimeTicksPerSecond;
}
// Unix milliseconds to a FILETIME point; negative values give the epoch.
constexpr std::uint64_t unix_ms_to_filetime(std::int64_t ms) noexcept {
    return kFiletimeUnixEpoch + (ms <= 0 ? 0 : static_cast<std::uint64_t>(ms) * 10000ULL);
}

// ---- access rights and constants (Windows values) ---------------------------

namespace access {
inline constexpr std::uint32_t terminate = 0x0001;                  // PROCESS_TERMINATE
inline constexpr std::uint32_t set_information = 0x0200;            // PROCESS_SET_INFORMATION
inline constexpr std::uint32_t query_information = 0x0400;          // PROCESS_QUERY_INFORMATION
inline constexpr std::uint32_t query_limited_information = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION
inline constexpr std::uint32_t synchronize = 0x00100000;            // SYNCHRONIZE
}  // namespace access

namespace priority_class {
inline constexpr std::uint32_t idle = 0x40;
inline constexpr std::uint32_t below_normal = 0x4000;
inline constexpr std::uint32_t normal = 0x20;
inline constexpr std::uint32_t above_normal = 0x8000;
inline constexpr std::uint32_t high = 0x80;
inline constexpr std::uint32_t realtime = 0x100;
}  // namespace priority_class

// GetExitCodeProcess's answer while the process runs.
inline constexpr std::uint32_t kStillActive = 259;

// PROCESS_POWER_THROTTLING_STATE.
inline constexpr std::uint32_t kPowerThrottlingCurrentVersion = 1;
inline constexpr std::uint32_t kPowerThrottlingExecutionSpeed = 0x1;
struct PowerThrottlingState {
    std::uint32_t version = kPowerThrottlingCurrentVersion;
    std::uint32_t control_mask = 0;
    std::uint32_t state_mask = 0;
    friend bool operator==(const PowerThrottlingState&, const PowerThrottlingState&) = default;
};

// ---- snapshot -------------------------------------------------------------

struct CpuTimes {
    std::uint64_t kernel = 0;  // 100-ns units of CPU time
    std::uint64_t user = 0;
};

struct MemoryCounters {
    std::uint64_t working_set = 0;    // bytes
    std::uint64_t private_bytes = 0;  // PrivateUsage, bytes (0 where the system does not report it)
};

struct IoCounters {
    std::uint64_t read_bytes = 0;   // ReadTransferCount
    std::uint64_t write_bytes = 0;  // WriteTransferCount
    std::uint64_t other_bytes = 0;  // OtherTransferCount
};

// One row of the process table. The first fields come from the table itself;
// the optional ones are read through a handle opened with
// PROCESS_QUERY_LIMITED_INFORMATION and are absent when that open or the
// particular query fails (protected processes, pid 0, other users' processes).
struct ProcessRecord {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;  // as the table reports it; may name a process that has ended
    std::string name;              // executable file name, e.g. "explorer.exe"
    std::uint32_t threads = 0;
    std::optional<std::string> exe;               // full image path
    std::optional<std::uint64_t> creation_time;   // FILETIME
    std::optional<CpuTimes> cpu;
    std::optional<MemoryCounters> memory;
    std::optional<IoCounters> io;
};

// What a snapshot reads per process beyond the table. Reading image paths is
// the costly part; callers that remember them switch it off after the first
// snapshot and ask `query` or a handle for new processes only.
struct SnapshotOptions {
    bool exe = true;
    bool details = true;  // creation time, CPU times, memory, I/O
};

// Machine-wide CPU times since boot (GetSystemTimes); kernel includes idle.
struct SystemTimes {
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
};

// ---- windows --------------------------------------------------------------

// One top-level window as the desktop lists it.
struct WindowInfo {
    std::uint64_t id = 0;  // the window handle's value
    std::uint32_t pid = 0;
    bool visible = false;
    std::uint32_t title_length = 0;  // GetWindowTextLengthW
    std::string title;               // read only for visible, titled windows
    bool owned = false;              // GetWindow(GW_OWNER) names a window
    // DWMWA_CLOAKED; absent when not asked (the window already fails another
    // test) or when the DWM query failed.
    std::optional<bool> cloaked;
};

struct WindowList {
    std::vector<WindowInfo> windows;
    bool complete = true;  // false when EnumWindows reported failure; `windows` holds what was seen
};

// A real window is what the user sees as an application window: visible,
// titled, unowned and not cloaked. A DWM query that failed counts as not cloaked.
constexpr bool is_real_window(const WindowInfo& w) noexcept {
    return w.visible && w.title_length > 0 && !w.owned && !w.cloaked.value_or(false);
}

// ---- process handles ------------------------------------------------------

enum class WaitResult : std::uint8_t { Signaled, Timeout, Failed };

struct ProcessTimes {
    std::uint64_t creation = 0;  // FILETIME
    std::uint64_t exit = 0;      // FILETIME; 0 while running
    CpuTimes cpu;
};

// One open process. Every call needs the access right Windows asks for it,
// given to `ProcessApi::open`; a missing right fails with ERROR_ACCESS_DENIED.
// The handle keeps the instance alive in the system's tables, so its pid
// cannot be reused while it is open.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;

    virtual std::uint32_t pid() const noexcept = 0;

    virtual WinResult<ProcessTimes> times() = 0;             // query (limited)
    WinResult<std::uint64_t> creation_time() {
        auto t = times();
        if (!t) return win_fail(t.error());
        return t->creation;
    }
    virtual WinResult<std::string> image_path() = 0;         // query (limited)
    virtual WinResult<MemoryCounters> memory() = 0;          // query (limited)
    virtual WinResult<std::uint32_t> priority_class() = 0;   // query (limited)
    virtual WinResult<void> set_priority_class(std::uint32_t cls) = 0;  // set information
    virtual WinResult<void> set_power_throttling(const PowerThrottlingState& state) = 0;  // set information
    // IsProcessCritical: none when the call fails; false on systems without it.
    virtual std::optional<bool> is_critical() = 0;           // query (limited)
    virtual WinResult<std::uint32_t> session_id() = 0;
    virtual WinResult<void> terminate(std::uint32_t exit_code) = 0;  // terminate
    virtual WaitResult wait(std::uint32_t timeout_ms) = 0;           // synchronize
    // GetExitCodeProcess: kStillActive while running.
    virtual WinResult<std::uint32_t> exit_code() = 0;                // query (limited)
};

// ---- the domain -----------------------------------------------------------

class ProcessApi {
public:
    virtual ~ProcessApi() = default;

    // The process table now, in the system's order.
    virtual std::vector<ProcessRecord> snapshot(const SnapshotOptions& options = {}) = 0;
    // One process of the table; none when no process has that pid.
    virtual std::optional<ProcessRecord> query(std::uint32_t pid, const SnapshotOptions& options = {}) = 0;

    // OpenProcess with the given rights (see `access`).
    virtual WinResult<std::unique_ptr<ProcessHandle>> open(std::uint32_t pid, std::uint32_t rights) = 0;
    // ProcessIdToSessionId.
    virtual WinResult<std::uint32_t> session_id(std::uint32_t pid) = 0;

    // Every top-level window of the desktop (EnumWindows), in its order.
    virtual WindowList top_level_windows() = 0;
    // PostMessageW(window, WM_CLOSE, 0, 0).
    virtual WinResult<void> post_close(std::uint64_t window) = 0;

    virtual std::uint32_t current_pid() = 0;
    virtual std::optional<SystemTimes> system_times() = 0;
};

// The real windows of one process, in desktop order.
std::vector<WindowInfo> real_windows_of(ProcessApi& api, std::uint32_t pid);

}  // namespace aw::win
