/*
 * Reads the Linux host's own figures from /proc and /sys, below the root a Sources names, and
 * parses them into memory, CPU time, CPU topology and frequency, disk, network, thermal and
 * host-name values. Every file read goes through read_into. It keeps host-wide /proc files open
 * per thread and rereads them from offset 0. Most parsers read into a per-thread scratch buffer,
 * and the view they parse lasts only until the next scratch read on that thread. Lines are split
 * into string views on the stack without allocating. For the live root, mem_info shares one parsed
 * result across threads for 200 ms.
 */
#include "host_proc.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <system_error>

#include "aw/common/text.hpp"

namespace aw::win::sim::proc {

namespace fs = std::filesystem;

namespace {

// The whole of an open file, read from its start into `buf`; false when a read fails.
bool read_whole(int fd, std::string& buf) {
    buf.clear();
    // Starts from the capacity left by earlier reads, so a reused buffer that is already large
    // enough reads the file in one pass.
    std::size_t want = std::max<std::size_t>(buf.capacity(), 4096);
    bool ok = true;
    // Example: a 6000-byte file fills the first 4096 bytes, so `more` stays true and `want`
    // doubles to 8192; the second pass reads 1904 more, then gets 0 and stops at size 6000.
    for (bool more = true; more && ok; want *= 2) {
        // The callback returns the bytes read, which become the string's size; the next pass
        // resumes at buf.size().
        buf.resize_and_overwrite(want, [&](char* p, std::size_t n) {
            std::size_t have = buf.size();
            while (have < n) {
                // pread reads at an explicit offset, so a descriptor kept from an earlier read
                // needs no seek back to the start.
                const ssize_t r = ::pread(fd, p + have, n - have, static_cast<off_t>(have));
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) ok = false;
                // 0 is the end of the file; an error also ends the loop, with ok set to false.
                if (r <= 0) {
                    more = false;
                    break;
                }
                have += static_cast<std::size_t>(r);
            }
            return have;
        });
    }
    return ok;
}

// The host's own /proc files (not a process's folder by number, which goes
// with the process) are made anew by each read from their start. A thread
// reads the same few of them every second, so it keeps them open and reads
// them again at offset 0: no path walk, open and close per reading.
class KeptProcFiles {
public:
    KeptProcFiles() = default;
    // Copies are deleted because two copies would close the same descriptors.
    KeptProcFiles(const KeptProcFiles&) = delete;
    KeptProcFiles& operator=(const KeptProcFiles&) = delete;
    ~KeptProcFiles() {
        for (const File& f : files_) ::close(f.fd);
    }

    // "/proc/stat" and "/proc/meminfo" are kept; "/proc/123/stat" and "/proc/" itself are not.
    // Paths below any other root do not start with "/proc/" and are never kept.
    static bool keeps(std::string_view path) {
        return path.starts_with("/proc/") && path.size() > 6 && (path[6] < '0' || path[6] > '9');
    }

    bool read(const char* path, std::string& buf) {
        for (auto it = files_.begin(); it != files_.end(); ++it) {
            if (it->path != path) continue;
            if (read_whole(it->fd, buf)) return true;
            // A kept file that no longer reads is opened afresh below.
            ::close(it->fd);
            // Erased before reopening, so the path is never listed twice.
            files_.erase(it);
            break;
        }
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = read_whole(fd, buf);
        // At most 16 files are kept; past that, and after a failed read, the descriptor is closed,
        // as on read_into's other path.
        if (ok && files_.size() < kMaxKept)
            files_.push_back(File{path, fd});
        else
            ::close(fd);
        return ok;
    }

private:
    static constexpr std::size_t kMaxKept = 16;
    struct File {
        std::string path;
        int fd;
    };
    std::vector<File> files_;
};

}  // namespace

