// Processes and windows through the Windows API.
#include <windows.h>

#include <dwmapi.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <memory>
#include <vector>

#include "../src/backends.hpp"
#include "aw/win/processes.hpp"
#include "aw/win/win32/wide.hpp"

namespace aw::win {

namespace {

// Joins the two 32-bit halves of a FILETIME into one 64-bit count of 100-nanosecond units. For
// example, high 1 and low 5 give 4294967301.
std::uint64_t ft64(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Call this right after the failing call, before any other API call can overwrite the thread's
// last error.
WinCode last_error() {
    const DWORD e = GetLastError();
    // A failure that left no code behind still has to read as a failure.
    return e == 0 ? codes::e_fail : e;
}

// Owns one kernel handle and closes it when destroyed. Both null and INVALID_HANDLE_VALUE count as
// empty, because OpenProcess fails with null and CreateToolhelp32Snapshot fails with
// INVALID_HANDLE_VALUE. Copying is deleted, so no two objects close the same handle.
class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// Starts at MAX_PATH+1 characters and grows fourfold, capped at 32768: 261, 1044, 4176, 16704,
// then 32768. A shortage at 32768, or any other error, fails. `size` is reset on each pass because
// the call overwrites it; on success it holds the length without the terminator.
WinResult<std::string> image_path_of(HANDLE h) {
    std::vector<wchar_t> buf(MAX_PATH + 1);
    for (;;) {
        DWORD size = static_cast<DWORD>(buf.size());
        if (QueryFullProcessImageNameW(h, 0, buf.data(), &size)) return narrow(std::wstring_view(buf.data(), size));
        const DWORD e = GetLastError();
        // Long paths: grow up to the longest path Windows has.
        if (e != ERROR_INSUFFICIENT_BUFFER || buf.size() >= 32768) return win_fail(e == 0 ? codes::e_fail : e);
        buf.resize(buf.size() * 4 > 32768 ? 32768 : buf.size() * 4);
    }
}

// The four FILETIMEs are creation, exit, kernel and user. Kernel comes before user inside
// CpuTimes.
WinResult<ProcessTimes> times_of(HANDLE h) {
    FILETIME c{}, x{}, k{}, u{};
    if (!GetProcessTimes(h, &c, &x, &k, &u)) return win_fail(last_error());
    return ProcessTimes{ft64(c), ft64(x), CpuTimes{ft64(k), ft64(u)}};
}

// The extended structure goes through the base pointer with its full size in both `cb` and the
// size argument, so that PrivateUsage is filled as well as WorkingSetSize.
WinResult<MemoryCounters> memory_of(HANDLE h) {
    PROCESS_MEMORY_COUNTERS_EX pmc{};
    pmc.cb = sizeof(pmc);
    if (!K32GetProcessMemoryInfo(h, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc)))
        return win_fail(last_error());
    return MemoryCounters{pmc.WorkingSetSize, pmc.PrivateUsage};
}

// Unlike the other queries, a failure here gives an empty optional rather than an error code. The
// three counts are bytes moved by reads, writes and other operations.
std::optional<IoCounters> io_of(HANDLE h) {
    IO_COUNTERS io{};
    if (!GetProcessIoCounters(h, &io)) return std::nullopt;
    return IoCounters{io.ReadTransferCount, io.WriteTransferCount, io.OtherTransferCount};
}

// IsProcessCritical is missing from older systems (and Wine): such a system
// has no critical user processes to report.
using IsProcessCriticalFn = BOOL(WINAPI*)(HANDLE, PBOOL);
// The export is looked up once, on the first call; the function-local static makes that
// initialisation thread-safe. The result is null when kernel32 lacks the export.
IsProcessCriticalFn is_process_critical_fn() {
    static const IsProcessCriticalFn fn = [] {
        HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
        return k32 ? reinterpret_cast<IsProcessCriticalFn>(
                         reinterpret_cast<void*>(GetProcAddress(k32, "IsProcessCritical")))
                   : nullptr;
    }();
    return fn;
}

// Does nothing unless the caller asked for the exe path or details. The limited query right is
// enough for every query made here. If the open fails, the record keeps only its table fields.
// Each query stands alone: one that fails leaves its fields at their defaults while the others
// still fill theirs. The handle is closed on return.
void fill_details(ProcessRecord& r, const SnapshotOptions& options) {
    if (!options.exe && !options.details) return;
    if (r.pid == 0) return;  // the idle process cannot be opened
    Handle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, r.pid));
    if (!h) return;
    if (options.exe)
        if (auto path = image_path_of(h.get())) r.exe = std::move(*path);
    if (options.details) {
        if (auto t = times_of(h.get())) {
            r.creation_time = t->creation;
            r.cpu = t->cpu;
        }
        if (auto m = memory_of(h.get())) r.memory = *m;
        r.io = io_of(h.get());
    }
}

