// Host facts of the simulated machine: live from the Linux host, with the
// drives that Linux does not have described in `host.json`:
// {"disks": [{"mount", "name", "fs", "kind" ("SSD", "HDD" or null),
//   "removable", "live" (C: only: sizes from the host's disk under the
//   machine root) or "total" and "free"}]}.
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "../src/backends.hpp"
#include "aw/common/text.hpp"
#include "aw/win/sim/live_backends.hpp"
#include "aw/win/sim/machine.hpp"
#include "host_proc.hpp"
#include "process_model.hpp"

namespace aw::win::sim {

namespace {

// The user-mode address space of a 64-bit Windows process.
constexpr std::uint64_t kTotalVirtual = 0x7FFFFFFE0000ULL;

std::uint64_t page_size() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

class SimHost final : public HostApi {
public:
    SimHost(std::shared_ptr<Machine> machine, SimClock clock, proc::Sources sources)
        : machine_(std::move(machine)), processes_(machine_, std::move(clock)), sources_(std::move(sources)) {}

    std::optional<std::string> host_name() override { return proc::host_name(sources_); }

    std::string processor_name() override { return proc::cpu_info(sources_).model_name; }

    std::optional<std::uint32_t> physical_cores() override { return proc::cpu_info(sources_).physical_cores; }

    std::uint32_t logical_processors() override { return std::max<std::uint32_t>(proc::cpu_info(sources_).logical, 1); }

    std::optional<std::uint32_t> base_mhz() override { return proc::base_mhz(sources_); }

    std::optional<MemoryStatus> memory_status() override {
        const proc::MemInfo m = proc::mem_info(sources_).value_or(proc::MemInfo{});
        const std::uint64_t total = m.total;
        if (total == 0) return std::nullopt;
        MemoryStatus s;
        s.total_phys = total;
        s.avail_phys = std::min(total, m.available);
        s.memory_load = static_cast<std::uint32_t>(std::lround(100.0 * static_cast<double>(total - s.avail_phys) /
                                                                static_cast<double>(total)));
        s.total_page_file = total + m.swap_total;
        const std::uint64_t committed = m.committed;
        s.avail_page_file = s.total_page_file > committed ? s.total_page_file - committed : 0;
        s.total_virtual = kTotalVirtual;
        // VmSize, as the first figure of statm (in pages): the kernel builds
        // that file far more cheaply than the whole status.
        std::uint64_t own_virtual = 0;
        thread_local std::string statm;
        if (proc::read_into(sources_.file("proc/self/statm").c_str(), statm))
            own_virtual = std::strtoull(statm.c_str(), nullptr, 10) * page_size();
        s.avail_virtual = kTotalVirtual - std::min(kTotalVirtual, own_virtual);
        return s;
    }

    std::optional<PerformanceInfo> performance_info() override {
        const proc::MemInfo m = proc::mem_info(sources_).value_or(proc::MemInfo{});
        if (m.total == 0) return std::nullopt;
        PerformanceInfo p;
        p.commit_total = m.committed;
        p.commit_limit = m.total + m.swap_total;
        p.commit_peak = p.commit_total;
        p.physical_total = m.total;
        p.physical_available = m.available;
        p.system_cache = m.cached + m.buffers;
        p.kernel_paged = m.sreclaimable;
        p.kernel_nonpaged = m.sunreclaim;
        p.kernel_total = m.slab + m.kernel_stack + m.page_tables;
        p.page_size = page_size();
        const auto running = processes_.running(processes_.clock().now());
        std::uint32_t threads = 1;
        for (const auto& r : running) threads += r.threads;
        p.process_count = static_cast<std::uint32_t>(running.size() + 1);
        p.thread_count = threads;
        // Windows processes hold a few dozen handles per thread.
        p.handle_count = threads * 24;
        return p;
    }

    std::uint64_t tick_count_ms() override {
        const auto up = proc::uptime_s(sources_);
        return up ? static_cast<std::uint64_t>(*up * 1000.0) : 0;
    }

    std::vector<DiskVolume> disks() override {
        std::vector<DiskVolume> out;
        const json doc = machine_->load("host");
        const auto it = doc.find("disks");
        if (it == doc.end() || !it->is_array()) return out;
        for (const auto& d : *it) {
            DiskVolume v;
            v.mount = d.value("mount", "");
            if (v.mount.empty()) continue;
            v.name = d.value("name", "");
            v.file_system = d.value("fs", "NTFS");
            const auto kind = d.find("kind");
            if (kind != d.end() && kind->is_string())
                v.kind = *kind == "SSD" ? DiskKind::Ssd : *kind == "HDD" ? DiskKind::Hdd : DiskKind::Unknown;
            v.removable = d.value("removable", false);
            if (d.value("live", false)) {
                // C: is the host's disk under the machine root: real sizes that change as files come and go.
                struct statvfs st {};
                if (::statvfs(machine_->drive_c().c_str(), &st) != 0) continue;
                v.total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
                v.free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
            } else {
                v.total = d.value("total", std::uint64_t{0});
                v.free = std::min(v.total, d.value("free", std::uint64_t{0}));
            }
            v.is_system = ascii_upper(v.mount).starts_with("C:");
            out.push_back(std::move(v));
        }
        return out;
    }

private:
    std::shared_ptr<Machine> machine_;
    ProcessModel processes_;
    proc::Sources sources_;
};

}  // namespace

std::shared_ptr<HostApi> make_live_host(std::shared_ptr<Machine> machine, SimClock clock, proc::Sources sources) {
    return std::make_shared<SimHost>(std::move(machine), std::move(clock), std::move(sources));
}

}  // namespace aw::win::sim

namespace aw::win::detail {

std::shared_ptr<HostApi> make_sim_host(MachinePtr m) { return sim::make_live_host(std::move(m), sim::SimClock::system()); }

}  // namespace aw::win::detail
