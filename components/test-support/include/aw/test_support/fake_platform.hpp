/*
 * In-memory process table, system double and hand-moved clock for driving process and system code
 * under test. FakeProcesses keeps each FakeProcess in a vector and never removes one: an ended
 * process only has exited set, so snapshots, queries and window lists skip it while handles can
 * still find it. open checks the pid and the rights asked for, then returns a FakeHandle that
 * remembers the pid and the creation time. Every handle call looks the instance up again by that
 * pair and checks its own rights first. The close sequence runs through shared state: post_close
 * counts closes on the process that owns the window, and a later wait ends the process when its
 * OnClose policy says so. FakeSystem returns fixed answers, and ManualClock moves only through
 * sleep_ms or advance.
 */
#pragma once
// In-test doubles of the process and system interfaces and a clock moved by
// hand. A FakeProcess is one instance; a handle stays bound to the instance
// it opened, so a pid taken over by a new process is not reached through an
// old handle (as on Windows).

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aw/common/clock.hpp"
#include "aw/win/processes.hpp"
#include "aw/win/system.hpp"

namespace aw::test_support {

// Every bit is set, so open's rights check passes for any mask asked for.
inline constexpr std::uint32_t kAllRights = 0xFFFFFFFFu;

// FILETIME of a Unix second.
constexpr std::uint64_t filetime_of(std::uint64_t unix_s) {
    // filetime_of(0) is kFiletimeUnixEpoch, and each further second adds kFiletimeTicksPerSecond.
    return win::kFiletimeUnixEpoch + unix_s * win::kFiletimeTicksPerSecond;
}

// Exit: ends while the closer waits. ExitAtOnce: ends at the first WM_CLOSE,
// before the closer starts waiting (later posts to it fail). Ignore: stays.
enum class OnClose : std::uint8_t { Exit, ExitAtOnce, Ignore };

struct FakeProcess {
    std::uint32_t pid = 0;
    std::uint32_t parent = 0;
    std::string name;
    std::optional<std::string> exe;
    // Together with pid, this identifies an instance for handles. A successor given the same
    // creation as an earlier instance with its pid resolves to that earlier instance.
    std::uint64_t creation = filetime_of(1700000000);
    win::CpuTimes cpu;
    std::uint64_t working_set = 0;
    // Present and zeroed unless a test clears it.
    std::optional<win::IoCounters> io = win::IoCounters{};
    std::uint32_t session = 1;
    // When absent, is_critical returns no answer.
    std::optional<bool> critical = false;
    // Without query_limited_information, a snapshot record carries only the pid, the parent and
    // the name.
    std::uint32_t allowed = kAllRights;  // rights OpenProcess grants
    std::uint32_t priority = win::priority_class::normal;
    std::optional<win::PowerThrottlingState> throttling;
    std::vector<win::WindowInfo> windows;
    OnClose on_close = OnClose::Exit;
    bool survives_terminate = false;
    // Zero means no injected failure; any other value is returned as the error by both setters.
    win::WinCode set_info_error = 0;  // fails SetPriorityClass and SetProcessInformation
    // Set by terminate, by wait, by ExitAtOnce and by reuse_pid. The entry stays in procs.
    bool exited = false;
    bool terminated = false;
    // Counted by post_close; wait reads it under OnClose::Exit.
    std::uint32_t closes_received = 0;

    // A visible, titled, unowned window of this process.
    FakeProcess& with_window(std::string title = "Janela") {
        win::WindowInfo w;
        // The id is 0x1000 + pid*16 + index, so pid 4242's first window gets 0x1000 + 67872 =
        // 71968. Set pid before calling this, because the id uses the pid at the time of the call.
        w.id = 0x1000 + pid * 16 + windows.size();
        w.pid = pid;
        w.visible = true;
        w.title_length = static_cast<std::uint32_t>(title.size());
        w.title = std::move(title);
        w.cloaked = false;
        windows.push_back(std::move(w));
        return *this;
    }
};

// Declared ahead because FakeHandle keeps a reference to it and its methods are defined after the
// class.
class FakeProcesses;

class FakeHandle final : public win::ProcessHandle {
public:
    FakeHandle(FakeProcesses& api, std::uint32_t pid, std::uint64_t creation, std::uint32_t rights)
        : api_(api), pid_(pid), creation_(creation), rights_(rights) {}

