// Processes and windows of the simulated machine, plus the program's own real
// process so that the rules about the program itself see it.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <system_error>

#include "../src/backends.hpp"
#include "aw/common/text.hpp"
#include "aw/win/sim/live_backends.hpp"
#include "aw/win/sim/machine.hpp"
#include "host_proc.hpp"
#include "process_model.hpp"

namespace aw::win::sim {

namespace fs = std::filesystem;

namespace {

constexpr WinCode kInvalidWindowHandle = 1400;
constexpr WinCode kGenFailure = 31;

// CPU seconds grow with the process's share, with a slow swing so that
// consecutive measurements differ: the integral of 1 + a*sin(w*t), which
// never runs backwards.
double swinging_integral(double t_ms, double period_ms, double amplitude) {
    // The rate 1 + a·sin(wt) stays positive for a below 1, so the result always grows. After each
    // whole period it equals t exactly. Example: period 20000 and a = 0.6 at t = 10000 give 10000
    // + 1.2·10000/π ≈ 13820.
    const double w = 2.0 * std::numbers::pi / period_ms;
    return t_ms + amplitude * (1.0 - std::cos(w * t_ms)) / w;
}

// CPU times are held in 100-ns units and memory in bytes, as the Windows-facing records expect.
struct OwnProcess {
    std::uint32_t pid = 0;
    std::string name;
    std::string exe;
    std::int64_t start_ms = 0;
    CpuTimes cpu;
    MemoryCounters memory;
    IoCounters io;
    std::uint32_t threads = 1;
};

// The Linux path as Wine shows it: under Z:.
std::string wine_path(const fs::path& p) {
    std::string s = "Z:" + p.string();
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// The number on the line that starts with `key` ("VmRSS:   1234 kB" -> 1234); 0 when absent.
std::uint64_t number_after(std::string_view text, std::string_view key) {
    // Finds the first occurrence of `key` and joins every digit up to the end of that line,
    // skipping spaces and units.
    const auto at = text.find(key);
    if (at == std::string_view::npos) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = at + key.size(); i < text.size() && text[i] != '\n'; ++i)
        if (text[i] >= '0' && text[i] <= '9') v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return v;
}

// What of the program's own figures a caller needs: each is a file of its own
// under /proc/self, and the monitor asks for times and memory every few seconds.
enum OwnPart : unsigned {
    kOwnExe = 1u << 0,
    kOwnStat = 1u << 1,     // CPU times, start time
    kOwnStatus = 1u << 2,   // memory, threads
    kOwnIo = 1u << 3,
    kOwnAll = kOwnExe | kOwnStat | kOwnStatus | kOwnIo,
};

// The program's file does not change while it runs: its path is read once.
struct OwnImage {
    std::string exe;
    std::string name;
};
const OwnImage& own_image() {
    // The image is computed once, on the first call, and reused by every thread. If the link
    // cannot be read, a fixed path and name are used instead.
    static const OwnImage image = [] {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return OwnImage{"Z:\\ardentwave", "ardentwave"};
        return OwnImage{wine_path(exe), exe.filename().string()};
    }();
    return image;
}

// Parts not asked for keep their default values (zero or empty). The pid is always filled in.
OwnProcess read_own_files(std::int64_t boot_ms, unsigned parts) {
    OwnProcess own;
    own.pid = static_cast<std::uint32_t>(::getpid());
    if (parts & kOwnExe) {
        own.exe = own_image().exe;
        own.name = own_image().name;
    }
    // The buffer is per thread and is reused by each file read below, which overwrites it.
    thread_local std::string text;
    if ((parts & kOwnStat) && proc::read_into("/proc/self/stat", text)) {
        // Clock ticks per second; 100 is used when `sysconf` gives no positive value.
        const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100);
        // The command name in parentheses may contain spaces or ')', so the last ')' is searched
        // for. The fields start two characters after it, past ") ".
        const auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 <= text.size()) {
            // After the name: state(0) ppid(1) ... utime(11) stime(12) ... starttime(19)
            std::string_view rest = std::string_view(text).substr(close + 2);
            std::array<std::string_view, 20> f{};
            std::size_t n = 0;
            while (n < f.size() && !rest.empty()) {
                const auto space = rest.find(' ');
                f[n++] = rest.substr(0, space);
                rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
            }
            auto number = [](std::string_view v) -> std::optional<double> {
                double out = 0;
                const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
                if (ec != std::errc() || end == v.data()) return std::nullopt;
                return out;
            };
            // All 20 fields must be present, because starttime is the last of them.
            if (n == f.size()) {
                const auto utime = number(f[11]), stime = number(f[12]), start = number(f[19]);
                if (utime && stime && start) {
                    // Ticks are converted to 100-ns units: 250 ticks at 100 per second give 2.5 s,
                    // which is 25,000,000.
                    own.cpu.user = static_cast<std::uint64_t>(*utime / tick * 1e7);
                    own.cpu.kernel = static_cast<std::uint64_t>(*stime / tick * 1e7);
                    // starttime counts ticks since boot, so it is turned into milliseconds and
                    // added to `boot_ms`.
                    own.start_ms = boot_ms + static_cast<std::int64_t>(*start / tick * 1000.0);
                }
            }
        }
    }
    if ((parts & kOwnStatus) && proc::read_into("/proc/self/status", text)) {
        // The values are given in kB and converted to bytes. Resident anonymous memory stands for
        // private bytes. Threads are reported as at least 1.
        own.memory.working_set = number_after(text, "VmRSS:") * 1024;
        own.memory.private_bytes = number_after(text, "RssAnon:") * 1024;
        own.threads = static_cast<std::uint32_t>(std::max<std::uint64_t>(number_after(text, "Threads:"), 1));
    }
    if ((parts & kOwnIo) && proc::read_into("/proc/self/io", text)) {
        // The counts of bytes passed through read and write calls are used as I/O totals.
        own.io.read_bytes = number_after(text, "rchar:");
        own.io.write_bytes = number_after(text, "wchar:");
    }
    return own;
}

