#pragma once
// The system monitor's shared state and its queries. One thread, `aw-monitor`,
// samples the machine once a second (every two while `slow` is set) and is
// the only writer of the dynamic part; everyone else reads copies under the
// read lock, raises the process-details deadline or sets the flags.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include "aw/common/clock.hpp"
#include "aw/common/error.hpp"
#include "aw/monitor/metrics.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/win/gpu_adapters.hpp"
#include "aw/win/platform.hpp"

namespace aw::monitor {

using process::ProcessEntry;

// An hour at one sample a second.
inline constexpr std::size_t kRingCapacity = 3600;

// A fixed-size ring, oldest first: its room is reserved once, appending never
// allocates and a full ring drops its oldest sample in constant time. Slots
// are written only as samples arrive, so an hour's room costs no memory
// until it fills.
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity = kRingCapacity);

    void push(const MetricSample& s);
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    // i = 0 is the oldest.
    const MetricSample& operator[](std::size_t i) const noexcept {
        return slots_[(head_ + i) % capacity_];
    }
    const MetricSample& back() const noexcept { return (*this)[size_ - 1]; }

private:
    std::size_t capacity_;
    std::vector<MetricSample> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

// The part that only the monitor thread writes, once per tick.
struct MonitorDynamic {
    SampleRing sample_ring;
    std::vector<ProcessEntry> process_rows;
    std::vector<win::AdapterStats> adapter_stats;
    double self_cpu = 0.0;       // percent of the whole machine
    std::uint64_t self_mem = 0;  // working set, bytes
    double sample_cost_ms = 0.0;
    std::uint64_t interval_ms = 0;
    // Counts published process lists, so a waiter can tell a new one from a
    // list left over from before.
    std::uint64_t lists_published = 0;
};

// The monitor's shared state: built once by `start_monitor_thread` (or
// `create_monitor`) and shared by whoever holds a handle.
class MonitorShared {
public:
    MonitorShared(SystemInfo static_info, std::vector<win::GpuAdapter> adapters,
                  std::shared_ptr<win::HostApi> host, std::shared_ptr<win::SystemApi> system,
                  std::shared_ptr<Clock> clock);
    MonitorShared(const MonitorShared&) = delete;
    MonitorShared& operator=(const MonitorShared&) = delete;

    // Static part: written at construction, read without a lock. `gpus` and
    // `disks` are empty, `uptime_s` 0 and `temp_source` absent here.
    const SystemInfo static_info;
    const std::vector<win::GpuAdapter> adapters;

    // Unix ms; the monitor builds the process list while a tick's time stamp
    // lies before it. Only ever raised (`raise_process_deadline`).
    std::atomic<std::int64_t> process_deadline_ms{0};
    // While set the tick interval is 2000 ms (set by a game session).
    std::atomic<bool> slow{false};
    // Once set the thread ends after its current tick (a stop set during the
    // pause still lets that tick run).
    std::atomic<bool> stop{false};
    // Sets `stop` and ends the pause between ticks at once, without that tick.
    void request_stop() noexcept;
    // The pause between two ticks on the monitor's clock; on the system clock
    // it ends early on request_stop, and then gives false.
    bool pause_ms(std::int64_t ms);

    // Runs `f(const MonitorDynamic&)` under the read lock.
    template <class F>
    decltype(auto) read(F&& f) const {
        std::shared_lock lock(lock_);
        return std::forward<F>(f)(static_cast<const MonitorDynamic&>(dynamic_));
    }
    // Runs `f(MonitorDynamic&)` under the write lock; the monitor thread only.
    template <class F>
    void publish(F&& f) {
        std::unique_lock lock(lock_);
        std::forward<F>(f)(dynamic_);
    }

    Clock& clock() const noexcept { return *clock_; }
    const std::shared_ptr<Clock>& clock_ptr() const noexcept { return clock_; }
    win::HostApi& host() const noexcept { return *host_; }
    const win::SystemApi& system() const noexcept { return *system_; }

private:
    mutable std::shared_mutex lock_;
    std::mutex stop_mutex_;
    std::condition_variable stop_cv_;
    bool stop_now_ = false;  // under stop_mutex_
    MonitorDynamic dynamic_;
    std::shared_ptr<win::HostApi> host_;
    std::shared_ptr<win::SystemApi> system_;
    std::shared_ptr<Clock> clock_;
};

using MetricsCallback = std::function<void(const MetricSample&)>;

// Reads the static facts of the machine (memory, GPU adapters, Windows
// version, host name, processor) and builds the shared state, without a thread.
std::shared_ptr<MonitorShared> create_monitor(const win::Platform& platform,
                                              std::shared_ptr<Clock> clock = aw::system_clock());

// The thread "aw-monitor" and its owner: stop() ends it at once (within the
// tick in progress) without waiting for it; join(), and the owner's end,
// stop it and wait for that tick to end.
class MonitorThread {
public:
    MonitorThread() = default;
    MonitorThread(std::shared_ptr<MonitorShared> shared, std::jthread thread) noexcept
        : shared_(std::move(shared)), thread_(std::move(thread)) {}
    MonitorThread(MonitorThread&&) noexcept = default;
    MonitorThread& operator=(MonitorThread&& other) noexcept;
    ~MonitorThread();

    const std::shared_ptr<MonitorShared>& shared() const noexcept { return shared_; }
    void stop() noexcept;
    void join() noexcept;

private:
    std::shared_ptr<MonitorShared> shared_;
    std::jthread thread_;
};

// create_monitor, then the thread "aw-monitor" that samples until stopped;
// `callback` runs on that thread with each new sample. An error only when
// the thread cannot be started.
Result<MonitorThread> start_monitor_thread(const win::Platform& platform, MetricsCallback callback,
                                           std::shared_ptr<Clock> clock = aw::system_clock());

// Sets the deadline to the larger of its value and now + `ms`; gives the
// value it had before.
std::int64_t raise_process_deadline(MonitorShared& monitor, std::int64_t ms);

// ---- queries -----------------------------------------------------------------

std::optional<MetricSample> latest_sample(const MonitorShared& monitor);
std::vector<ProcessEntry> process_list(const MonitorShared& monitor);

// The samples of the last `window_s` seconds, oldest first, averaged in equal
// chunks down to at most `max_points` (0: no reduction).
std::vector<MetricSample> sample_history(const MonitorShared& monitor, std::uint32_t window_s,
                                         std::uint64_t max_points);
// The reduction of `sample_history` on its own.
std::vector<MetricSample> reduce_samples(const std::vector<MetricSample>& samples, std::uint64_t max_points);

// Raises the deadline to now + 120 s and waits (up to 25 × 200 ms) for a
// process list: any list when the deadline was still ahead, else one
// published after the raise, so that a list left from before a pause is not
// taken for a fresh one. The caller then reads `process_list`.
void request_process_details(MonitorShared& monitor);

SystemInfo monitor_system_info(const MonitorShared& monitor);

// The program's own figures, read together.
struct OwnUsage {
    double self_cpu = 0.0;
    std::uint64_t self_mem = 0;
    double sample_cost_ms = 0.0;
    std::uint64_t interval_ms = 0;
};
OwnUsage own_usage(const MonitorShared& monitor);

}  // namespace aw::monitor
