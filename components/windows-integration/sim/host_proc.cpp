#include "host_proc.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "aw/common/text.hpp"

namespace aw::win::sim::proc {

namespace fs = std::filesystem;

std::optional<std::string> read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

namespace {

std::optional<std::uint64_t> read_u64(const fs::path& p) {
    auto t = read_text(p);
    if (!t) return std::nullopt;
    try {
        return std::stoull(std::string(trim(*t)));
    } catch (...) {
        return std::nullopt;
    }
}

// Splits "a b  c" into fields.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t j = line.find_first_of(" \t", i);
        const std::size_t end = j == std::string_view::npos ? line.size() : j;
        if (end > i) out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

std::uint64_t to_u64(std::string_view s) {
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

template <class F>
void each_line(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find('\n', i);
        if (j == std::string_view::npos) j = text.size();
        f(text.substr(i, j - i));
        i = j + 1;
    }
}

// CPU directories cpu0, cpu1, ... of /sys/devices/system/cpu.
std::vector<fs::path> cpu_dirs(const Sources& s) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(s.path("sys/devices/system/cpu"), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.size() > 3 && n.starts_with("cpu") &&
            std::all_of(n.begin() + 3, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            out.push_back(it->path());
    }
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return to_u64(a.filename().string().substr(3)) < to_u64(b.filename().string().substr(3));
    });
    return out;
}

// Mean of one cpufreq file over the CPUs that have it, in kHz.
std::optional<double> cpufreq_mean(const std::vector<fs::path>& dirs, std::string_view file) {
    double sum = 0;
    int n = 0;
    for (const auto& dir : dirs)
        if (auto v = read_u64(dir / "cpufreq" / file)) {
            sum += static_cast<double>(*v);
            ++n;
        }
    if (n == 0) return std::nullopt;
    return sum / n;
}

}  // namespace

std::unordered_map<std::string, std::uint64_t> meminfo(const Sources& s) {
    std::unordered_map<std::string, std::uint64_t> out;
    auto text = read_text(s.path("proc/meminfo"));
    if (!text) return out;
    each_line(*text, [&](std::string_view line) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const auto f = fields(line.substr(colon + 1));
        if (f.empty()) return;
        std::uint64_t v = to_u64(f[0]);
        if (f.size() > 1 && f[1] == "kB") v *= 1024;
        out.emplace(std::string(line.substr(0, colon)), v);
    });
    return out;
}

std::vector<CpuStat> cpu_stats(const Sources& s) {
    std::vector<CpuStat> out;
    auto text = read_text(s.path("proc/stat"));
    if (!text) return out;
    each_line(*text, [&](std::string_view line) {
        if (!line.starts_with("cpu")) return;
        const auto f = fields(line);
        if (f.size() < 5) return;
        // user nice system idle iowait irq softirq steal (guest time is inside user)
        std::uint64_t total = 0;
        for (std::size_t i = 1; i < f.size() && i <= 8; ++i) total += to_u64(f[i]);
        const std::uint64_t idle = to_u64(f[4]) + (f.size() > 5 ? to_u64(f[5]) : 0);
        out.push_back({total - std::min(idle, total), total});
    });
    return out;
}

std::optional<SystemJiffies> system_jiffies(const Sources& s) {
    auto text = read_text(s.path("proc/stat"));
    if (!text) return std::nullopt;
    std::optional<SystemJiffies> out;
    each_line(*text, [&](std::string_view line) {
        if (out || !line.starts_with("cpu ")) return;
        const auto f = fields(line);
        if (f.size() < 5) return;
        std::uint64_t total = 0;
        for (std::size_t i = 1; i < f.size() && i <= 8; ++i) total += to_u64(f[i]);
        SystemJiffies j;
        j.user = to_u64(f[1]) + to_u64(f[2]);
        j.idle = to_u64(f[4]) + (f.size() > 5 ? to_u64(f[5]) : 0);
        j.kernel = total - std::min(j.user, total);
        out = j;
    });
    return out;
}

std::optional<std::int64_t> boot_time_s(const Sources& s) {
    auto text = read_text(s.path("proc/stat"));
    if (!text) return std::nullopt;
    std::optional<std::int64_t> out;
    each_line(*text, [&](std::string_view line) {
        if (line.starts_with("btime ")) out = static_cast<std::int64_t>(to_u64(trim(line.substr(6))));
    });
    return out;
}