// One reading serves every caller of the same moment: the monitor's tick
// lists the program among the processes and then measures its own use.
OwnProcess read_own(std::int64_t boot_ms, unsigned parts = kOwnAll) {
    using Clock = std::chrono::steady_clock;
    // Far less than a tick: two readers of one tick share, two ticks never do.
    constexpr auto kShared = std::chrono::milliseconds(200);
    // The cached reading is shared by all threads and guarded by `mutex`.
    static std::mutex mutex;
    static OwnProcess last;
    static unsigned last_parts = 0;
    static std::int64_t last_boot_ms = 0;
    static Clock::time_point last_at;
    {
        std::lock_guard lock(mutex);
        // The cache is reused only if it holds every part asked for, belongs to the same boot and
        // is less than 200 ms old.
        if ((last_parts & parts) == parts && last_boot_ms == boot_ms && Clock::now() - last_at < kShared) return last;
    }
    // The files are read outside the lock, so one slow read does not block other callers. Two
    // callers that both miss the cache each read the files, and the later store wins.
    OwnProcess own = read_own_files(boot_ms, parts);
    std::lock_guard lock(mutex);
    last = own;
    // Only this call's parts are recorded. A narrow read after `kOwnAll` narrows the cache, so a
    // later call for other parts reads the files again.
    last_parts = parts;
    last_boot_ms = boot_ms;
    last_at = Clock::now();
    return own;
}

// Figures of a simulated process at a moment.
struct Figures {
    CpuTimes cpu;
    MemoryCounters memory;
    IoCounters io;
};