    std::uint32_t pid() const noexcept override { return pid_; }
    win::WinResult<win::ProcessTimes> times() override;
    win::WinResult<std::string> image_path() override;
    win::WinResult<win::MemoryCounters> memory() override;
    win::WinResult<std::uint32_t> priority_class() override;
    win::WinResult<void> set_priority_class(std::uint32_t cls) override;
    win::WinResult<void> set_power_throttling(const win::PowerThrottlingState& s) override;
    std::optional<bool> is_critical() override;
    win::WinResult<std::uint32_t> session_id() override;
    win::WinResult<void> terminate(std::uint32_t code) override;
    win::WaitResult wait(std::uint32_t timeout_ms) override;
    win::WinResult<std::uint32_t> exit_code() override;

private:
    FakeProcess* instance();
    // Every bit of right must have been granted at open.
    bool has(std::uint32_t right) const { return (rights_ & right) == right; }

    // The FakeProcesses must outlive every handle it opens.
    FakeProcesses& api_;
    std::uint32_t pid_;
    std::uint64_t creation_;
    std::uint32_t rights_;
};

class FakeProcesses final : public win::ProcessApi {
public:
    std::vector<FakeProcess> procs;
    std::uint32_t own_pid = 1;
    std::optional<win::SystemTimes> system;
    // Copied into each window list's complete flag.
    bool windows_complete = true;
    // Runs when the session of a pid is asked (during classification, after
    // the action's handle was opened): lets a test replace the process there.
    std::function<void(FakeProcesses&, std::uint32_t)> on_session_query;
    // Both counters go up on every call, including calls that fail.
    std::uint32_t snapshots = 0;
    std::uint32_t opens = 0;

    FakeProcess& add(FakeProcess p) {
        // The returned reference points into the vector, and a later add can reallocate it.
        procs.push_back(std::move(p));
        return procs.back();
    }
    // The running instance with this pid.
    FakeProcess* running(std::uint32_t pid) {
        // The first entry with this pid that has not exited.
        for (auto& p : procs)
            if (p.pid == pid && !p.exited) return &p;
        return nullptr;
    }
    FakeProcess* instance(std::uint32_t pid, std::uint64_t creation) {
        // Matches exited entries too, which is how a handle still reaches an instance that has
        // ended.
        for (auto& p : procs)
            if (p.pid == pid && p.creation == creation) return &p;
        return nullptr;
    }
    // The process ends and a new one takes its pid.
    FakeProcess& reuse_pid(std::uint32_t pid, FakeProcess successor) {
        // Only a running old instance is marked exited. The successor's windows get the pid
        // rewritten, but their ids stay as they were.
        if (FakeProcess* old = running(pid)) old->exited = true;
        successor.pid = pid;
        for (auto& w : successor.windows) w.pid = pid;
        return add(std::move(successor));
    }