std::optional<double> uptime_s(const Sources& s) {
    auto text = read_text(s.path("proc/uptime"));
    if (!text) return std::nullopt;
    try {
        return std::stod(*text);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> vmstat(const Sources& s, std::string_view key) {
    auto text = read_text(s.path("proc/vmstat"));
    if (!text) return std::nullopt;
    std::optional<std::uint64_t> out;
    each_line(*text, [&](std::string_view line) {
        const auto f = fields(line);
        if (f.size() >= 2 && f[0] == key) out = to_u64(f[1]);
    });
    return out;
}

std::vector<DiskStat> disk_stats(const Sources& s) {
    std::vector<DiskStat> out;
    auto text = read_text(s.path("proc/diskstats"));
    if (!text) return out;
    each_line(*text, [&](std::string_view line) {
        const auto f = fields(line);
        if (f.size() < 14) return;
        const std::string name(f[2]);
        for (std::string_view skip : {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"})
            if (name.starts_with(skip)) return;
        // Whole disks have a folder of their own under /sys/block.
        std::error_code ec;
        if (!fs::exists(s.path("sys/block") / name, ec)) return;
        out.push_back({name, to_u64(f[5]), to_u64(f[9]), to_u64(f[12])});
    });
    return out;
}

std::vector<NetStat> net_stats(const Sources& s) {
    std::vector<NetStat> out;
    auto text = read_text(s.path("proc/net/dev"));
    if (!text) return out;
    each_line(*text, [&](std::string_view line) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const std::string name(trim(line.substr(0, colon)));
        if (name == "lo") return;
        const auto f = fields(line.substr(colon + 1));
        if (f.size() < 9) return;
        out.push_back({name, to_u64(f[0]), to_u64(f[8])});
    });
    return out;
}

std::vector<ThermalZone> thermal_zones(const Sources& s) {
    std::vector<ThermalZone> out;
    std::error_code ec;
    std::vector<fs::path> zones;
    for (fs::directory_iterator it(s.path("sys/class/thermal"), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("thermal_zone")) zones.push_back(it->path());
    std::sort(zones.begin(), zones.end(), [](const fs::path& a, const fs::path& b) {
        return to_u64(a.filename().string().substr(12)) < to_u64(b.filename().string().substr(12));
    });
    for (const auto& z : zones) {
        auto text = read_text(z / "temp");
        if (!text) continue;
        try {
            out.push_back({z.filename().string(), std::stod(*text) / 1000.0});
        } catch (...) {
        }
    }
    return out;
}

CpuInfo cpu_info(const Sources& s) {
    CpuInfo out;
    auto text = read_text(s.path("proc/cpuinfo"));
    std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
    bool have_topology = true;
    std::optional<std::uint64_t> package, core;
    auto close_block = [&] {
        if (package && core)
            cores.insert({*package, *core});
        else if (out.logical > 0)
            have_topology = false;
        package.reset();
        core.reset();
    };
    if (text) {
        each_line(*text, [&](std::string_view line) {
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) return;
            const std::string_view key = trim(line.substr(0, colon));
            const std::string_view value = trim(line.substr(colon + 1));
            if (key == "processor") {
                if (out.logical > 0) close_block();
                ++out.logical;
            } else if (key == "model name" && out.model_name.empty()) {
                out.model_name = std::string(line.substr(colon + 2 <= line.size() ? colon + 2 : line.size()));
            } else if (key == "physical id") {
                package = to_u64(value);
            } else if (key == "core id") {
                core = to_u64(value);
            } else if (key == "cpu MHz") {
                try {
                    out.mhz.push_back(std::stod(std::string(value)));
                } catch (...) {
                }
            }
        });
        if (out.logical > 0) close_block();
    }
    if (out.logical > 0 && have_topology && !cores.empty()) out.physical_cores = static_cast<std::uint32_t>(cores.size());
    if (out.logical == 0) out.logical = static_cast<std::uint32_t>(std::max<std::size_t>(cpu_dirs(s).size(), 1));
    return out;
}

std::optional<std::uint32_t> base_mhz(const Sources& s) {
    for (const auto& dir : cpu_dirs(s))
        if (auto khz = read_u64(dir / "cpufreq" / "base_frequency"))
            return static_cast<std::uint32_t>(*khz / 1000);
    const CpuInfo info = cpu_info(s);
    if (!info.mhz.empty()) return static_cast<std::uint32_t>(std::lround(info.mhz.front()));
    return std::nullopt;
}

std::vector<fs::path> cpufreq_dirs(const Sources& s) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& dir : cpu_dirs(s))
        if (fs::is_directory(dir / "cpufreq", ec)) out.push_back(dir);
    return out;
}

std::optional<double> cpufreq_mhz(const std::vector<fs::path>& dirs) {
    if (auto khz = cpufreq_mean(dirs, "scaling_cur_freq")) return *khz / 1000.0;
    return std::nullopt;
}

std::optional<double> cpuinfo_mhz(const Sources& s) {
    const CpuInfo info = cpu_info(s);
    if (info.mhz.empty()) return std::nullopt;
    double sum = 0;
    for (double m : info.mhz) sum += m;
    return sum / static_cast<double>(info.mhz.size());
}

std::optional<double> current_mhz(const Sources& s) {
    if (auto mhz = cpufreq_mhz(cpufreq_dirs(s))) return mhz;
    return cpuinfo_mhz(s);
}

std::optional<double> performance_limit(const std::vector<fs::path>& dirs) {
    auto cur = cpufreq_mean(dirs, "scaling_max_freq");
    auto max = cpufreq_mean(dirs, "cpuinfo_max_freq");
    if (!cur || !max || *max <= 0) return std::nullopt;
    return std::min(100.0, *cur / *max * 100.0);
}

std::optional<double> performance_limit(const Sources& s) { return performance_limit(cpufreq_dirs(s)); }

std::optional<std::string> host_name(const Sources& s) {
    auto text = read_text(s.path("proc/sys/kernel/hostname"));
    if (!text) return std::nullopt;
    std::string name(trim(*text));
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace aw::win::sim::proc