// Uses only the toolhelp entry; the process is not opened here.
ProcessRecord record_of(const PROCESSENTRY32W& e) {
    ProcessRecord r;
    r.pid = e.th32ProcessID;
    r.parent_pid = e.th32ParentProcessID;
    r.name = narrow(e.szExeFile);
    r.threads = e.cntThreads;
    return r;
}

// Walks the process table; `visit` returns false to stop.
template <class F>
void walk_table(F&& visit) {
    // If the snapshot cannot be taken, `visit` is never called and callers see an empty result.
    // dwSize must be set before Process32FirstW reads the entry.
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof(e);
    for (BOOL ok = Process32FirstW(snap.get(), &e); ok; ok = Process32NextW(snap.get(), &e))
        if (!visit(e)) return;
}

// Holds the handle given by `open`. The rights requested there decide which of these calls
// succeed; calls without the right report the system's error.
class Win32ProcessHandle final : public ProcessHandle {
public:
    Win32ProcessHandle(std::uint32_t pid, HANDLE h) : pid_(pid), h_(h) {}

    std::uint32_t pid() const noexcept override { return pid_; }

    WinResult<ProcessTimes> times() override { return times_of(h_.get()); }
    WinResult<std::string> image_path() override { return image_path_of(h_.get()); }
    WinResult<MemoryCounters> memory() override { return memory_of(h_.get()); }

    // GetPriorityClass returns zero on failure, never a valid class.
    WinResult<std::uint32_t> priority_class() override {
        const DWORD cls = GetPriorityClass(h_.get());
        if (cls == 0) return win_fail(last_error());
        return cls;
    }
    WinResult<void> set_priority_class(std::uint32_t cls) override {
        if (!SetPriorityClass(h_.get(), cls)) return win_fail(last_error());
        return {};
    }
    // The caller's version and masks are copied unchanged into the system structure.
    WinResult<void> set_power_throttling(const PowerThrottlingState& state) override {
        PROCESS_POWER_THROTTLING_STATE s{};
        s.Version = state.version;
        s.ControlMask = state.control_mask;
        s.StateMask = state.state_mask;
        if (!SetProcessInformation(h_.get(), ProcessPowerThrottling, &s, sizeof(s))) return win_fail(last_error());
        return {};
    }
    // A system without IsProcessCritical reads as "not critical". A failing call reads as
    // "unknown" (nullopt).
    std::optional<bool> is_critical() override {
        auto fn = is_process_critical_fn();
        if (fn == nullptr) return false;
        BOOL critical = FALSE;
        if (!fn(h_.get(), &critical)) return std::nullopt;
        return critical != FALSE;
    }
    // Works from the stored pid, not the handle, so it needs none of the handle's access rights.
    WinResult<std::uint32_t> session_id() override {
        DWORD sid = 0;
        if (!ProcessIdToSessionId(pid_, &sid)) return win_fail(last_error());
        return sid;
    }
    WinResult<void> terminate(std::uint32_t exit_code) override {
        if (!TerminateProcess(h_.get(), exit_code)) return win_fail(last_error());
        return {};
    }
    // Anything other than signalled or timed out, including WAIT_FAILED and WAIT_ABANDONED, maps
    // to Failed. The timeout is passed through, so INFINITE waits without limit.
    WaitResult wait(std::uint32_t timeout_ms) override {
        switch (WaitForSingleObject(h_.get(), timeout_ms)) {
            case WAIT_OBJECT_0: return WaitResult::Signaled;
            case WAIT_TIMEOUT: return WaitResult::Timeout;
            default: return WaitResult::Failed;
        }
    }
    // While the process still runs, the code read is STILL_ACTIVE rather than an error.
    WinResult<std::uint32_t> exit_code() override {
        DWORD code = 0;
        if (!GetExitCodeProcess(h_.get(), &code)) return win_fail(last_error());
        return code;
    }

private:
    std::uint32_t pid_;
    Handle h_;
};