Figures figures_of(const SimProcess& p, std::int64_t now, std::uint32_t logical) {
    // The figures stop growing at exit. A start in the future counts as zero elapsed time.
    const std::int64_t end = p.exit_at_ms ? std::min(now, *p.exit_at_ms) : now;
    const double elapsed = static_cast<double>(std::max<std::int64_t>(0, end - p.start_ms));
    const double cpu_period = 20000.0 + (p.pid % 7) * 5000.0;
    // The share is a percentage of the whole machine, so it is scaled by the number of logical
    // CPUs. Example: 25% on 8 CPUs over one full 20 s period gives 0.25·8·20000 = 40000 ms of CPU.
    const double cpu_ms = p.cpu / 100.0 * logical * swinging_integral(elapsed, cpu_period, 0.6);
    // Milliseconds become 100-ns units. Continuing the example, 40000 ms gives 400,000,000: a
    // quarter goes to kernel time (100,000,000) and the rest to user time.
    const auto total_100ns = static_cast<std::uint64_t>(cpu_ms * 10000.0);
    Figures f;
    f.cpu.kernel = total_100ns / 4;
    f.cpu.user = total_100ns - f.cpu.kernel;
    // The working set swings by ±4% with a period of 60–130 s chosen by pid. Adding the pid shifts
    // the phase, so processes do not move in step.
    const double mem_swing = 1.0 + 0.04 * std::sin(2.0 * std::numbers::pi * static_cast<double>(now % 600000) /
                                                        (60000.0 + (p.pid % 11) * 7000.0) +
                                                    p.pid);
    f.memory.working_set = static_cast<std::uint64_t>(static_cast<double>(p.working_set) * mem_swing);
    f.memory.private_bytes = p.private_bytes;
    // Read and write rates are given in bytes per second, so they are multiplied by a swinging
    // count of seconds.
    const double io_s = swinging_integral(elapsed, 45000.0 + (p.pid % 5) * 9000.0, 0.9) / 1000.0;
    f.io.read_bytes = static_cast<std::uint64_t>(p.io_read * io_s);
    f.io.write_bytes = static_cast<std::uint64_t>(p.io_write * io_s);
    return f;
}

bool has_right(std::uint32_t rights, std::uint32_t needed) {
    // A single shared bit between `rights` and `needed` is enough.
    if ((rights & needed) != 0) return true;
    // The full query right includes the limited one.
    return needed == access::query_limited_information && (rights & access::query_information) != 0;
}

// The handle stores only the instance's identity and looks the instance up again on each call, so
// it sees ends and changes written through any path. Once the entry is gone, most queries fail
// with invalid parameter.
class SimProcessHandle final : public ProcessHandle {
public:
    SimProcessHandle(std::shared_ptr<ProcessModel> model, std::uint32_t pid, std::int64_t start_ms,
                     std::uint32_t rights, std::uint32_t logical)
        : model_(std::move(model)), pid_(pid), start_ms_(start_ms), rights_(rights), logical_(logical) {}

    std::uint32_t pid() const noexcept override { return pid_; }