bool read_into(const char* path, std::string& buf) {
    if (KeptProcFiles::keeps(path)) {
        // One set per thread, so no locking is needed; its destructor closes the set's descriptors
        // when the thread ends.
        thread_local KeptProcFiles kept;
        return kept.read(path, buf);
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = read_whole(fd, buf);
    ::close(fd);
    return ok;
}

std::optional<std::string> read_text(const fs::path& p) {
    // A fresh string on each call, unlike read_scratch.
    std::string out;
    if (!read_into(p.c_str(), out)) return std::nullopt;
    return out;
}

namespace {

// One buffer per thread for the files read whole: a tick reads the same files
// again and again, so the memory is kept rather than asked for each time.
std::string& scratch() {
    thread_local std::string buf;
    return buf;
}

// The file's text in this thread's buffer; none when it cannot be read.
std::optional<std::string_view> read_scratch(const std::string& p) {
    // The returned view points into this thread's buffer and is valid only until the next
    // read_scratch on the same thread, so each caller parses it fully before reading another file.
    std::string& buf = scratch();
    if (!read_into(p.c_str(), buf)) return std::nullopt;
    return std::string_view(buf);
}

// The next field of a line split at spaces and tabs; empty at its end.
std::string_view next_field(std::string_view& rest) {
    // `rest` is left starting at the blank after the field: "  12 kB" gives "12" and leaves " kB".
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t') ++j;
    const std::string_view out = rest.substr(i, j - i);
    rest.remove_prefix(j);
    return out;
}

std::optional<std::uint64_t> read_u64(const fs::path& p) {
    auto t = read_text(p);
    if (!t) return std::nullopt;
    try {
        // Trimming drops the trailing newline; text that stoull rejects gives none.
        return std::stoull(std::string(trim(*t)));
    } catch (...) {
        return std::nullopt;
    }
}

// The first N fields of a line split at spaces and tabs (fewer when the line
// has fewer); kept on the stack, since a tick splits hundreds of lines, and
// the rest of the line is left unsplit.
template <std::size_t N>
struct Fields {
    std::array<std::string_view, N> at{};
    std::size_t count = 0;
    std::size_t size() const { return count; }
    // Indices at or past `count` read as empty, since `at` starts with empty views.
    std::string_view operator[](std::size_t i) const { return i < N ? at[i] : std::string_view(); }
};

template <std::size_t N>
Fields<N> fields(std::string_view line) {
    Fields<N> out;
    while (out.count < N) {
        const std::string_view f = next_field(line);
        if (f.empty()) break;
        out.at[out.count++] = f;
    }
    return out;
}

// Only the leading digits count: "12kB" gives 12, "" and "-1" give 0, and values past 2^64 wrap.
std::uint64_t to_u64(std::string_view s) {
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

// Each line of `text` that starts with `head`, found by looking at the start
// of each line only (most files hold a hundred lines or more, of which a
// reading wants a few).
template <class F>
void each_line_starting(std::string_view text, std::string_view head, F&& f) {
    // An empty head matches no line.
    if (head.empty()) return;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // The first letter tells most lines apart without a comparison.
        if (text[start] == head[0] && text.compare(start, head.size(), head) == 0)
            f(text.substr(start, end - start));
        // Moves past the newline; a last line without a newline ends at text.size().
        start = end + 1;
    }
}

template <class F>
void each_line(std::string_view text, F&& f) {
    // Empty lines in the middle are passed on as empty; a final newline adds no empty line after
    // it.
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
    // An error opening or stepping through the folder ends the listing quietly with what was
    // found.
    for (fs::directory_iterator it(s.path("sys/devices/system/cpu"), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        // Requiring only digits after "cpu" leaves out "cpufreq" and "cpuidle".
        if (n.size() > 3 && n.starts_with("cpu") &&
            std::all_of(n.begin() + 3, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            out.push_back(it->path());
    }
    // Sorting is numeric, so cpu10 follows cpu9, not cpu1.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return to_u64(a.filename().string().substr(3)) < to_u64(b.filename().string().substr(3));
    });
    return out;
}

// Mean of one cpufreq file over the CPUs that have it, in kHz.
std::optional<double> cpufreq_mean(const std::vector<fs::path>& dirs, std::string_view file) {
    double sum = 0;
    int n = 0;
    // CPUs whose file cannot be read are left out: readings of 2400000 and 3600000 average
    // 3000000, and no readings give none.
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
    auto text = read_scratch(s.file("proc/meminfo"));
    if (!text) return out;
    // Values followed by "kB" are scaled to bytes, others such as page counts are kept as they
    // are; emplace keeps the first line of a repeated name.
    each_line(*text, [&](std::string_view line) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const auto f = fields<2>(line.substr(colon + 1));
        // A line with nothing after its colon is skipped.
        if (f.size() == 0) return;
        std::uint64_t v = to_u64(f[0]);
        if (f.size() > 1 && f[1] == "kB") v *= 1024;
        out.emplace(std::string(line.substr(0, colon)), v);
    });
    return out;
}

MemInfo parse_meminfo(std::string_view text) {
    MemInfo m;
    struct Key {
        std::string_view name;
        std::uint64_t MemInfo::*field;
    };
    static constexpr Key kKeys[] = {
        {"MemTotal", &MemInfo::total},         {"MemAvailable", &MemInfo::available},
        {"SwapTotal", &MemInfo::swap_total},   {"SwapFree", &MemInfo::swap_free},
        {"Committed_AS", &MemInfo::committed}, {"Cached", &MemInfo::cached},
        {"Buffers", &MemInfo::buffers},        {"SReclaimable", &MemInfo::sreclaimable},
        {"SUnreclaim", &MemInfo::sunreclaim},  {"Slab", &MemInfo::slab},
        {"KernelStack", &MemInfo::kernel_stack}, {"PageTables", &MemInfo::page_tables},
    };
    // Twelve keys give the mask 4095, the low 12 bits set.
    constexpr unsigned kAll = (1u << std::size(kKeys)) - 1;
    unsigned seen = 0;
    // The first line of a name counts, as in the map above, so the reading
    // ends once every name has been met.
    for (std::size_t start = 0; start < text.size() && seen != kAll;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Names are compared whole, so "SwapCached" never fills Cached.
        const std::string_view name = line.substr(0, colon);
        for (unsigned i = 0; i < std::size(kKeys); ++i) {
            const Key& k = kKeys[i];
            // Length and first letter before the letters: most lines name none of the keys.
            if ((seen & (1u << i)) != 0 || k.name.size() != name.size() || k.name[0] != name[0] || k.name != name)
                continue;
            std::string_view rest = line.substr(colon + 1);
            const std::string_view number = next_field(rest);
            // A name without a number stays unseen, so a later line with that name can still fill
            // it.
            if (number.empty()) break;
            seen |= 1u << i;
            std::uint64_t v = to_u64(number);
            // "MemTotal: 16318480 kB" gives 16318480 × 1024 = 16710123520 bytes.
            if (next_field(rest) == "kB") v *= 1024;
            m.*k.field = v;
            break;
        }
    }
    // Keys absent from the text keep MemInfo's defaults.
    return m;
}

std::optional<MemInfo> mem_info(const Sources& s) {
    using Clock = std::chrono::steady_clock;
    // Far less than a tick: two readers of one tick share, two ticks never do.
    constexpr auto kShared = std::chrono::milliseconds(200);
    static std::mutex mutex;
    static std::optional<MemInfo> last;
    static Clock::time_point last_at;
    // Only the live root's result is shared; any other root is read on each call.
    const bool live = s.root == "/";
    if (live) {
        std::lock_guard lock(mutex);
        // Checking and storing take the lock separately and the read runs without it, so two
        // threads may both read the file; the last one to store wins.
        if (last && Clock::now() - last_at < kShared) return last;
    }
    auto text = read_scratch(s.file("proc/meminfo"));
    // A failed read leaves the shared result untouched.
    if (!text) return std::nullopt;
    const MemInfo m = parse_meminfo(*text);
    if (live) {
        std::lock_guard lock(mutex);
        last = m;
        last_at = Clock::now();
    }
    return m;
}

bool cpu_stats(const Sources& s, std::vector<CpuStat>& out) {
    out.clear();
    auto text = read_scratch(s.file("proc/stat"));
    if (!text) return false;
    // Lines come in file order, which in /proc/stat puts the aggregate "cpu" line before cpu0,
    // cpu1 and so on.
    each_line_starting(*text, "cpu", [&](std::string_view line) {
        // "cpu" or "cpuN", then user nice system idle iowait irq softirq steal
        // (guest time is inside user): one pass over the digits.
        const char* p = line.data();
        const char* const end = p + line.size();
        while (p < end && *p != ' ' && *p != '\t') ++p;
        std::uint64_t v[8] = {};
        std::size_t n = 0;
        while (true) {
            while (p < end && (*p == ' ' || *p == '\t')) ++p;
            if (p == end) break;
            // As to_u64: the digits before anything else in the field.
            std::uint64_t x = 0;
            for (; p < end && *p >= '0' && *p <= '9'; ++p) x = x * 10 + static_cast<std::uint64_t>(*p - '0');
            while (p < end && *p != ' ' && *p != '\t') ++p;
            // Numbers past the eighth are counted but not stored.
            if (n < 8) v[n] = x;
            ++n;
        }
        // A line with fewer than four numbers has no idle field and is skipped.
        if (n < 4) return;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 8); ++i) total += v[i];
        // Idle plus iowait; v[4] stays 0 when the line has only four numbers.
        const std::uint64_t idle = v[3] + v[4];
        // Example: "cpu 100 5 50 800 20 0 5 0" gives total 980, idle 820 and busy 160; the min
        // keeps busy from wrapping below zero.
        out.push_back({total - std::min(idle, total), total});
    });
    // True once the file is read, even if no line starts with "cpu".
    return true;
}