// The callback only collects handles; each window is examined after enumeration ends. Returning
// TRUE keeps EnumWindows going.
BOOL CALLBACK collect_window(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

class Win32Processes final : public ProcessApi {
public:
    // The whole table is read first, and details are filled only after the snapshot handle is
    // closed. A process that exits in between keeps just its table fields.
    std::vector<ProcessRecord> snapshot(const SnapshotOptions& options) override {
        std::vector<ProcessRecord> out;
        walk_table([&](const PROCESSENTRY32W& e) {
            out.push_back(record_of(e));
            return true;
        });
        for (ProcessRecord& r : out) fill_details(r, options);
        return out;
    }

    // Stops walking at the first entry with this pid. A pid absent from the table gives nullopt,
    // and details are then not attempted.
    std::optional<ProcessRecord> query(std::uint32_t pid, const SnapshotOptions& options) override {
        std::optional<ProcessRecord> found;
        walk_table([&](const PROCESSENTRY32W& e) {
            if (e.th32ProcessID != pid) return true;
            found = record_of(e);
            return false;
        });
        if (found) fill_details(*found, options);
        return found;
    }

    // On success, ownership of the raw handle passes straight into the returned object, which
    // closes it.
    WinResult<std::unique_ptr<ProcessHandle>> open(std::uint32_t pid, std::uint32_t rights) override {
        HANDLE h = OpenProcess(rights, FALSE, pid);
        if (h == nullptr) return win_fail(last_error());
        return std::unique_ptr<ProcessHandle>(std::make_unique<Win32ProcessHandle>(pid, h));
    }

    WinResult<std::uint32_t> session_id(std::uint32_t pid) override {
        DWORD sid = 0;
        if (!ProcessIdToSessionId(pid, &sid)) return win_fail(last_error());
        return sid;
    }

    // `complete` is false when EnumWindows fails, but the handles gathered before the failure are
    // still reported. Only visible, titled and unowned windows get their title read and their
    // cloaking checked; all others keep default title and cloaked fields. The title buffer has one
    // extra slot for the terminator, and `got` is used as the length because the title may have
    // shortened since its length was read.
    WindowList top_level_windows() override {
        std::vector<HWND> handles;
        WindowList out;
        out.complete = EnumWindows(collect_window, reinterpret_cast<LPARAM>(&handles)) != FALSE;
        out.windows.reserve(handles.size());
        for (HWND hwnd : handles) {
            WindowInfo w;
            w.id = reinterpret_cast<std::uintptr_t>(hwnd);
            DWORD pid = 0;
            if (GetWindowThreadProcessId(hwnd, &pid) == 0) continue;  // window already gone
            w.pid = pid;
            w.visible = IsWindowVisible(hwnd) != FALSE;
            const int len = GetWindowTextLengthW(hwnd);
            w.title_length = len > 0 ? static_cast<std::uint32_t>(len) : 0;
            w.owned = GetWindow(hwnd, GW_OWNER) != nullptr;
            if (w.visible && w.title_length > 0 && !w.owned) {
                std::vector<wchar_t> buf(w.title_length + 1);
                const int got = GetWindowTextW(hwnd, buf.data(), static_cast<int>(buf.size()));
                if (got > 0) w.title = narrow(std::wstring_view(buf.data(), static_cast<std::size_t>(got)));
                DWORD cloaked = 0;
                if (SUCCEEDED(DwmGetWindowAttribute(hwnd, DWMWA_CLOAKED, &cloaked, sizeof(cloaked))))
                    w.cloaked = cloaked != 0;
            }
            out.windows.push_back(std::move(w));
        }
        return out;
    }

    // The id is the HWND stored by top_level_windows. The message is only queued: success does not
    // mean the window closed.
    WinResult<void> post_close(std::uint64_t window) override {
        if (!PostMessageW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)), WM_CLOSE, 0, 0))
            return win_fail(last_error());
        return {};
    }

    std::uint32_t current_pid() override { return GetCurrentProcessId(); }

    // The three totals are idle, kernel and user time, converted with ft64.
    std::optional<SystemTimes> system_times() override {
        FILETIME idle{}, kernel{}, user{};
        if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
        return SystemTimes{ft64(idle), ft64(kernel), ft64(user)};
    }
};

}  // namespace

// Each call builds a new, stateless instance.
std::shared_ptr<ProcessApi> detail::make_win32_processes() { return std::make_shared<Win32Processes>(); }

}  // namespace aw::win
