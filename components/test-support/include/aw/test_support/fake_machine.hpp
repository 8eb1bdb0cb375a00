#pragma once
// In-test doubles of the counter, host and GPU interfaces, and a whole fake
// machine (with the process doubles) that the monitor runs on.

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aw/test_support/fake_platform.hpp"
#include "aw/win/counters.hpp"
#include "aw/win/gpu.hpp"
#include "aw/win/host.hpp"
#include "aw/win/memory_registry.hpp"
#include "aw/win/platform.hpp"

namespace aw::test_support {

// One counter path: a single value, or the instances of a wildcard counter.
struct FakeCounter {
    // add_english_counter refuses the path with no_counter, exactly as it does for a path missing
    // from the map.
    bool available = true;  // false: cannot be added
    // formatted_value still reports call success here, but with the invalid_cdata item status and
    // 0.0.
    std::optional<double> value;  // none: a read with an invalid status
    // Read only by the array calls; a counter whose list is empty reports a size of zero.
    std::vector<std::pair<std::string, double>> instances;
};

class FakeCounters final : public win::CounterApi {
public:
    // open_query then returns not_implemented, and no FakeQuery is made.
    bool open_fails = false;
    // std::less<> lets find take a string_view path without building a std::string.
    std::map<std::string, FakeCounter, std::less<>> counters;
    // Counts collect calls across all queries opened from this object.
    int collects = 0;
    // Runs inside each collect (e.g. to make a tick take time).
    std::function<void()> on_collect;

    // Defined below FakeQuery, because it constructs one.
    std::expected<std::unique_ptr<win::CounterQuery>, win::PdhStatus> open_query() override;
};

// Holds a reference to its FakeCounters, which must outlive it.
class FakeQuery final : public win::CounterQuery {
public:
    explicit FakeQuery(FakeCounters& owner) : owner_(owner) {}

    std::expected<win::CounterHandle, win::PdhStatus> add_english_counter(std::string_view path) override {
        // Looks the path up when it is added, so a path that is missing or marked unavailable
        // fails at this point and never becomes a handle.
        auto it = owner_.counters.find(path);
        if (it == owner_.counters.end() || !it->second.available)
            return std::unexpected(win::pdh_status::no_counter);
        paths_.emplace_back(path);
        // Handles are 1-based positions in paths_: the first path added gets 1 and the second gets
        // 2. Adding the same path twice gives two handles for one map entry.
        return win::CounterHandle{paths_.size()};
    }
    win::PdhStatus collect() override {
        // The count goes up before the hook runs, so a hook that reads collects already sees this
        // call counted.
        ++owner_.collects;
        if (owner_.on_collect) owner_.on_collect();
        return win::pdh_status::success;
    }
    win::FormattedValue formatted_value(win::CounterHandle c, std::uint32_t) override {
        const FakeCounter& f = counter(c);
        if (!f.value) return {win::pdh_status::success, win::pdh_status::invalid_cdata, 0.0};
        return {win::pdh_status::success, win::pdh_status::valid_data, *f.value};
    }
    win::ArraySize formatted_array_size(win::CounterHandle c, std::uint32_t) override {
        const FakeCounter& f = counter(c);
        // Call success with zero bytes and zero items when the counter has no instances.
        if (f.instances.empty()) return {win::pdh_status::success, 0, 0};
        const auto n = static_cast<std::uint32_t>(f.instances.size());
        // Otherwise more_data with 64 bytes per instance, so three instances give 192 bytes and a
        // count of 3.
        return {win::pdh_status::more_data, 64 * n, n};
    }
    // The size and flag arguments are ignored; every instance is returned.
    win::ArrayRead formatted_array(win::CounterHandle c, std::uint32_t, std::uint32_t) override {
        win::ArrayRead out;
        for (const auto& [name, v] : counter(c).instances)
            out.items.push_back({std::u16string(name.begin(), name.end()), win::pdh_status::valid_data, v});
        return out;
    }

private:
    // Undoes the 1-based handle. The path must still be in the map, because at() throws otherwise.
    const FakeCounter& counter(win::CounterHandle c) { return owner_.counters.at(paths_.at(c.value - 1)); }

    FakeCounters& owner_;
    std::vector<std::string> paths_;
};

inline std::expected<std::unique_ptr<win::CounterQuery>, win::PdhStatus> FakeCounters::open_query() {
    if (open_fails) return std::unexpected(win::pdh_status::not_implemented);
    // The query holds *this by reference, so this FakeCounters must outlive every query it opens.
    return std::unique_ptr<win::CounterQuery>(std::make_unique<FakeQuery>(*this));
}

class FakeHost final : public win::HostApi {
public:
    std::optional<std::string> name = "DESKTOP-LUCAS";
    // The spaces at both ends are part of the value the host reports.
    std::string processor = "  Intel(R) Core(TM) i7-12700H  ";
    std::optional<std::uint32_t> cores = 14;
    std::uint32_t logical = 20;
    std::optional<std::uint32_t> mhz = 2300;
    // The second and third fields are 16 GiB and 10 GiB.
    std::optional<win::MemoryStatus> memory = win::MemoryStatus{40, 16ull << 30, 10ull << 30, 0, 0, 0, 0};
    // 3723999 ms is 1 h 2 min 3.999 s.
    std::uint64_t ticks_ms = 3723999;
    std::vector<win::DiskVolume> volumes;

