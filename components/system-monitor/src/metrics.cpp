/*
 * Turns monitor samples and machine facts into JSON: metric_sample_json and system_info_json build
 * ordered_json objects, while metric_sample_text writes the same sample object straight into a
 * string. Both sample forms walk the fields through each_sample_field, so their key names and
 * order cannot drift apart. Absent optional values become null, and reals passed through real()
 * also become null when they are not finite.
 */
#include "aw/monitor/metrics.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace aw::monitor {

namespace {

// JSON has no NaN or infinity, so a non-finite real is written as null, the same as an absent one.
ordered_json real(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return nullptr;
    return *v;
}

// An absent value becomes null; a present one is stored as it is, with no finiteness check.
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

namespace {

// Each field of a sample with its key, in the object's order.
template <class F>
void each_sample_field(const MetricSample& s, F&& field) {
    field("t", s.t);
    field("cpu", s.cpu);
    field("cpu_mhz", s.cpu_mhz);
    field("cpu_perf_limit", s.cpu_perf_limit);
    field("ram_used", s.ram_used);
    field("ram_avail", s.ram_avail);
    field("commit", s.commit);
    field("commit_limit", s.commit_limit);
    field("pagefile_pct", s.pagefile_pct);
    field("pages_input", s.pages_input);
    field("disk_read", s.disk_read);
    field("disk_write", s.disk_write);
    field("disk_active", s.disk_active);
    field("net_rx", s.net_rx);
    field("net_tx", s.net_tx);
    field("gpu", s.gpu);
    field("vram_used", s.vram_used);
    field("temp_c", s.temp_c);
}

// Overload choice routes each field: an optional<double> takes this non-template overload, which
// wins an exact tie, and so gets the finiteness check; other optionals go through or_null, and
// plain fields are stored directly.
ordered_json field_json(std::optional<double> v) { return real(v); }
template <class T>
ordered_json field_json(const T& v) {
    if constexpr (requires { v.has_value(); })
        return or_null(v);
    else
        return v;
}

// As the JSON library writes them: whole numbers plainly, reals in their
// shortest form, a missing or non-finite value as null.
void append_number(std::string& out, std::optional<double> v) {
    if (!v || !std::isfinite(*v)) {
        out += "null";
        return;
    }
    std::array<char, 64> buf{};
    // Uses the JSON library's own double formatter rather than std::to_chars, so a real prints the
    // same way here as in a dump of metric_sample_json.
    const char* end = ::nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), *v);
    out.append(buf.data(), static_cast<std::size_t>(end - buf.data()));
}
template <class T>
void append_number(std::string& out, const T& v) {
    if constexpr (requires { v.has_value(); }) {
        if (!v)
            out += "null";
        else
            append_number(out, *v);
    } else {
        // 24 chars hold the longest 64-bit integer, 20 digits or a sign and 19 digits, so to_chars
        // cannot run out of room here.
        std::array<char, 24> buf{};
        const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
        out.append(buf.data(), static_cast<std::size_t>(end - buf.data()));
    }
}

}  // namespace

ordered_json metric_sample_json(const MetricSample& s) {
    ordered_json j = ordered_json::object();
    each_sample_field(s, [&](const char* key, const auto& v) { j[key] = field_json(v); });
    return j;
}

std::string metric_sample_text(const MetricSample& s) {
    std::string out;
    out.reserve(512);
    // The first field opens the object and every later one is preceded by a comma; keys need no
    // escaping because they are the fixed names in each_sample_field.
    char open = '{';
    each_sample_field(s, [&](const char* key, const auto& v) {
        out += open;
        open = ',';
        out += '"';
        out += key;
        out += "\":";
        append_number(out, v);
    });
    out += '}';
    return out;
}

ordered_json system_info_json(const SystemInfo& info) {
    ordered_json j = ordered_json::object();
    j["hostname"] = or_null(info.hostname);
    j["cpu_name"] = info.cpu_name;
    j["physical_cores"] = or_null(info.physical_cores);
    j["logical_cores"] = info.logical_cores;
    j["cpu_base_mhz"] = or_null(info.cpu_base_mhz);
    j["ram_total"] = info.ram_total;
    // Set to an empty array first, so a machine with no entries yields [] rather than null.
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