std::vector<CpuStat> cpu_stats(const Sources& s) {
    std::vector<CpuStat> out;
    (void)cpu_stats(s, out);
    return out;
}

std::optional<SystemJiffies> system_jiffies(const Sources& s) {
    auto text = read_scratch(s.file("proc/stat"));
    if (!text) return std::nullopt;
    std::optional<SystemJiffies> out;
    each_line(*text, [&](std::string_view line) {
        // The trailing space matches only the aggregate line, not cpuN, and only its first
        // occurrence is used.
        if (out || !line.starts_with("cpu ")) return;
        const auto f = fields<9>(line);
        // The label and at least four numbers.
        if (f.size() < 5) return;
        std::uint64_t total = 0;
        for (std::size_t i = 1; i < f.size() && i <= 8; ++i) total += to_u64(f[i]);
        SystemJiffies j;
        j.user = to_u64(f[1]) + to_u64(f[2]);
        j.idle = to_u64(f[4]) + (f.size() > 5 ? to_u64(f[5]) : 0);
        // Kernel time is everything but user and nice, so it includes idle and iowait: the example
        // line above gives user 105, idle 820 and kernel 875.
        j.kernel = total - std::min(j.user, total);
        out = j;
    });
    return out;
}

std::optional<std::int64_t> boot_time_s(const Sources& s) {
    auto text = read_scratch(s.file("proc/stat"));
    if (!text) return std::nullopt;
    std::optional<std::int64_t> out;
    each_line(*text, [&](std::string_view line) {
        // If several btime lines appear, the last one wins.
        if (line.starts_with("btime ")) out = static_cast<std::int64_t>(to_u64(trim(line.substr(6))));
    });
    return out;
}