    std::optional<std::string> host_name() override { return name; }
    std::string processor_name() override { return processor; }
    std::optional<std::uint32_t> physical_cores() override { return cores; }
    std::uint32_t logical_processors() override { return logical; }
    std::optional<std::uint32_t> base_mhz() override { return mhz; }
    std::optional<win::MemoryStatus> memory_status() override { return memory; }
    // Always absent, so only memory_status supplies memory figures.
    std::optional<win::PerformanceInfo> performance_info() override { return std::nullopt; }
    std::uint64_t tick_count_ms() override { return ticks_ms; }
    std::vector<win::DiskVolume> disks() override { return volumes; }
};

class FakeGpu final : public win::GpuApi {
public:
    std::vector<win::AdapterDesc> adapters;

    win::WinResult<std::vector<win::AdapterEntry>> enumerate_adapters() override {
        std::vector<win::AdapterEntry> out;
        // Each stored description is wrapped in an AdapterEntry, in the order add was called.
        for (const auto& a : adapters) out.emplace_back(a);
        return out;
    }
    win::WinResult<win::VideoMemoryInfo> video_memory(const win::Luid&, win::MemorySegmentGroup) override {
        // Always fails, whatever LUID or segment group is asked for.
        return win::win_fail(win::kDxgiErrorUnsupported);
    }

    void add(std::string name, std::uint64_t dedicated, std::uint32_t luid_low) {
        win::AdapterDesc d;
        d.description = std::u16string(name.begin(), name.end());
        d.dedicated_video_memory = dedicated;
        // Shared memory is 8 GiB for every adapter added this way.
        d.shared_system_memory = 8ull << 30;
        // Only the low half of the LUID is set; the rest keeps its default.
        d.luid.low = luid_low;
        adapters.push_back(std::move(d));
    }
};

// A machine whose every counter reads a plausible value.
struct FakeMachine {
    // Each part is a shared_ptr that platform() shares with the Platform it builds, so changes the
    // test makes after building the platform still reach the monitor.
    std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::shared_ptr<FakeCounters> counters = std::make_shared<FakeCounters>();
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<FakeGpu> gpu = std::make_shared<FakeGpu>();
    std::shared_ptr<win::Registry> registry;

    FakeMachine() {
        registry = win::make_memory_registry(json{
            {"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
             json::array({json::array({"ProductName", "REG_SZ", "Windows 10 Pro"}),
                          json::array({"CurrentBuildNumber", "REG_SZ", "22631"}),
                          json::array({"DisplayVersion", "REG_SZ", "23H2"}),
                          json::array({"UBR", "REG_DWORD", 4460})})}});
        auto& c = counters->counters;
        // Uses operator[], so each path gets a FakeCounter that is available, and only its value
        // or instances are set here.
        c["\\Processor Information(_Total)\\% Processor Utility"].value = 12.5;
        c["\\Processor Information(_Total)\\% Processor Performance"].value = 110.0;
        c["\\Processor Information(_Total)\\Processor Frequency"].value = 2300.0;
        c["\\Processor Information(_Total)\\% Performance Limit"].value = 0.0;
        c["\\Memory\\Pages Input/sec"].value = 3.0;
        c["\\Memory\\Committed Bytes"].value = 12e9;
        c["\\Memory\\Commit Limit"].value = 24e9;
        c["\\Paging File(_Total)\\% Usage"].value = 7.5;
        c["\\PhysicalDisk(_Total)\\% Idle Time"].value = 96.0;
        c["\\PhysicalDisk(_Total)\\Disk Read Bytes/sec"].value = 1e6;
        c["\\PhysicalDisk(_Total)\\Disk Write Bytes/sec"].value = 2e6;
        c["\\Network Interface(*)\\Bytes Received/sec"].instances = {{"Wi-Fi", 1000.0}, {"Ethernet", 500.0}};
        c["\\Network Interface(*)\\Bytes Sent/sec"].instances = {{"Wi-Fi", 200.0}};
        // The LUID in these instance names matches luid_low 0xB000 of the second adapter added
        // below. The pid in the engine name is not one of the fake processes.
        c["\\GPU Engine(*)\\Utilization Percentage"].instances = {
            {"pid_9900_luid_0x00000000_0x0000B000_phys_0_eng_0_engtype_3D", 40.0}};
        c["\\GPU Adapter Memory(*)\\Dedicated Usage"].instances = {{"luid_0x00000000_0x0000B000_phys_0", 2e9}};
        c["\\GPU Adapter Memory(*)\\Shared Usage"].instances = {{"luid_0x00000000_0x0000B000_phys_0", 1e8}};
        c["\\Thermal Zone Information(*)\\Temperature"].instances = {{"\\_TZ.TZ00", 318.15}};
        gpu->add("Intel(R) Iris(R) Xe Graphics", 128ull << 20, 0xA000);
        gpu->add("NVIDIA GeForce RTX 3060 Laptop GPU", 6ull << 30, 0xB000);
        // Equals the pid of the one process added below, so current_pid() finds that process in
        // every snapshot.
        processes->own_pid = 4242;
        // All system times are zero.
        processes->system = win::SystemTimes{0, 0, 0};
        FakeProcess own;
        own.pid = 4242;
        own.name = "ardentwave.exe";
        own.exe = "C:\\Program Files\\Ardentwave\\ardentwave.exe";
        own.working_set = 80ull << 20;
        processes->add(own);
    }

    // operator[] creates a missing path as a default counter: available, but with no value and no
    // instances.
    FakeCounter& counter(std::string_view path) { return counters->counters[std::string(path)]; }

    // Copies the six shared pointers; every other Platform field keeps its default.
    win::Platform platform() const {
        win::Platform p;
        p.registry = registry;
        p.system = system;
        p.processes = processes;
        p.counters = counters;
        p.gpu = gpu;
        p.host = host;
        return p;
    }
};

}  // namespace aw::test_support