    WinResult<ProcessTimes> times() override {
        // Every query here needs at least limited query rights; `session_id` needs none.
        if (!has_right(rights_, access::query_limited_information)) return win_fail(codes::access_denied);
        const auto p = instance();
        if (!p) return win_fail(codes::invalid_parameter);
        const std::int64_t now = model_->clock().now();
        ProcessTimes t;
        t.creation = unix_ms_to_filetime(p->start_ms);
        // The exit time is filled in only once the instance has ended.
        if (!p->alive_at(now)) t.exit = unix_ms_to_filetime(*p->exit_at_ms);
        t.cpu = figures_of(*p, now, logical_).cpu;
        return t;
    }
    WinResult<std::string> image_path() override {
        if (!has_right(rights_, access::query_limited_information)) return win_fail(codes::access_denied);
        const auto p = instance();
        if (!p || !p->exe) return win_fail(kGenFailure);
        return *p->exe;
    }
    WinResult<MemoryCounters> memory() override {
        if (!has_right(rights_, access::query_limited_information)) return win_fail(codes::access_denied);
        const auto p = instance();
        if (!p) return win_fail(codes::invalid_parameter);
        const std::int64_t now = model_->clock().now();
        // An ended process reports zero memory.
        if (!p->alive_at(now)) return MemoryCounters{};
        return figures_of(*p, now, logical_).memory;
    }
    WinResult<std::uint32_t> priority_class() override {
        if (!has_right(rights_, access::query_limited_information)) return win_fail(codes::access_denied);
        const auto p = instance();
        if (!p) return win_fail(codes::invalid_parameter);
        return p->priority;
    }
    WinResult<void> set_priority_class(std::uint32_t cls) override {
        if (!has_right(rights_, access::set_information)) return win_fail(codes::access_denied);
        namespace pc = aw::win::priority_class;
        // Only the six named classes are accepted; any other value fails before the document is
        // touched.
        if (cls != pc::idle && cls != pc::below_normal && cls != pc::normal && cls != pc::above_normal &&
            cls != pc::high && cls != pc::realtime)
            return win_fail(codes::invalid_parameter);
        // This fails when the instance's entry has left the document.
        if (!model_->change(pid_, start_ms_, [&](json& e) { e["priority"] = cls; }))
            return win_fail(codes::invalid_parameter);
        return {};
    }
    WinResult<void> set_power_throttling(const PowerThrottlingState& s) override {
        if (!has_right(rights_, access::set_information)) return win_fail(codes::access_denied);
        constexpr std::uint32_t valid = 0x1 | 0x4;  // execution speed, timer resolution
        // The version must match, only the two listed bits may be controlled, and the state may
        // set only bits that are controlled.
        if (s.version != kPowerThrottlingCurrentVersion || (s.control_mask & ~valid) != 0 ||
            (s.state_mask & ~s.control_mask) != 0)
            return win_fail(codes::invalid_parameter);
        if (!model_->change(pid_, start_ms_, [&](json& e) {
                e["power_throttling"] = {{"version", s.version}, {"control", s.control_mask}, {"state", s.state_mask}};
            }))
            return win_fail(codes::invalid_parameter);
        return {};
    }
    std::optional<bool> is_critical() override {
        if (!has_right(rights_, access::query_limited_information)) return std::nullopt;
        const auto p = instance();
        if (!p) return std::nullopt;
        return p->critical;
    }
    WinResult<std::uint32_t> session_id() override {
        const auto p = instance();
        if (!p) return win_fail(codes::invalid_parameter);
        return p->session;
    }
    WinResult<void> terminate(std::uint32_t exit_code) override {
        if (!has_right(rights_, access::terminate)) return win_fail(codes::access_denied);
        const auto p = instance();
        if (!p) return win_fail(codes::invalid_parameter);
        const std::int64_t now = model_->clock().now();
        // Terminating an ended instance succeeds without writing anything.
        if (!p->alive_at(now)) return {};  // already ended: nothing left to do
        const std::int64_t at = now + p->terminate_delay_ms;
        model_->change(pid_, start_ms_, [&](json& e) {
            // An exit already scheduled for earlier is kept, together with its code. Example: a
            // close due at now+5000 and a terminate delay of 0 move the exit to now with the new
            // code.
            if (!e.contains("exit_at_ms") || e["exit_at_ms"].get<std::int64_t>() > at) {
                e["exit_at_ms"] = at;
                e["exit_code"] = exit_code;
            }
        });
        return {};
    }
    WaitResult wait(std::uint32_t timeout_ms) override {
        if (!has_right(rights_, access::synchronize)) return WaitResult::Failed;
        const auto p = instance();
        const SimClock& clock = model_->clock();
        // An instance that is no longer in the document counts as ended.
        if (!p) return WaitResult::Signaled;
        const std::int64_t now = clock.now();
        if (!p->alive_at(now)) return WaitResult::Signaled;
        // If the exit falls within the timeout, the wait sleeps only until the exit. Otherwise it
        // sleeps the full timeout, even if an exit is due later.
        if (p->exit_at_ms && *p->exit_at_ms - now <= static_cast<std::int64_t>(timeout_ms)) {
            clock.sleep(*p->exit_at_ms - now);
            return WaitResult::Signaled;
        }
        clock.sleep(timeout_ms);
        return WaitResult::Timeout;
    }
    WinResult<std::uint32_t> exit_code() override {
        if (!has_right(rights_, access::query_limited_information)) return win_fail(codes::access_denied);
        const auto p = instance();
        if (!p) return win_fail(codes::invalid_parameter);
        // `kStillActive` is reported until the exit time passes.
        if (p->alive_at(model_->clock().now())) return kStillActive;
        return p->exit_code;
    }

private:
    std::optional<SimProcess> instance() const { return model_->find(pid_, start_ms_); }

