/*
 * Implements the monitor's shared state, the thread that owns it and the read-side queries.
 * start_monitor_thread builds the MonitorShared through create_monitor, then starts a thread that
 * opens the sampling loop and repeats monitor_step. That thread writes MonitorDynamic through
 * publish, while every query copies what it needs under read. request_stop and pause_ms share a
 * mutex and condition variable, so a stop wakes the pause on the system clock.
 */
#include "aw/monitor/monitor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "aw/common/text.hpp"
#include "aw/common/tick_guard.hpp"
#include "aw/common/thread_name.hpp"
#include "aw/monitor/monitor_loop.hpp"
#include "aw/win/host.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/system.hpp"

namespace aw::monitor {

// ---- ring ----------------------------------------------------------------------

SampleRing::SampleRing(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
    slots_.reserve(capacity_);
}

// Until the ring is full, slots fill in order and head_ stays 0; once full, head_ marks the oldest
// slot, which is overwritten before head_ advances. With capacity 3, pushing a,b,c,d leaves slots
// [d,b,c] and head_ 1, so [0] is b and back() is d.
void SampleRing::push(const MetricSample& s) {
    if (slots_.size() < capacity_) {
        slots_.push_back(s);  // within the reserved room: never reallocates
        ++size_;
    } else {
        slots_[head_] = s;
        head_ = (head_ + 1) % capacity_;
    }
}

// ---- shared state ----------------------------------------------------------------

MonitorShared::MonitorShared(SystemInfo info, std::vector<win::GpuAdapter> gpu_adapters,
                             std::shared_ptr<win::HostApi> host, std::shared_ptr<win::SystemApi> system,
                             std::shared_ptr<Clock> clock)
    : static_info(std::move(info)),
      adapters(std::move(gpu_adapters)),
      host_(std::move(host)),
      system_(std::move(system)),
      clock_(std::move(clock)) {}

std::shared_ptr<MonitorShared> create_monitor(const win::Platform& platform, std::shared_ptr<Clock> clock) {
    win::HostApi& host = *platform.host;
    SystemInfo info;
    // A failed memory query leaves ram_total at 0 rather than failing the construction.
    info.ram_total = host.memory_status().transform([](const win::MemoryStatus& m) { return m.total_phys; })
                         .value_or(0);
    std::vector<win::GpuAdapter> adapters = win::enumerate_gpu_adapters(*platform.gpu);
    const std::optional<win::OsVersion> os = win::os_version_info(*platform.registry);
    info.hostname = host.host_name();
    info.cpu_name = std::string(aw::trim(host.processor_name()));
    info.physical_cores = host.physical_cores();
    info.logical_cores = host.logical_processors();
    info.cpu_base_mhz = host.base_mhz();
    if (os) {
        info.os_name = os->product_name;
        info.os_display_version = os->display_version;
        // With an update revision the build reads as build.revision; otherwise it is the build
        // number alone.
        info.os_build = os->ubr ? fmt::format("{}.{}", os->build_number, *os->ubr)
                                : fmt::format("{}", os->build_number);
    } else {
        info.os_name = "Windows";
    }
    return std::make_shared<MonitorShared>(std::move(info), std::move(adapters), platform.host, platform.system,
                                           std::move(clock));
}

void MonitorShared::request_stop() noexcept {
    {
        std::lock_guard lock(stop_mutex_);
        // stop_now_ changes under the mutex, so a waiter in pause_ms cannot check it and then miss
        // the notification.
        stop_now_ = true;
        stop.store(true);
    }
    stop_cv_.notify_all();
}

bool MonitorShared::pause_ms(std::int64_t ms) {
    // Test clocks keep their own time; only the real one can be woken.
    if (clock_ != aw::system_clock()) {
        clock_->sleep_ms(ms);
        return true;
    }
    std::unique_lock lock(stop_mutex_);
    // wait_for with a predicate returns true when stop_now_ is set, so the pause gives false
    // exactly when a stop ended it; a stop set before the pause returns at once.
    return !stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_now_; });
}