    std::vector<win::ProcessRecord> snapshot(const win::SnapshotOptions& options) override {
        ++snapshots;
        std::vector<win::ProcessRecord> out;
        // Exited entries are left out, in vector order.
        for (const auto& p : procs)
            if (!p.exited) out.push_back(record(p, options));
        return out;
    }
    // Returns the same record as a snapshot would, without counting a snapshot.
    std::optional<win::ProcessRecord> query(std::uint32_t pid, const win::SnapshotOptions& options) override {
        if (FakeProcess* p = running(pid)) return record(*p, options);
        return std::nullopt;
    }
    win::WinResult<std::unique_ptr<win::ProcessHandle>> open(std::uint32_t pid, std::uint32_t rights) override {
        ++opens;
        FakeProcess* p = running(pid);
        // Pid 0 and a pid with no running instance both fail with invalid_parameter.
        if (pid == 0 || p == nullptr) return win::win_fail(win::codes::invalid_parameter);
        // Every right asked for must be among the ones allowed; asking for terminate when only
        // query_limited_information is allowed gives access_denied.
        if ((rights & ~p->allowed) != 0) return win::win_fail(win::codes::access_denied);
        // The handle captures the creation time now, which ties it to this instance.
        return std::unique_ptr<win::ProcessHandle>(std::make_unique<FakeHandle>(*this, pid, p->creation, rights));
    }
    win::WinResult<std::uint32_t> session_id(std::uint32_t pid) override {
        // The hook runs before the lookup. A hook that calls reuse_pid makes this answer come from
        // the successor, while earlier handles stay tied to the old instance.
        if (on_session_query) on_session_query(*this, pid);
        FakeProcess* p = running(pid);
        if (p == nullptr) return win::win_fail(win::codes::invalid_parameter);
        return p->session;
    }
    win::WindowList top_level_windows() override {
        win::WindowList out;
        // Only windows of running processes are listed, in vector order.
        out.complete = windows_complete;
        for (const auto& p : procs)
            if (!p.exited)
                for (const auto& w : p.windows) out.windows.push_back(w);
        return out;
    }
    win::WinResult<void> post_close(std::uint64_t window) override {
        for (auto& p : procs) {
            if (p.exited) continue;
            // The search covers only running processes.
            for (const auto& w : p.windows)
                if (w.id == window) {
                    ++p.closes_received;
                    // ExitAtOnce ends the process on this post, so a later post to its windows
                    // finds nothing and fails.
                    if (p.on_close == OnClose::ExitAtOnce) p.exited = true;
                    return {};
                }
        }
        return win::win_fail(1400);  // ERROR_INVALID_WINDOW_HANDLE
    }
    std::uint32_t current_pid() override { return own_pid; }
    std::optional<win::SystemTimes> system_times() override { return system; }

private:
    static win::ProcessRecord record(const FakeProcess& p, const win::SnapshotOptions& options) {
        win::ProcessRecord r;
        r.pid = p.pid;
        r.parent_pid = p.parent;
        r.name = p.name;
        // Pid 0 is never readable, whatever its rights.
        const bool readable = (p.allowed & win::access::query_limited_information) != 0 && p.pid != 0;
        if (!readable) return r;
        // exe is filled only when options.exe is set, and the times, memory and I/O only when
        // options.details is set; the second memory field is always 0.
        if (options.exe) r.exe = p.exe;
        if (options.details) {
            r.creation_time = p.creation;
            r.cpu = p.cpu;
            r.memory = win::MemoryCounters{p.working_set, 0};
            r.io = p.io;
        }
        return r;
    }
};

// Resolves the (pid, creation) pair captured at open.
inline FakeProcess* FakeHandle::instance() { return api_.instance(pid_, creation_); }

inline win::WinResult<win::ProcessTimes> FakeHandle::times() {
    if (!has(win::access::query_limited_information)) return win::win_fail(win::codes::access_denied);
    FakeProcess* p = instance();
    win::ProcessTimes t;
    t.creation = creation_;
    // An instance that has ended or is missing reports an exit time one tick after creation and
    // default CPU times.
    if (p == nullptr || p->exited) {
        t.exit = creation_ + 1;
        return t;
    }
    t.cpu = p->cpu;
    return t;
}
inline win::WinResult<std::string> FakeHandle::image_path() {
    if (!has(win::access::query_limited_information)) return win::win_fail(win::codes::access_denied);
    FakeProcess* p = instance();
    // Fails with code 31 when the instance is missing or has no exe. An exited instance with an
    // exe still returns it.
    if (p == nullptr || !p->exe) return win::win_fail(31);
    return *p->exe;
}
inline win::WinResult<win::MemoryCounters> FakeHandle::memory() {
    if (!has(win::access::query_limited_information)) return win::win_fail(win::codes::access_denied);
    FakeProcess* p = instance();
    // An instance that has ended reports zeroed counters as a success.
    if (p == nullptr || p->exited) return win::MemoryCounters{};
    return win::MemoryCounters{p->working_set, 0};
}
inline win::WinResult<std::uint32_t> FakeHandle::priority_class() {
    if (!has(win::access::query_limited_information)) return win::win_fail(win::codes::access_denied);
    FakeProcess* p = instance();
    if (p == nullptr) return win::win_fail(win::codes::invalid_parameter);
    // Still answers for an exited instance.
    return p->priority;
}
inline win::WinResult<void> FakeHandle::set_priority_class(std::uint32_t cls) {
    if (!has(win::access::set_information)) return win::win_fail(win::codes::access_denied);
    FakeProcess* p = instance();
    if (p == nullptr) return win::win_fail(win::codes::invalid_parameter);
    // Checked after the rights and the instance, so a handle without set_information gets
    // access_denied even when an error is injected.
    if (p->set_info_error != 0) return win::win_fail(p->set_info_error);
    p->priority = cls;
    return {};
}
inline win::WinResult<void> FakeHandle::set_power_throttling(const win::PowerThrottlingState& s) {
    if (!has(win::access::set_information)) return win::win_fail(win::codes::access_denied);
    FakeProcess* p = instance();
    if (p == nullptr) return win::win_fail(win::codes::invalid_parameter);
    if (p->set_info_error != 0) return win::win_fail(p->set_info_error);
    p->throttling = s;
    return {};
}
inline std::optional<bool> FakeHandle::is_critical() {
    // No rights check.
    FakeProcess* p = instance();
    if (p == nullptr) return std::nullopt;
    return p->critical;
}
inline win::WinResult<std::uint32_t> FakeHandle::session_id() {
    FakeProcess* p = instance();
    if (p == nullptr) return win::win_fail(win::codes::invalid_parameter);
    return p->session;
}
inline win::WinResult<void> FakeHandle::terminate(std::uint32_t) {
    if (!has(win::access::terminate)) return win::win_fail(win::codes::access_denied);
    FakeProcess* p = instance();
    // Ending an instance that has already ended succeeds and changes nothing.
    if (p == nullptr || p->exited) return {};
    p->terminated = true;
    // With survives_terminate, the process is flagged as terminated but keeps running.
    if (!p->survives_terminate) p->exited = true;
    return {};
}
inline win::WaitResult FakeHandle::wait(std::uint32_t) {
    // The timeout is ignored and the call never blocks. A handle without synchronize gets Failed.
    if (!has(win::access::synchronize)) return win::WaitResult::Failed;
    FakeProcess* p = instance();
    if (p == nullptr || p->exited) return win::WaitResult::Signaled;
    // Under Exit, the first wait after at least one close ends the process. Under Ignore, every
    // wait returns Timeout.
    if (p->on_close == OnClose::Exit && p->closes_received > 0) {
        p->exited = true;
        return win::WaitResult::Signaled;
    }
    return win::WaitResult::Timeout;
}
inline win::WinResult<std::uint32_t> FakeHandle::exit_code() {
    FakeProcess* p = instance();
    // Returns 0 for an instance that has ended and kStillActive otherwise, with no rights check.
    if (p == nullptr || p->exited) return 0u;
    return win::kStillActive;
}

class FakeSystem final : public win::SystemApi {
public:
    // Keys are matched without regard to letter case. With two keys that differ only in case, the
    // first in map order wins.
    std::map<std::string, std::string> environment{{"SystemRoot", "C:\\Windows"}, {"SystemDrive", "C:"}};