    std::shared_ptr<ProcessModel> model_;
    std::uint32_t pid_;
    std::int64_t start_ms_;
    std::uint32_t rights_;
    std::uint32_t logical_;
};

// The program itself: real figures, and nothing that would harm the real
// process (it cannot be terminated from here).
class OwnProcessHandle final : public ProcessHandle {
public:
    // The priority is shared with every handle of the same process list, so a class that is set is
    // seen by later handles. It is never applied to the real process.
    OwnProcessHandle(std::int64_t boot_ms, std::uint32_t rights, std::shared_ptr<std::atomic<std::uint32_t>> priority,
                     SimClock clock)
        : boot_ms_(boot_ms), rights_(rights), priority_(std::move(priority)), clock_(std::move(clock)) {}

    std::uint32_t pid() const noexcept override { return static_cast<std::uint32_t>(::getpid()); }
    WinResult<ProcessTimes> times() override {
        if (!has_right(rights_, access::query_limited_information)) return win_fail(codes::access_denied);
        const OwnProcess own = read_own(boot_ms_, kOwnStat);
        // The program is running, so its exit time is 0.
        return ProcessTimes{unix_ms_to_filetime(own.start_ms), 0, own.cpu};
    }
    WinResult<std::string> image_path() override {
        if (!has_right(rights_, access::query_limited_information)) return win_fail(codes::access_denied);
        return read_own(boot_ms_, kOwnExe).exe;
    }
    WinResult<MemoryCounters> memory() override {
        if (!has_right(rights_, access::query_limited_information)) return win_fail(codes::access_denied);
        return read_own(boot_ms_, kOwnStatus).memory;
    }
    WinResult<std::uint32_t> priority_class() override {
        if (!has_right(rights_, access::query_limited_information)) return win_fail(codes::access_denied);
        return priority_->load();
    }
    WinResult<void> set_priority_class(std::uint32_t cls) override {
        if (!has_right(rights_, access::set_information)) return win_fail(codes::access_denied);
        priority_->store(cls);
        return {};
    }
    WinResult<void> set_power_throttling(const PowerThrottlingState&) override {
        if (!has_right(rights_, access::set_information)) return win_fail(codes::access_denied);
        // After the rights check, the state is accepted and not stored.
        return {};
    }
    std::optional<bool> is_critical() override { return false; }
    WinResult<std::uint32_t> session_id() override { return 1u; }
    WinResult<void> terminate(std::uint32_t) override { return win_fail(codes::access_denied); }
    WaitResult wait(std::uint32_t timeout_ms) override {
        if (!has_right(rights_, access::synchronize)) return WaitResult::Failed;
        // The program never ends from a handle's point of view, so every wait times out after
        // sleeping.
        clock_.sleep(timeout_ms);
        return WaitResult::Timeout;
    }
    WinResult<std::uint32_t> exit_code() override { return kStillActive; }

private:
    std::int64_t boot_ms_;
    std::uint32_t rights_;
    std::shared_ptr<std::atomic<std::uint32_t>> priority_;
    SimClock clock_;
};

class SimProcessesImpl final : public ProcessApi {
public:
    SimProcessesImpl(std::shared_ptr<Machine> machine, SimClock clock)
        : model_(std::make_shared<ProcessModel>(std::move(machine), clock)),
          own_priority_(std::make_shared<std::atomic<std::uint32_t>>(aw::win::priority_class::normal)),
          logical_(std::max<std::uint32_t>(proc::cpu_info(proc::Sources{}).logical, 1)) {}

