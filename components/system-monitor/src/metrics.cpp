#include "aw/monitor/metrics.hpp"

#include <cmath>

namespace aw::monitor {

namespace {

ordered_json real(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return nullptr;
    return *v;
}

template <class T>
ordered_json or_null(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json gpu_json(const GpuInfo& g) {
    ordered_json j = ordered_json::object();
    j["name"] = g.name;
    j["integrated"] = g.integrated;
    j["dedicated_vram"] = g.dedicated_vram;
    j["shared_mem"] = g.shared_mem;
    j["util"] = real(g.util);
    j["mem_dedicated_used"] = or_null(g.mem_dedicated_used);
    j["mem_shared_used"] = or_null(g.mem_shared_used);
    return j;
}

ordered_json disk_json(const DiskInfo& d) {
    ordered_json j = ordered_json::object();
    j["mount"] = d.mount;
    j["name"] = d.name;
    j["total"] = d.total;
    j["free"] = d.free;
    j["kind"] = or_null(d.kind);
    j["fs"] = d.fs;
    j["removable"] = d.removable;
    j["is_system"] = d.is_system;
    return j;
}

}  // namespace

ordered_json metric_sample_json(const MetricSample& s) {
    ordered_json j = ordered_json::object();
    j["t"] = s.t;
    j["cpu"] = real(s.cpu);
    j["cpu_mhz"] = real(s.cpu_mhz);
    j["cpu_perf_limit"] = real(s.cpu_perf_limit);
    j["ram_used"] = s.ram_used;
    j["ram_avail"] = s.ram_avail;
    j["commit"] = or_null(s.commit);
    j["commit_limit"] = or_null(s.commit_limit);
    j["pagefile_pct"] = real(s.pagefile_pct);
    j["pages_input"] = real(s.pages_input);
    j["disk_read"] = real(s.disk_read);
    j["disk_write"] = real(s.disk_write);
    j["disk_active"] = real(s.disk_active);
    j["net_rx"] = real(s.net_rx);
    j["net_tx"] = real(s.net_tx);
    j["gpu"] = real(s.gpu);
    j["vram_used"] = or_null(s.vram_used);
    j["temp_c"] = real(s.temp_c);
    return j;
}

ordered_json system_info_json(const SystemInfo& info) {
    ordered_json j = ordered_json::object();
    j["hostname"] = or_null(info.hostname);
    j["cpu_name"] = info.cpu_name;
    j["physical_cores"] = or_null(info.physical_cores);
    j["logical_cores"] = info.logical_cores;
    j["cpu_base_mhz"] = or_null(info.cpu_base_mhz);
    j["ram_total"] = info.ram_total;
    j["gpus"] = ordered_json::array();
    for (const GpuInfo& g : info.gpus) j["gpus"].push_back(gpu_json(g));
    j["disks"] = ordered_json::array();
    for (const DiskInfo& d : info.disks) j["disks"].push_back(disk_json(d));
    j["os_name"] = info.os_name;
    j["os_display_version"] = or_null(info.os_display_version);
    j["os_build"] = or_null(info.os_build);
    j["uptime_s"] = info.uptime_s;
    j["temp_source"] = or_null(info.temp_source);
    return j;
}

}  // namespace aw::monitor