    win::WinResult<bool> token_elevated() const override { return false; }
    win::WinResult<std::string> known_folder(win::KnownFolder) const override {
        // Every known folder fails.
        return win::win_fail(win::codes::file_not_found);
    }
    win::WinResult<std::string> windows_directory() const override { return std::string("C:\\Windows"); }
    // The value ends with a backslash.
    win::WinResult<std::string> temp_path() const override { return std::string("C:\\Temp\\"); }
    std::optional<std::string> env(std::string_view name) const override {
        for (const auto& [k, v] : environment)
            if (k.size() == name.size() &&
                std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                    // Compares through unsigned char, as std::tolower requires.
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return v;
        return std::nullopt;
    }
    win::WinResult<std::string> user_name() const override { return std::string("ana"); }
    // Neither path mapping is available: both directions return nothing.
    std::optional<std::filesystem::path> local_path(std::string_view) const override { return std::nullopt; }
    std::optional<std::string> windows_path(const std::filesystem::path&) const override { return std::nullopt; }
};

// Time moves only when a test sleeps or advances it.
class ManualClock final : public Clock {
public:
    // Unix ms, while mono below is in µs.
    std::int64_t wall = 1700000000000;  // Unix ms
    std::int64_t mono = 5000000000;     // µs
    std::vector<std::int64_t> sleeps;
    // Runs at the start of each sleep, before time moves.
    std::function<void(std::int64_t)> on_sleep;

    std::int64_t wall_ms() override { return wall; }
    std::int64_t mono_us() override { return mono; }
    void sleep_ms(std::int64_t ms) override {
        // The length is recorded first and the hook runs next, so the hook still sees the time
        // before the sleep.
        sleeps.push_back(ms);
        if (on_sleep) on_sleep(ms);
        advance(ms);
    }
    void advance(std::int64_t ms) {
        wall += ms;
        // Both clocks move together: advance(1000) adds 1000 to wall and 1,000,000 to mono.
        mono += ms * 1000;
    }
};

}  // namespace aw::test_support