std::optional<std::int64_t> host_boot_time_s() {
    // Read once per process on the first call; the result is kept even when empty and is never
    // read again.
    static const std::optional<std::int64_t> boot = boot_time_s(Sources{});
    return boot;
}

std::optional<double> uptime_s(const Sources& s) {
    auto text = read_text(s.path("proc/uptime"));
    if (!text) return std::nullopt;
    try {
        // stod parses the first number, the uptime, and stops at the blank before the idle time.
        return std::stod(*text);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> vmstat(const Sources& s, std::string_view key) {
    auto text = read_scratch(s.file("proc/vmstat"));
    if (!text) return std::nullopt;
    std::optional<std::uint64_t> out;
    // The prefix finds candidate lines; the exact comparison of the first field rejects longer
    // names that start with the key. The last match wins.
    each_line_starting(*text, key, [&](std::string_view line) {
        // Only the line that names the key is split.
        std::string_view rest = line;
        if (next_field(rest) != key) return;
        const std::string_view value = next_field(rest);
        if (!value.empty()) out = to_u64(value);
    });
    return out;
}

std::vector<DiskStat> disk_stats(const Sources& s) {
    // A throwaway cache, so each call checks every name's /sys/block folder again.
    WholeDisks known;
    return disk_stats(s, known);
}

std::vector<DiskStat> disk_stats(const Sources& s, WholeDisks& known) {
    std::vector<DiskStat> out;
    auto text = read_scratch(s.file("proc/diskstats"));
    if (!text) return out;
    each_line(*text, [&](std::string_view line) {
        // The name first: most lines are partitions and loop devices, left unsplit.
        std::string_view rest = line;
        (void)next_field(rest);  // major
        (void)next_field(rest);  // minor
        const std::string_view name = next_field(rest);
        if (name.empty()) return;
        // These prefixes are skipped before any cache lookup or file check.
        for (std::string_view skip : {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"})
            if (name.starts_with(skip)) return;
        auto at = known.find(std::string(name));
        if (at == known.end()) {
            // Whole disks have a folder of their own under /sys/block.
            std::error_code ec;
            // Both answers are cached per name, so a name costs one check per cache; an error from
            // exists counts as not a whole disk.
            at = known.emplace(std::string(name), fs::exists(s.path("sys/block") / name, ec)).first;
        }
        if (!at->second) return;
        const auto f = fields<11>(rest);  // the fields after the name
        if (f.size() < 11) return;
        // In the kernel's diskstats layout after the name, fields 2, 6 and 9 are sectors read,
        // sectors written and milliseconds spent doing I/O; all 11 must be present.
        out.push_back({std::string(name), to_u64(f[2]), to_u64(f[6]), to_u64(f[9])});
    });
    return out;
}

std::vector<NetStat> net_stats(const Sources& s) {
    std::vector<NetStat> out;
    auto text = read_scratch(s.file("proc/net/dev"));
    if (!text) return out;
    each_line(*text, [&](std::string_view line) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        // Names in this file are padded with spaces before the colon.
        const std::string name(trim(line.substr(0, colon)));
        if (name == "lo") return;
        const auto f = fields<9>(line.substr(colon + 1));
        if (f.size() < 9) return;
        // Field 0 is bytes received and field 8, the first after the eight receive columns, is
        // bytes transmitted.
        out.push_back({name, to_u64(f[0]), to_u64(f[8])});
    });
    return out;
}

std::vector<ThermalZone> thermal_zones(const Sources& s) { return thermal_zones(thermal_zone_dirs(s)); }

std::vector<fs::path> thermal_zone_dirs(const Sources& s) {
    std::error_code ec;
    std::vector<fs::path> zones;
    // Zones are taken by their "thermal_zone" prefix, 12 characters, and sorted by the number
    // after it.
    for (fs::directory_iterator it(s.path("sys/class/thermal"), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("thermal_zone")) zones.push_back(it->path());
    std::sort(zones.begin(), zones.end(), [](const fs::path& a, const fs::path& b) {
        return to_u64(a.filename().string().substr(12)) < to_u64(b.filename().string().substr(12));
    });
    return zones;
}

std::vector<ThermalZone> thermal_zones(const std::vector<fs::path>& zones) {
    std::vector<ThermalZone> out;
    for (const auto& z : zones) {
        auto text = read_text(z / "temp");
        if (!text) continue;
        try {
            // temp is in millidegrees Celsius: "45000" gives 45.0. Zones that cannot be read or
            // parsed are skipped.
            out.push_back({z.filename().string(), std::stod(*text) / 1000.0});
        } catch (...) {
        }
    }
    return out;
}

CpuInfo cpu_info(const Sources& s) {
    CpuInfo out;
    auto text = read_scratch(s.file("proc/cpuinfo"));
    std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
    bool have_topology = true;
    std::optional<std::uint64_t> package, core;
    // Ends one processor block: its (physical id, core id) pair is recorded only when both ids
    // were seen, and a block lacking either marks the topology unknown so no core count is
    // reported.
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
                // A new "processor" line closes the previous block before it is counted.
                if (out.logical > 0) close_block();
                ++out.logical;
            } else if (key == "model name" && out.model_name.empty()) {
                // Only the first model name is kept, taken raw from two characters after the colon
                // rather than from the trimmed value.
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
        // The last block has no following "processor" line, so it is closed here.
        if (out.logical > 0) close_block();
    }
    // Hyperthread siblings share one (physical id, core id) pair, so the set counts cores: 8
    // processors over 4 distinct pairs give 4.
    if (out.logical > 0 && have_topology && !cores.empty()) out.physical_cores = static_cast<std::uint32_t>(cores.size());
    // With no processor lines the count falls back to the CPU folders, and to at least 1.
    if (out.logical == 0) out.logical = static_cast<std::uint32_t>(std::max<std::size_t>(cpu_dirs(s).size(), 1));
    return out;
}

std::optional<std::uint32_t> base_mhz(const Sources& s) {
    // The first CPU with a base_frequency wins, in kHz truncated to MHz: 2400000 gives 2400.
    for (const auto& dir : cpu_dirs(s))
        if (auto khz = read_u64(dir / "cpufreq" / "base_frequency"))
            return static_cast<std::uint32_t>(*khz / 1000);
    const CpuInfo info = cpu_info(s);
    // Otherwise the first "cpu MHz" value, rounded: 2394.6 gives 2395.
    if (!info.mhz.empty()) return static_cast<std::uint32_t>(std::lround(info.mhz.front()));
    return std::nullopt;
}

std::vector<fs::path> cpufreq_dirs(const Sources& s) {
    std::vector<fs::path> out;
    std::error_code ec;
    // An error checking the folder counts as no cpufreq folder.
    for (const auto& dir : cpu_dirs(s))
        if (fs::is_directory(dir / "cpufreq", ec)) out.push_back(dir);
    return out;
}

std::optional<double> cpufreq_mhz(const std::vector<fs::path>& dirs) {
    // The mean current frequency over the CPUs that report one, converted to MHz.
    if (auto khz = cpufreq_mean(dirs, "scaling_cur_freq")) return *khz / 1000.0;
    return std::nullopt;
}

std::optional<double> cpuinfo_mhz(const Sources& s) {
    // Only the "cpu MHz" lines, as cpu_info reads them.
    auto text = read_scratch(s.file("proc/cpuinfo"));
    if (!text) return std::nullopt;
    double sum = 0;
    std::size_t n = 0;
    each_line_starting(*text, "cpu MHz", [&](std::string_view line) {
        const auto colon = line.find(':');
        // The key must equal "cpu MHz" after trimming, which rejects longer names that share the
        // prefix.
        if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "cpu MHz") return;
        try {
            sum += std::stod(std::string(trim(line.substr(colon + 1))));
            ++n;
        } catch (...) {
        }
    });
    if (n == 0) return std::nullopt;
    return sum / static_cast<double>(n);
}

std::optional<double> current_mhz(const Sources& s) {
    // cpufreq comes first; cpuinfo is used only when no CPU gives a scaling_cur_freq reading.
    if (auto mhz = cpufreq_mhz(cpufreq_dirs(s))) return mhz;
    return cpuinfo_mhz(s);
}

std::optional<double> performance_limit(const std::vector<fs::path>& dirs) {
    auto cur = cpufreq_mean(dirs, "scaling_max_freq");
    auto max = cpufreq_mean(dirs, "cpuinfo_max_freq");
    if (!cur || !max || *max <= 0) return std::nullopt;
    // Mean scaling_max_freq over mean cpuinfo_max_freq, as a percent capped at 100: 3000000 over
    // 4000000 gives 75. A missing or zero maximum gives none.
    return std::min(100.0, *cur / *max * 100.0);
}

std::optional<double> performance_limit(const Sources& s) { return performance_limit(cpufreq_dirs(s)); }

std::optional<std::string> host_name(const Sources& s) {
    auto text = read_text(s.path("proc/sys/kernel/hostname"));
    if (!text) return std::nullopt;
    // Trimming drops the trailing newline; an empty name gives none.
    std::string name(trim(*text));
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace aw::win::sim::proc