    std::vector<ProcessRecord> snapshot(const SnapshotOptions& options) override {
        const std::int64_t now = model_->clock().now();
        const auto own_pid = static_cast<std::uint32_t>(::getpid());
        const auto all = model_->table();
        std::vector<ProcessRecord> out;
        out.reserve(all->size() + 1);
        for (const SimProcess& p : *all)
            if (p.alive_at(now) && p.pid != own_pid) out.push_back(record_of(p, now, options));
        out.push_back(own_record(*all, now, options));
        return out;
    }

    std::optional<ProcessRecord> query(std::uint32_t pid, const SnapshotOptions& options) override {
        const std::int64_t now = model_->clock().now();
        const auto all = model_->table();
        // The program's own pid is answered from real figures, whether or not the document lists
        // it.
        if (pid == static_cast<std::uint32_t>(::getpid())) return own_record(*all, now, options);
        for (const SimProcess& p : *all)
            if (p.alive_at(now) && p.pid == pid) return record_of(p, now, options);
        return std::nullopt;
    }

    WinResult<std::unique_ptr<ProcessHandle>> open(std::uint32_t pid, std::uint32_t rights) override {
        // Pid 0 cannot be opened.
        if (pid == 0) return win_fail(codes::invalid_parameter);
        if (pid == static_cast<std::uint32_t>(::getpid()))
            return std::unique_ptr<ProcessHandle>(
                std::make_unique<OwnProcessHandle>(model_->boot_ms(), rights, own_priority_, model_->clock()));
        const auto p = find_running(pid);
        if (!p) return win_fail(codes::invalid_parameter);
        // "none" refuses every right. "query" allows only limited query and synchronize, so asking
        // for terminate as well is denied.
        if (p->access == "none") return win_fail(codes::access_denied);
        if (p->access == "query") {
            constexpr std::uint32_t allowed = access::query_limited_information | access::synchronize;
            if ((rights & ~allowed) != 0) return win_fail(codes::access_denied);
        }
        return std::unique_ptr<ProcessHandle>(
            std::make_unique<SimProcessHandle>(model_, p->pid, p->start_ms, rights, logical_));
    }

    WinResult<std::uint32_t> session_id(std::uint32_t pid) override {
        if (pid == static_cast<std::uint32_t>(::getpid())) return 1u;
        const auto p = find_running(pid);
        if (!p) return win_fail(codes::invalid_parameter);
        return p->session;
    }

    WindowList top_level_windows() override {
        WindowList out;
        const std::int64_t now = model_->clock().now();
        const auto all = model_->table();
        for (const SimProcess& p : *all) {
            if (!p.alive_at(now)) continue;
            for (const SimWindow& w : p.windows) {
                WindowInfo info;
                info.id = w.id;
                info.pid = p.pid;
                info.visible = w.visible;
                info.title_length = static_cast<std::uint32_t>(w.title.size());
                info.owned = w.owned;
                // Title and cloaking are filled in only for visible, titled, unowned windows; the
                // others report just the title length. Windows of ended processes are left out,
                // and windows of a hidden process arrive already invisible from parsing.
                if (info.visible && info.title_length > 0 && !info.owned) {
                    info.title = w.title;
                    info.cloaked = w.cloaked;
                }
                out.windows.push_back(std::move(info));
            }
        }
        return out;
    }

