#pragma once
// A monitor whose samples, process list and disks a test sets by hand, a
// store in a scratch folder, and builders for the rows the rules read.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "aw/common/util.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/fake_machine.hpp"
#include "aw/test_support/temp_folder.hpp"

namespace aw::optimize::testing {

using test_support::FakeHost;
using test_support::FakeSystem;
using test_support::ManualClock;

inline constexpr std::uint64_t kGiB = 1ull << 30;
inline constexpr std::uint64_t kMiB = 1ull << 20;

// A user process observed long enough for every per-process rule.
inline process::ProcessEntry user_process(std::uint32_t pid, std::string name) {
    process::ProcessEntry p;
    p.pid = pid;
    p.name = std::move(name);
    p.start_time = 1700000000 + pid;
    p.category = process::ProcessClass::User;
    p.observed_ms = 60000;
    return p;
}

inline monitor::DiskInfo disk(std::string mount, std::uint64_t total, std::uint64_t free, bool is_system = false,
                              bool removable = false) {
    monitor::DiskInfo d;
    d.mount = std::move(mount);
    d.total = total;
    d.free = free;
    d.is_system = is_system;
    d.removable = removable;
    return d;
}

// The monitor's shared state without its thread: what a test publishes is
// what the queries read.
class TestMonitor {
public:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::shared_ptr<monitor::MonitorShared> shared;

    explicit TestMonitor(std::uint64_t ram_total = 16 * kGiB) {
        monitor::SystemInfo info;
        info.ram_total = ram_total;
        info.cpu_name = "Test CPU";
        info.logical_cores = 8;
        shared = std::make_shared<monitor::MonitorShared>(info, std::vector<win::GpuAdapter>{}, host, system, clock);
        // A list is ready at once: the planner does not wait for it.
        shared->process_deadline_ms = clock->wall + 3600000;
    }

    void set_processes(std::vector<process::ProcessEntry> rows) {
        shared->publish([&](monitor::MonitorDynamic& d) {
            d.process_rows = std::move(rows);
            ++d.lists_published;
        });
    }
    // `n` samples one second apart, the newest stamped now.
    void push_samples(std::size_t n, const monitor::MetricSample& s) {
        shared->publish([&](monitor::MonitorDynamic& d) {
            for (std::size_t i = 0; i < n; ++i) {
                monitor::MetricSample copy = s;
                copy.t = clock->wall - static_cast<std::int64_t>(n - 1 - i) * 1000;
                d.sample_ring.push(copy);
            }
        });
    }
    void add_volume(std::string mount, std::uint64_t total, std::uint64_t free, bool removable = false) {
        win::DiskVolume v;
        v.mount = std::move(mount);
        v.total = total;
        v.free = free;
        v.removable = removable;
        host->volumes.push_back(std::move(v));
    }
};

// A migrated store in a folder of its own, removed with the fixture.
class ScratchStore {
public:
    ScratchStore() {
        auto opened = store::open_store(dir_ / "ardentwave.db");
        EXPECT_TRUE(opened.has_value());
        if (opened) store = *opened;
    }

    ~ScratchStore() { store.reset(); }
    ScratchStore(const ScratchStore&) = delete;
    ScratchStore& operator=(const ScratchStore&) = delete;

    const std::filesystem::path& dir() const { return dir_.path(); }

    std::shared_ptr<store::SnapshotStore> store;

private:
    test_support::TempFolder dir_{"aw-optimize"};
};

}  // namespace aw::optimize::testing