MonitorThread& MonitorThread::operator=(MonitorThread&& other) noexcept {
    if (this != &other) {
        // The thread this object already owned is stopped and waited for before the other one is
        // taken over.
        join();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

MonitorThread::~MonitorThread() { join(); }

void MonitorThread::stop() noexcept {
    if (shared_) shared_->request_stop();
}

void MonitorThread::join() noexcept {
    if (!thread_.joinable()) return;
    stop();
    // The callback's sample can drop the last owner of this handle on the
    // thread itself: it cannot wait for itself, and ends as soon as the tick
    // returns, since `stop` is set.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

Result<MonitorThread> start_monitor_thread(const win::Platform& platform, MetricsCallback callback,
                                           std::shared_ptr<Clock> clock) {
    std::shared_ptr<MonitorShared> shared = create_monitor(platform, std::move(clock));
    try {
        // The lambda holds its own copies of the shared pointer and the platform, so the thread's
        // state outlives both this function and the returned handle.
        std::jthread thread([shared, platform, callback = std::move(callback)]() mutable {
            set_thread_name("aw-monitor");
            std::unique_ptr<MonitorLoop> loop;
            TickGuard setup("aw_monitor", "aw-monitor", shared->clock_ptr());
            // A set-up that throws leaves the program without samples, not
            // without its other threads.
            if (!setup.run([&] { loop = open_monitor_loop(shared, platform, std::move(callback)); })) return;
            // No loop means PDH could not be opened, which was already logged; a stop requested
            // during set-up ends the thread before its first pause.
            if (!loop || shared->stop.load()) return;
            while (monitor_step(*loop)) {
            }
        });
        return MonitorThread(std::move(shared), std::move(thread));
    } catch (const std::system_error& e) {
        // std::jthread reports a thread that cannot be started by throwing std::system_error,
        // which becomes the error result here.
        return fail(CoreError::win(e.what()));
    }
}

std::int64_t raise_process_deadline(MonitorShared& monitor, std::int64_t ms) {
    // compare_exchange_weak refreshes current on failure and leaves it at the old value on
    // success, so current is what is returned. Example: deadline 5000, now 1000, ms 2000: target
    // 3000 is lower, nothing changes and 5000 is returned.
    const std::int64_t target = monitor.clock().wall_ms() + ms;
    std::int64_t current = monitor.process_deadline_ms.load();
    while (current < target && !monitor.process_deadline_ms.compare_exchange_weak(current, target)) {
    }
    return current;
}

// ---- queries -------------------------------------------------------------------------

std::optional<MetricSample> latest_sample(const MonitorShared& monitor) {
    return monitor.read([](const MonitorDynamic& d) -> std::optional<MetricSample> {
        if (d.sample_ring.empty()) return std::nullopt;
        return d.sample_ring.back();
    });
}

std::vector<ProcessEntry> process_list(const MonitorShared& monitor) {
    // Copies the whole list under the read lock, so the caller's vector does not change with later
    // publishes.
    return monitor.read([](const MonitorDynamic& d) { return d.process_rows; });
}

namespace {

// Averages only the samples in which a field is present; a chunk where the field is absent
// throughout stays absent.
struct RealMean {
    double sum = 0.0;
    std::uint64_t n = 0;
    void add(const std::optional<double>& v) {
        if (v) {
            sum += *v;
            ++n;
        }
    }
    std::optional<double> value() const {
        if (n == 0) return std::nullopt;
        return sum / static_cast<double>(n);
    }
};

struct IntMean {
    // A 128-bit sum cannot overflow when adding a full ring of 64-bit values.
    unsigned __int128 sum = 0;
    std::uint64_t n = 0;
    void add(const std::optional<std::uint64_t>& v) {
        if (v) {
            sum += *v;
            ++n;
        }
    }
    std::optional<std::uint64_t> value() const {
        if (n == 0) return std::nullopt;
        return static_cast<std::uint64_t>(sum / n);
    }
};

// count is at least 1, since reduce_samples never forms an empty chunk. The result takes the time
// of the chunk's last sample, and the RAM fields, present in every sample, are averaged in double.
MetricSample reduce_chunk(const MetricSample* first, std::size_t count) {
    RealMean cpu, cpu_mhz, cpu_perf_limit, pagefile_pct, pages_input, disk_read, disk_write, disk_active, net_rx,
        net_tx, gpu, temp_c;
    IntMean commit, commit_limit, vram_used;
    double ram_used = 0.0, ram_avail = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const MetricSample& s = first[i];
        cpu.add(s.cpu);
        cpu_mhz.add(s.cpu_mhz);
        cpu_perf_limit.add(s.cpu_perf_limit);
        pagefile_pct.add(s.pagefile_pct);
        pages_input.add(s.pages_input);
        disk_read.add(s.disk_read);
        disk_write.add(s.disk_write);
        disk_active.add(s.disk_active);
        net_rx.add(s.net_rx);
        net_tx.add(s.net_tx);
        gpu.add(s.gpu);
        temp_c.add(s.temp_c);
        commit.add(s.commit);
        commit_limit.add(s.commit_limit);
        vram_used.add(s.vram_used);
        ram_used += static_cast<double>(s.ram_used);
        ram_avail += static_cast<double>(s.ram_avail);
    }
    MetricSample out;
    out.t = first[count - 1].t;
    out.cpu = cpu.value();
    out.cpu_mhz = cpu_mhz.value();
    out.cpu_perf_limit = cpu_perf_limit.value();
    out.pagefile_pct = pagefile_pct.value();
    out.pages_input = pages_input.value();
    out.disk_read = disk_read.value();
    out.disk_write = disk_write.value();
    out.disk_active = disk_active.value();
    out.net_rx = net_rx.value();
    out.net_tx = net_tx.value();
    out.gpu = gpu.value();
    out.temp_c = temp_c.value();
    out.commit = commit.value();
    out.commit_limit = commit_limit.value();
    out.vram_used = vram_used.value();
    const auto n = static_cast<double>(count);
    out.ram_used = static_cast<std::uint64_t>(ram_used / n);
    out.ram_avail = static_cast<std::uint64_t>(ram_avail / n);
    return out;
}

}  // namespace

std::vector<MetricSample> reduce_samples(const std::vector<MetricSample>& samples, std::uint64_t max_points) {
    const std::uint64_t n = samples.size();
    if (max_points == 0 || n <= max_points) return samples;
    // chunk is n / max_points rounded up, so the output never exceeds max_points but can fall
    // short of it: 10 samples with max 3 give chunks of 4, 4 and 2, so three points; 3600 with max
    // 1000 give chunk 4 and 900 points.
    const std::uint64_t chunk = (n + max_points - 1) / max_points;
    std::vector<MetricSample> out;
    out.reserve(static_cast<std::size_t>((n + chunk - 1) / chunk));
    for (std::uint64_t at = 0; at < n; at += chunk)
        out.push_back(reduce_chunk(samples.data() + at, static_cast<std::size_t>(std::min(chunk, n - at))));
    return out;
}

std::vector<MetricSample> sample_history(const MonitorShared& monitor, std::uint32_t window_s,
                                         std::uint64_t max_points) {
    return monitor.read([&](const MonitorDynamic& d) {
        // The cutoff is taken from the wall clock at call time: window_s 60 keeps samples stamped
        // within the last 60000 ms, including any stamped after now.
        const std::int64_t cutoff = monitor.clock().wall_ms() - static_cast<std::int64_t>(window_s) * 1000;
        std::vector<MetricSample> selected;
        const SampleRing& ring = d.sample_ring;
        selected.reserve(ring.size());
        // A plain pass: after a clock change the ring need not be in time order.
        for (std::size_t i = 0; i < ring.size(); ++i)
            if (ring[i].t >= cutoff) selected.push_back(ring[i]);
        return reduce_samples(selected, max_points);
    });
}

void request_process_details(MonitorShared& monitor) {
    // Read before the raise, so any list published after this point counts as new.
    const std::uint64_t before = monitor.read([](const MonitorDynamic& d) { return d.lists_published; });
    const std::int64_t now = monitor.clock().wall_ms();
    const std::int64_t previous = raise_process_deadline(monitor, 120000);
    // A lapsed deadline means the published list may be minutes old.
    const bool want_new = previous <= now;
    // At most 25 checks 200 ms apart, about five seconds. When no list arrives, it returns anyway
    // and the caller sees whatever process_list holds.
    for (int attempt = 0; attempt < 25; ++attempt) {
        const bool ready = monitor.read([&](const MonitorDynamic& d) {
            return !d.process_rows.empty() && (!want_new || d.lists_published > before);
        });
        if (ready) return;
        monitor.clock().sleep_ms(200);
    }
}

SystemInfo monitor_system_info(const MonitorShared& monitor) {
    return monitor.read([&](const MonitorDynamic& d) {
        SystemInfo info = monitor.static_info;
        // Uptime, disks and the temperature source are filled on each call; everything else is the
        // static part copied from construction.
        info.uptime_s = monitor.host().tick_count_ms() / 1000;

        std::string system_drive = monitor.system().env("SystemDrive").value_or("C:");
        system_drive = aw::ascii_upper(system_drive);
        for (const win::DiskVolume& v : monitor.host().disks()) {
            DiskInfo disk;
            disk.mount = v.mount;
            disk.name = v.name;
            disk.total = v.total;
            disk.free = v.free;
            if (auto kind = win::disk_kind_text(v.kind)) disk.kind = std::string(*kind);
            disk.fs = v.file_system;
            disk.removable = v.removable;
            disk.is_system = aw::ascii_upper(v.mount).starts_with(system_drive);
            info.disks.push_back(std::move(disk));
        }

        for (std::size_t k = 0; k < monitor.adapters.size(); ++k) {
            const win::GpuAdapter& a = monitor.adapters[k];
            GpuInfo g;
            g.name = a.name;
            g.integrated = win::is_integrated(a);
            g.dedicated_vram = a.dedicated_vram;
            g.shared_mem = a.shared_mem;
            // Adapters and stats are matched by index; an adapter with no stats entry keeps its
            // utilisation and memory use absent.
            if (k < d.adapter_stats.size()) {
                g.util = d.adapter_stats[k].util;
                g.mem_dedicated_used = d.adapter_stats[k].mem_dedicated_used;
                g.mem_shared_used = d.adapter_stats[k].mem_shared_used;
            }
            info.gpus.push_back(std::move(g));
        }

        if (!d.sample_ring.empty() && d.sample_ring.back().temp_c) info.temp_source = std::string(kTempSourceText);
        return info;
    });
}

OwnUsage own_usage(const MonitorShared& monitor) {
    return monitor.read([](const MonitorDynamic& d) {
        return OwnUsage{d.self_cpu, d.self_mem, d.sample_cost_ms, d.interval_ms};
    });
}

}  // namespace aw::monitor