    WinResult<void> post_close(std::uint64_t window) override {
        const std::int64_t now = model_->clock().now();
        for (const SimProcess& p : model_->running(now)) {
            auto w = std::find_if(p.windows.begin(), p.windows.end(), [&](const SimWindow& x) { return x.id == window; });
            if (w == p.windows.end()) continue;
            // The dialog always sits in the last slot of its owner's id range.
            const bool dialog = w->id == window_base(p.pid) + 15;
            // The close behaviour comes from the parsed table, while the write goes to the current
            // entry. Whether the change succeeded is not checked.
            model_->change(p.pid, p.start_ms, [&](json& e) {
                if (dialog) {
                    e["prompting"] = false;  // the dialog's close button cancels the close
                    return;
                }
                switch (p.on_close) {
                    case CloseAction::Exit:
                        // Only the first close schedules an exit; later closes never move it.
                        if (!e.contains("exit_at_ms")) {
                            e["exit_at_ms"] = now + p.close_delay_ms;
                            e["exit_code"] = 0;
                        }
                        break;
                    // The next parse marks every window of the process as invisible.
                    case CloseAction::Hide: e["hidden"] = true; break;
                    // The next parse adds the dialog window, provided the process has windows.
                    case CloseAction::Prompt: e["prompting"] = true; break;
                    case CloseAction::Ignore: break;
                }
            });
            // Success is returned for the first process that owns the window.
            return {};
        }
        return win_fail(kInvalidWindowHandle);
    }

    std::uint32_t current_pid() override { return static_cast<std::uint32_t>(::getpid()); }

    std::optional<SystemTimes> system_times() override {
        auto j = proc::system_jiffies(proc::Sources{});
        if (!j) return std::nullopt;
        const long tck = ::sysconf(_SC_CLK_TCK);
        // Clock ticks are converted to 100-ns units: at 100 ticks per second each tick is 100000.
        const std::uint64_t per = 10000000ULL / static_cast<std::uint64_t>(tck > 0 ? tck : 100);
        return SystemTimes{j->idle * per, j->kernel * per, j->user * per};
    }

private:
    std::optional<SimProcess> find_running(std::uint32_t pid) {
        const std::int64_t now = model_->clock().now();
        const auto all = model_->table();
        for (const SimProcess& p : *all)
            if (p.alive_at(now) && p.pid == pid) return p;
        return std::nullopt;
    }

    ProcessRecord record_of(const SimProcess& p, std::int64_t now, const SnapshotOptions& options) const {
        ProcessRecord r;
        r.pid = p.pid;
        r.parent_pid = p.parent;
        r.name = p.name;
        r.threads = p.threads;
        // Pid 0 and inaccessible processes report only their identity fields: no path and no
        // figures.
        if (p.pid == 0 || p.access == "none") return r;
        if (options.exe) r.exe = p.exe;
        if (options.details) {
            const Figures f = figures_of(p, now, logical_);
            r.creation_time = unix_ms_to_filetime(p.start_ms);
            r.cpu = f.cpu;
            r.memory = f.memory;
            r.io = f.io;
        }
        return r;
    }

    // `all` may hold ended processes; only running ones count.
    ProcessRecord own_record(const std::vector<SimProcess>& all, std::int64_t now, const SnapshotOptions& options) const {
        // The program's figures come from one full reading, shared with other callers of the same
        // moment.
        const OwnProcess own = read_own(model_->boot_ms());
        ProcessRecord r;
        r.pid = own.pid;
        // Started from the desktop, as the user would start it.
        for (const SimProcess& p : all)
            if (p.alive_at(now) && iequals_ascii(p.name, "explorer.exe")) {
                r.parent_pid = p.pid;
                break;
            }
        r.name = own.name;
        r.threads = own.threads;
        if (options.exe) r.exe = own.exe;
        if (options.details) {
            r.creation_time = unix_ms_to_filetime(own.start_ms);
            r.cpu = own.cpu;
            r.memory = own.memory;
            r.io = own.io;
        }
        return r;
    }

    std::shared_ptr<ProcessModel> model_;
    std::shared_ptr<std::atomic<std::uint32_t>> own_priority_;
    std::uint32_t logical_;
};

}  // namespace

std::shared_ptr<ProcessApi> make_live_processes(std::shared_ptr<Machine> machine, SimClock clock) {
    return std::make_shared<SimProcessesImpl>(std::move(machine), std::move(clock));
}

}  // namespace aw::win::sim

namespace aw::win::detail {

std::shared_ptr<ProcessApi> make_sim_processes(MachinePtr m) {
    // The live process list is driven by the system clock.
    return sim::make_live_processes(std::move(m), sim::SimClock::system());
}

}  // namespace aw::win::detail
