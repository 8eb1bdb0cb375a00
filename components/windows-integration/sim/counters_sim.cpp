// Performance counters of the simulated machine: the English counter paths the
// program uses, answered from the host's /proc and /sys and from the
// simulated GPU, with PDH's statuses for what it cannot serve.
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

#include <fmt/format.h>

#include "../src/backends.hpp"
#include "../src/utf16.hpp"
#include "aw/common/text.hpp"
#include "aw/win/pdh.hpp"
#include "aw/win/sim/live_backends.hpp"
#include "aw/win/sim/machine.hpp"
#include "gpu_model.hpp"
#include "host_proc.hpp"
#include "process_model.hpp"

namespace aw::win::sim {

namespace {

// The performance objects this machine answers; has_instances tells which of them take an instance
// in their path.
enum class Obj : std::uint8_t {
    ProcessorInformation,
    Processor,
    Memory,
    PagingFile,
    PhysicalDisk,
    NetworkInterface,
    GpuEngine,
    GpuAdapterMemory,
    ThermalZone,
    System,
};

// Counters within those objects; one Ctr can serve two objects (ProcessorTime and IdleTime appear
// under both Processor and Processor Information), so values switches on the object first and on
// the counter second.
enum class Ctr : std::uint8_t {
    Utility,
    ProcessorTime,
    IdleTime,
    Performance,
    Frequency,
    PerformanceLimit,
    PagesInput,
    CommittedBytes,
    CommitLimit,
    AvailableBytes,
    CommittedInUse,
    PagingUsage,
    DiskIdle,
    DiskTime,
    DiskRead,
    DiskWrite,
    NetRx,
    NetTx,
    NetTotal,
    GpuUtilization,
    GpuDedicated,
    GpuShared,
    Temperature,
    UpTime,
    Processes,
};

// Where a counter's figures come from; collect reads only what the query's
// counters need.
enum Source : unsigned {
    // Each CounterSpec ORs together the sources its value is computed from, and
    // add_english_counter gathers them into sources_needed_, so a query with only memory counters
    // never reads /proc/stat or the GPU model.
    kCpu = 1u << 0,
    kFreq = 1u << 1,
    kMem = 1u << 2,
    kVm = 1u << 3,
    kDisk = 1u << 4,
    kNet = 1u << 5,
    kThermal = 1u << 6,
    kGpuEngine = 1u << 7,
    kGpuMemory = 1u << 8,
    kSystem = 1u << 9,
};

// One row per English object and counter pair, both matched ignoring ASCII case; percent marks a
// value that shaped caps at 100 unless the caller's format has nocap100.
struct CounterSpec {
    Obj obj;
    const char* object;
    const char* counter;
    Ctr ctr;
    unsigned source;
    bool percent;
};

// Searched in order by add_english_counter; each Counter keeps a pointer into this static table.
// "% Processor Utility" needs both kCpu and kFreq because it scales busy time by the performance
// ratio.
constexpr std::array kSpecs = {
    CounterSpec{Obj::ProcessorInformation, "Processor Information", "% Processor Utility", Ctr::Utility, kCpu | kFreq, true},
    CounterSpec{Obj::ProcessorInformation, "Processor Information", "% Processor Time", Ctr::ProcessorTime, kCpu, true},
    CounterSpec{Obj::ProcessorInformation, "Processor Information", "% Idle Time", Ctr::IdleTime, kCpu, true},
    CounterSpec{Obj::ProcessorInformation, "Processor Information", "% Processor Performance", Ctr::Performance, kFreq, true},
    CounterSpec{Obj::ProcessorInformation, "Processor Information", "Processor Frequency", Ctr::Frequency, kFreq, false},
    CounterSpec{Obj::ProcessorInformation, "Processor Information", "% Performance Limit", Ctr::PerformanceLimit, kFreq, true},
    CounterSpec{Obj::Processor, "Processor", "% Processor Time", Ctr::ProcessorTime, kCpu, true},
    CounterSpec{Obj::Processor, "Processor", "% Idle Time", Ctr::IdleTime, kCpu, true},
    CounterSpec{Obj::Memory, "Memory", "Pages Input/sec", Ctr::PagesInput, kVm, false},
    CounterSpec{Obj::Memory, "Memory", "Committed Bytes", Ctr::CommittedBytes, kMem, false},
    CounterSpec{Obj::Memory, "Memory", "Commit Limit", Ctr::CommitLimit, kMem, false},
    CounterSpec{Obj::Memory, "Memory", "Available Bytes", Ctr::AvailableBytes, kMem, false},
    CounterSpec{Obj::Memory, "Memory", "% Committed Bytes In Use", Ctr::CommittedInUse, kMem, true},
    CounterSpec{Obj::PagingFile, "Paging File", "% Usage", Ctr::PagingUsage, kMem, true},
    CounterSpec{Obj::PhysicalDisk, "PhysicalDisk", "% Idle Time", Ctr::DiskIdle, kDisk, true},
    CounterSpec{Obj::PhysicalDisk, "PhysicalDisk", "% Disk Time", Ctr::DiskTime, kDisk, true},
    CounterSpec{Obj::PhysicalDisk, "PhysicalDisk", "Disk Read Bytes/sec", Ctr::DiskRead, kDisk, false},
    CounterSpec{Obj::PhysicalDisk, "PhysicalDisk", "Disk Write Bytes/sec", Ctr::DiskWrite, kDisk, false},
    CounterSpec{Obj::NetworkInterface, "Network Interface", "Bytes Received/sec", Ctr::NetRx, kNet, false},
    CounterSpec{Obj::NetworkInterface, "Network Interface", "Bytes Sent/sec", Ctr::NetTx, kNet, false},
    CounterSpec{Obj::NetworkInterface, "Network Interface", "Bytes Total/sec", Ctr::NetTotal, kNet, false},
    CounterSpec{Obj::GpuEngine, "GPU Engine", "Utilization Percentage", Ctr::GpuUtilization, kGpuEngine, true},
    CounterSpec{Obj::GpuAdapterMemory, "GPU Adapter Memory", "Dedicated Usage", Ctr::GpuDedicated, kGpuMemory, false},
    CounterSpec{Obj::GpuAdapterMemory, "GPU Adapter Memory", "Shared Usage", Ctr::GpuShared, kGpuMemory, false},
    CounterSpec{Obj::ThermalZone, "Thermal Zone Information", "Temperature", Ctr::Temperature, kThermal, false},
    CounterSpec{Obj::System, "System", "System Up Time", Ctr::UpTime, kSystem, false},
    CounterSpec{Obj::System, "System", "Processes", Ctr::Processes, kSystem, false},
};

// Memory and System are addressed as "\Memory\Counter" with no parentheses; every other object
// needs an instance, or "*" for all of them.
bool has_instances(Obj o) { return o != Obj::Memory && o != Obj::System; }

// Everything read at one collect.
struct Sample {
    // The clock time of the collect; every rate divides a change by the difference of two samples'
    // times.
    std::int64_t t_ms = 0;
    // Index 0 is /proc/stat's aggregate line, and index k+1 is CPU k.
    std::vector<proc::CpuStat> cpu;  // aggregate first
    // From cpufreq, or else the cached /proc/cpuinfo reading; none when neither gives a speed.
    std::optional<double> mhz;
    std::optional<double> perf_limit;
    proc::MemInfo mem;
    // The cumulative pgmajfault count; Pages Input/sec is its change per second between two
    // samples.
    std::optional<std::uint64_t> majfault;
    std::vector<proc::DiskStat> disks;
    std::vector<proc::NetStat> nets;
    std::vector<proc::ThermalZone> zones;
    std::vector<NamedValue> gpu_engine;
    std::vector<NamedValue> gpu_dedicated;
    std::vector<NamedValue> gpu_shared;
    std::optional<double> uptime_s;
    // Simulated processes alive at t_ms plus one for the program; read only when GPU or System
    // counters were added.
    std::size_t processes = 0;
};

// A name lives in the query's tables of names or in the current sample: an
// instance name costs nothing to hand out again.
struct Value {
    // A view, not a copy: it points at a string literal, a numbered-name deque or a name inside
    // the current Sample. Collect marks every array slot stale, so views into a replaced sample
    // are recomputed before they are read.
    std::string_view name;
    // invalid_cdata marks an instance that exists but has no value yet, such as a rate counter
    // after only one collect.
    PdhStatus cstatus = pdh_status::valid_data;
    double value = 0;
};

struct Counter {
    // Points into kSpecs, which lives for the whole program.
    const CounterSpec* def;
    std::string instance;  // "*" for every instance; empty for objects without instances
};

// Zero when whole is zero, so a CPU with no ticks between samples reads 0% instead of NaN.
// Example: part 30 of whole 120 gives 25.0.
double pct(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// A cumulative counter that went backwards gives 0 instead of wrapping to a huge unsigned value:
// delta(5, 9) is 0.
std::uint64_t delta(std::uint64_t now, std::uint64_t before) { return now >= before ? now - before : 0; }

// Counters added by path get handles 1..n; each collect takes one Sample; reads compute values
// from the last two samples, so rate counters need two collects before they hold data.
class SimQuery final : public CounterQuery {
public:
    // base_mhz_ and cpufreq_dirs_ are read once from sources_; members are initialized in
    // declaration order, so sources_ is already set when they use it.
    SimQuery(std::shared_ptr<ProcessModel> processes, std::shared_ptr<GpuModel> gpu, SimClock clock,
             proc::Sources sources)
        : processes_(std::move(processes)),
          gpu_(std::move(gpu)),
          clock_(std::move(clock)),
          sources_(std::move(sources)),
          base_mhz_(proc::base_mhz(sources_)),
          cpufreq_dirs_(proc::cpufreq_dirs(sources_)) {}

    // Example: "\Processor Information(0,3)\% Processor Time" splits at the last backslash into
    // object "Processor Information(0,3)" and counter "% Processor Time", then into object
    // "Processor Information" and instance "0,3". A leading "\\" (a machine name) is rejected.
    std::expected<CounterHandle, PdhStatus> add_english_counter(std::string_view path) override {
        // \Object(Instance)\Counter or \Object\Counter; no machine name.
        if (path.size() < 2 || path[0] != '\\' || path[1] == '\\') return std::unexpected(pdh_status::bad_counter_name);
        const auto last = path.rfind('\\');
        // Only the leading backslash was found, so the path has no counter part.
        if (last == 0) return std::unexpected(pdh_status::bad_counter_name);
        std::string_view object = path.substr(1, last - 1);
        const std::string_view counter = path.substr(last + 1);
        std::optional<std::string_view> instance;
        if (const auto open = object.find('('); open != std::string_view::npos) {
            // The parenthesis must close the object part: "Processor(0" is a bad name.
            if (object.back() != ')') return std::unexpected(pdh_status::bad_counter_name);
            // The length drops both parentheses: for "Processor(_Total)" open is 9 and size 17, so
            // 6 characters, "_Total", remain.
            instance = object.substr(open + 1, object.size() - open - 2);
            object = object.substr(0, open);
        }
        // Lets a known object with an unknown counter give no_counter instead of no_object.
        bool object_known = false;
        for (const CounterSpec& s : kSpecs) {
            if (!iequals_ascii(s.object, object)) continue;
            object_known = true;
            if (!iequals_ascii(s.counter, counter)) continue;
            // "\Memory(x)\Committed Bytes", "\Processor\% Processor Time" and "\Processor()\..."
            // all give no_instance. The instance name itself is not checked here; an unknown one
            // surfaces when its value is read.
            if (has_instances(s.obj) != instance.has_value() || (instance && instance->empty()))
                return std::unexpected(pdh_status::no_instance);
            // The same path added twice gets two handles, each with its own array slot.
            counters_.push_back(Counter{&s, instance ? std::string(*instance) : std::string()});
            sources_needed_ |= s.source;
            // The handle is the new count, so handles start at 1 and 0 never names a counter.
            return CounterHandle{counters_.size()};
        }
        return std::unexpected(object_known ? pdh_status::no_counter : pdh_status::no_object);
    }

    // Reads only the sources some added counter needs, makes the previous current sample the new
    // previous, and marks every array slot stale. It returns success whether or not the sources
    // could be read.
    PdhStatus collect() override {
        Sample s;
        s.t_ms = clock_.now();
        // The sample that falls out of use lends its storage to the new one.
        if (previous_) {
            s.cpu = std::move(previous_->cpu);
            s.gpu_engine = std::move(previous_->gpu_engine);
        }
        if (sources_needed_ & kCpu) (void)proc::cpu_stats(sources_, s.cpu);
        if (sources_needed_ & kFreq) {
            s.mhz = proc::cpufreq_mhz(cpufreq_dirs_);
            if (!s.mhz) {
                // Without cpufreq (virtual machines) the speed hardly moves, and
                // /proc/cpuinfo costs a measurement of every CPU: read it every few seconds.
                if (!cpuinfo_read_ms_ || s.t_ms - *cpuinfo_read_ms_ >= 5000 || s.t_ms < *cpuinfo_read_ms_) {
                    cpuinfo_mhz_ = proc::cpuinfo_mhz(sources_);
                    cpuinfo_read_ms_ = s.t_ms;
                }
                s.mhz = cpuinfo_mhz_;
            }
            s.perf_limit = proc::performance_limit(cpufreq_dirs_);
        }
        // A failed meminfo read leaves an all-zero MemInfo: memory counters read 0 and the paging
        // file has no instance.
        if (sources_needed_ & kMem) s.mem = proc::mem_info(sources_).value_or(proc::MemInfo{});
        if (sources_needed_ & kVm) s.majfault = proc::vmstat(sources_, "pgmajfault");
        if (sources_needed_ & kDisk) s.disks = proc::disk_stats(sources_, whole_disks_);
        if (sources_needed_ & kNet) s.nets = proc::net_stats(sources_);
        if (sources_needed_ & kThermal) {
            // The host's zones are there from its start; only their readings move.
            if (!zone_dirs_) zone_dirs_ = proc::thermal_zone_dirs(sources_);
            s.zones = proc::thermal_zones(*zone_dirs_);
        }
        // GPU engine instances are built from the process table, so that table is taken for either
        // source.
        if (sources_needed_ & (kGpuEngine | kSystem)) {
            // The shared table, not a copy of it each tick.
            const auto all = processes_->table();
            s.processes = 1;  // the program itself
            for (const SimProcess& p : *all) s.processes += p.alive_at(s.t_ms) ? 1 : 0;
            // gpu_users_ lives in the query and is passed to every collect's engine_instances.
            if (sources_needed_ & kGpuEngine) gpu_->engine_instances(s.t_ms, all, gpu_users_, s.gpu_engine);
        }
        if (sources_needed_ & kGpuMemory) {
            s.gpu_dedicated = gpu_->memory_instances(s.t_ms, true);
            s.gpu_shared = gpu_->memory_instances(s.t_ms, false);
        }
        if (sources_needed_ & kSystem) s.uptime_s = proc::uptime_s(sources_);
        // The order matters: previous_ first takes the old current, then current_ takes the new
        // sample. After the first collect previous_ is empty, so every rate is invalid_cdata.
        previous_ = std::move(current_);
        current_ = std::move(s);
        // Each slot's items may point into the sample just moved to previous_, so all must be
        // recomputed on their next read.
        for (ArraySlot& slot : arrays_) slot.fresh = false;
        return pdh_status::success;
    }

    // A "*" counter cannot be read as one value and gives invalid_data; the array calls serve it.
    // Before the first collect nothing has a value.
    FormattedValue formatted_value(CounterHandle handle, std::uint32_t format) override {
        const Counter* c = counter(handle);
        if (c == nullptr) return FormattedValue{pdh_status::invalid_handle, pdh_status::invalid_cdata, 0};
        if (!current_ || c->instance == "*") return FormattedValue{pdh_status::invalid_data, pdh_status::invalid_cdata, 0};
        values(*c, single_);
        // The first instance whose name matches ignoring case; an object without instances has one
        // value, taken as it is.
        for (const Value& v : single_) {
            if (has_instances(c->def->obj) && !iequals_ascii(v.name, c->instance)) continue;
            // An existing instance without data (a rate after one collect) fails with its own
            // cstatus.
            if (!pdh::is_valid_status(v.cstatus)) return FormattedValue{pdh_status::invalid_data, v.cstatus, 0};
            return FormattedValue{pdh_status::success, v.cstatus, shaped(*c, v.value, format)};
        }
        // No instance of that name in this collect.
        return FormattedValue{pdh_status::invalid_data, pdh_status::no_instance, 0};
    }

    // As in PDH's first call: more_data with the byte count and item count. An empty array answers
    // success with zero, which ArrayReader::read treats as no values.
    ArraySize formatted_array_size(CounterHandle handle, std::uint32_t) override {
        const Counter* c = counter(handle);
        if (c == nullptr) return ArraySize{pdh_status::invalid_handle, 0, 0};
        if (!current_) return ArraySize{pdh_status::invalid_data, 0, 0};
        const ArraySlot& slot = collected_array(handle, *c);
        if (slot.items.empty()) return ArraySize{pdh_status::success, 0, 0};
        return ArraySize{pdh_status::more_data, bytes_for(slot), static_cast<std::uint32_t>(slot.items.size())};
    }

    // Calls the in-place form into a fresh ArrayRead.
    ArrayRead formatted_array(CounterHandle handle, std::uint32_t format, std::uint32_t buffer_size) override {
        ArrayRead out;
        formatted_array_into(handle, format, buffer_size, out);
        return out;
    }

    // A buffer smaller than bytes_for answers more_data with no items, and the caller has to ask
    // for the size again.
    PdhStatus formatted_array_into(CounterHandle handle, std::uint32_t format, std::uint32_t buffer_size,
                                   ArrayRead& out) override {
        const Counter* c = counter(handle);
        out.status = c == nullptr ? pdh_status::invalid_handle : !current_ ? pdh_status::invalid_data : pdh_status::success;
        if (out.status != pdh_status::success) {
            out.items.clear();
            return out.status;
        }
        const ArraySlot& slot = collected_array(handle, *c);
        if (buffer_size < bytes_for(slot)) {
            out.items.clear();
            out.status = pdh_status::more_data;
            return out.status;
        }
        // Over the caller's items in place: their names keep their storage.
        out.items.resize(slot.items.size());
        // Each wide name is assigned over the caller's existing string, reusing its storage.
        for (std::size_t i = 0; i < slot.items.size(); ++i) {
            const Value& v = slot.items[i];
            CounterItem& item = out.items[i];
            item.name = slot.wide[i];
            item.cstatus = v.cstatus;
            // An instance without data gets 0 and keeps its cstatus so the caller can skip it.
            item.value = pdh::is_valid_status(v.cstatus) ? shaped(*c, v.value, format) : 0.0;
        }
        return out.status;
    }

private:
    // Handles are 1-based; 0 or one past the count gives nullptr, which callers answer with
    // invalid_handle.
    const Counter* counter(CounterHandle h) const {
        if (h.value == 0 || h.value > counters_.size()) return nullptr;
        return &counters_[h.value - 1];
    }

    // PDH_FMT_COUNTERVALUE_ITEM_W is 24 bytes; each name follows as UTF-16 with its NUL.
    struct ArraySlot;
    // Example: names "0,0" and "0,_Total" take 24 + 4*2 = 32 and 24 + 9*2 = 42 bytes, 74 in all.
    static std::uint32_t bytes_for(const ArraySlot& slot) {
        std::size_t n = 0;
        for (const std::u16string& name : slot.wide) n += 24 + (name.size() + 1) * 2;
        return static_cast<std::uint32_t>(n);
    }

    // Example: a percent of 104.7 with neither nocap100 nor double_ becomes 100; a byte count of
    // 12.9 without double_ becomes 12.
    static double shaped(const Counter& c, double v, std::uint32_t format) {
        if (c.def->percent && (format & pdh_format::nocap100) == 0) v = std::min(v, 100.0);
        if ((format & pdh_format::double_) == 0) v = std::trunc(v);
        return v;
    }

    // A caller asks for an array's size, then for the array: both answered
    // from one computation per collect, in storage kept from one collect to
    // the next.
    const ArraySlot& collected_array(CounterHandle h, const Counter& c) {
        // Grown lazily because counters can be added after earlier collects.
        if (arrays_.size() < counters_.size()) arrays_.resize(counters_.size());
        ArraySlot& slot = arrays_[h.value - 1];
        if (slot.fresh) return slot;
        values(c, slot.items);
        // A named instance keeps only its case-insensitive matches, "*" keeps all, and an object
        // without instances keeps its single value.
        if (c.instance != "*" && has_instances(c.def->obj))
            std::erase_if(slot.items, [&](const Value& v) { return !iequals_ascii(v.name, c.instance); });
        // The same names come back collect after collect: each is converted
        // once, when it first comes at its place.
        slot.texts.resize(slot.items.size());
        slot.wide.resize(slot.items.size());
        // The text stored at each place is compared with the new name, and a UTF-16 conversion
        // happens only when a different name lands there.
        for (std::size_t i = 0; i < slot.items.size(); ++i)
            if (slot.texts[i] != slot.items[i].name) {
                slot.texts[i] = slot.items[i].name;
                slot.wide[i] = utf8_to_utf16(slot.items[i].name);
            }
        slot.fresh = true;
        return slot;
    }

    // Instance names that do not change from one collect to the next, built
    // once: "0,3" and "3" for processors, "0 C:" and "1" for disks, "\_TZ.TZ00"
    // for thermal zones. A deque keeps the names handed out in place as it grows.
    static std::string_view numbered(std::deque<std::string>& names, std::size_t i,
                                     std::string (*make)(std::size_t)) {
        while (names.size() <= i) names.push_back(make(names.size()));
        return names[i];
    }
    // Processor Information names CPU k "0,k"; Processor names it "k".
    std::string_view processor_name(bool info, std::size_t i) {
        if (info) return numbered(processor_info_names_, i, [](std::size_t k) { return fmt::format("0,{}", k); });
        return numbered(processor_names_, i, [](std::size_t k) { return std::to_string(k); });
    }
    std::string_view disk_name(std::size_t i) {
        // Disk 0 is "0 C:", later disks just their index.
        return numbered(disk_names_, i, [](std::size_t k) { return k == 0 ? std::string("0 C:") : std::to_string(k); });
    }
    std::string_view zone_name(std::size_t i) {
        // Two-digit zone numbers: zone 3 is "\_TZ.TZ03".
        return numbered(zone_names_, i, [](std::size_t k) { return fmt::format("\\_TZ.TZ{:02}", k); });
    }

    // Every instance of the counter's object with this collect's value, into `out`.
    void values(const Counter& c, std::vector<Value>& out) {
        // Refills `out` from the current and previous samples. rate_ok is false on the first
        // collect and whenever the clock did not advance between samples.
        out.clear();
        const Sample& cur = *current_;
        const Sample* prev = previous_ ? &*previous_ : nullptr;
        const double dt_s = prev ? static_cast<double>(cur.t_ms - prev->t_ms) / 1000.0 : 0.0;
        const bool rate_ok = prev != nullptr && dt_s > 0;
        // Example: 3000 bytes over 1.5 s gives 2000 per second.
        auto rate_value = [&](std::string_view name, double d) {
            return rate_ok ? Value{name, pdh_status::valid_data, d / dt_s} : Value{name, pdh_status::invalid_cdata, 0};
        };
        switch (c.def->obj) {
            case Obj::ProcessorInformation:
            case Obj::Processor: {
                const bool info = c.def->obj == Obj::ProcessorInformation;
                // CPUs without the aggregate line. Processor Information adds "0,_Total" and
                // "_Total", Processor adds only "_Total": 4 CPUs give 6 and 5 instances.
                const std::size_t cpus = cur.cpu.empty() ? 0 : cur.cpu.size() - 1;
                const std::size_t count = cpus + (info ? 2 : 1);
                auto name_at = [&](std::size_t k) -> std::string_view {
                    if (k < cpus) return processor_name(info, k);
                    return info && k == cpus ? "0,_Total" : "_Total";
                };
                // Current speed over base speed times 100, or 100 when either is unknown. Example:
                // 3600 MHz over a 3000 MHz base gives 120.
                const double perf = base_mhz_ && cur.mhz && *base_mhz_ > 0 ? *cur.mhz / *base_mhz_ * 100.0 : 100.0;
                for (std::size_t k = 0; k < count; ++k) {
                    const std::string_view name = name_at(k);
                    // Per-CPU lines follow the aggregate in /proc/stat; the totals use the aggregate.
                    const std::size_t line = k < cpus ? k + 1 : 0;
                    switch (c.def->ctr) {
                        case Ctr::Performance: out.push_back({name, pdh_status::valid_data, perf}); break;
                        case Ctr::Frequency:
                            // The base speed; with none known the counter has no instances at all.
                            if (base_mhz_) out.push_back({name, pdh_status::valid_data, static_cast<double>(*base_mhz_)});
                            break;
                        case Ctr::PerformanceLimit:
                            // 100 when no limit could be read.
                            out.push_back({name, pdh_status::valid_data, cur.perf_limit.value_or(100.0)});
                            break;
                        default: {
                            // Both samples must hold this line, so a CPU that appeared since the
                            // last collect has no data yet.
                            if (!rate_ok || line >= prev->cpu.size() || line >= cur.cpu.size()) {
                                out.push_back({name, pdh_status::invalid_cdata, 0});
                                break;
                            }
                            // Example: 30 busy ticks of 120 gives 25% time, 75% idle, and with
                            // perf 120 a utility of 30.
                            const double busy = pct(delta(cur.cpu[line].busy, prev->cpu[line].busy),
                                                    delta(cur.cpu[line].total, prev->cpu[line].total));
                            double v = busy;
                            if (c.def->ctr == Ctr::IdleTime) v = 100.0 - busy;
                            // Utility can pass 100 at a high speed; shaped caps it unless the
                            // format has nocap100.
                            if (c.def->ctr == Ctr::Utility) v = busy * perf / 100.0;
                            out.push_back({name, pdh_status::valid_data, v});
                        }
                    }
                }
                break;
            }
            case Obj::Memory: {
                // The commit limit is RAM plus swap, and "% Committed Bytes In Use" is committed
                // over that limit.
                const double limit = static_cast<double>(cur.mem.total + cur.mem.swap_total);
                const double committed = static_cast<double>(cur.mem.committed);
                switch (c.def->ctr) {
                    case Ctr::PagesInput:
                        // Needs pgmajfault in both samples; otherwise the single value has no
                        // data.
                        if (cur.majfault && prev && prev->majfault)
                            out.push_back(rate_value("", static_cast<double>(delta(*cur.majfault, *prev->majfault))));
                        else
                            out.push_back({"", pdh_status::invalid_cdata, 0});
                        break;
                    case Ctr::CommittedBytes: out.push_back({"", pdh_status::valid_data, committed}); break;
                    case Ctr::CommitLimit: out.push_back({"", pdh_status::valid_data, limit}); break;
                    case Ctr::AvailableBytes:
                        out.push_back({"", pdh_status::valid_data, static_cast<double>(cur.mem.available)});
                        break;
                    // Falls back to 0% when no limit could be read.
                    default: out.push_back({"", pdh_status::valid_data, limit > 0 ? committed / limit * 100 : 0}); break;
                }
                break;
            }
            case Obj::PagingFile: {
                // Without swap the machine has no paging file, so no instance.
                const std::uint64_t total = cur.mem.swap_total;
                if (total == 0) break;
                // Example: 1000 of swap with 250 free gives 75%, reported for the file and for
                // _Total alike.
                const double used = pct(delta(total, cur.mem.swap_free), total);
                out.push_back({"\\??\\C:\\pagefile.sys", pdh_status::valid_data, used});
                out.push_back({"_Total", pdh_status::valid_data, used});
                break;
            }
            case Obj::PhysicalDisk: {
                double idle_sum = 0, read_sum = 0, write_sum = 0;
                bool all_ok = rate_ok;
                for (std::size_t i = 0; i < cur.disks.size(); ++i) {
                    const auto& d = cur.disks[i];
                    const std::string_view name = disk_name(i);
                    // Matched by device name in the previous sample, so disks that change order
                    // keep their data.
                    const proc::DiskStat* before = nullptr;
                    if (prev)
                        for (const auto& p : prev->disks)
                            if (p.name == d.name) before = &p;
                    if (!rate_ok || before == nullptr) {
                        all_ok = false;
                        out.push_back({name, pdh_status::invalid_cdata, 0});
                        continue;
                    }
                    // io_ms is milliseconds spent busy; dt_s seconds hold dt_s*1000 ms, so the
                    // percent is io_ms/(dt_s*10). Example: 500 ms over 2 s gives 25%, capped at
                    // 100.
                    const double busy = std::min(100.0, static_cast<double>(delta(d.io_ms, before->io_ms)) / (dt_s * 10.0));
                    // Sectors count 512 bytes: 4096 sectors over 2 s give 1048576 bytes per
                    // second.
                    const double rd = static_cast<double>(delta(d.read_sectors, before->read_sectors)) * 512.0 / dt_s;
                    const double wr = static_cast<double>(delta(d.write_sectors, before->write_sectors)) * 512.0 / dt_s;
                    idle_sum += 100.0 - busy;
                    read_sum += rd;
                    write_sum += wr;
                    out.push_back({name, pdh_status::valid_data, disk_pick(c.def->ctr, 100.0 - busy, rd, wr)});
                }
                // _Total's idle is the mean of the disks' and its read and write figures are sums;
                // it has data only if every disk had. Without disks it reads 100% idle and no
                // traffic once rates are possible.
                const double n = static_cast<double>(std::max<std::size_t>(cur.disks.size(), 1));
                const double idle = cur.disks.empty() ? 100.0 : idle_sum / n;
                if (all_ok)
                    out.push_back({"_Total", pdh_status::valid_data, disk_pick(c.def->ctr, idle, read_sum, write_sum)});
                else
                    out.push_back({"_Total", pdh_status::invalid_cdata, 0});
                break;
            }
            case Obj::NetworkInterface:
                for (const auto& n : cur.nets) {
                    const proc::NetStat* before = nullptr;
                    if (prev)
                        for (const auto& p : prev->nets)
                            if (p.name == n.name) before = &p;
                    // A new interface has no data; rate_value also gives none until two timed
                    // samples exist.
                    if (before == nullptr) {
                        out.push_back({n.name, pdh_status::invalid_cdata, 0});
                        continue;
                    }
                    const double rx = static_cast<double>(delta(n.rx, before->rx));
                    const double tx = static_cast<double>(delta(n.tx, before->tx));
                    const double d = c.def->ctr == Ctr::NetRx ? rx : c.def->ctr == Ctr::NetTx ? tx : rx + tx;
                    out.push_back(rate_value(n.name, d));
                }
                break;
            case Obj::GpuEngine:
                // A rate counter: an instance needs two collects before it has a value.
                for (std::size_t i = 0; i < cur.gpu_engine.size(); ++i) {
                    const NamedValue& e = cur.gpu_engine[i];
                    // Mostly the same instances in the same places.
                    const bool seen =
                        prev && ((i < prev->gpu_engine.size() && prev->gpu_engine[i].id == e.id) ||
                                 std::any_of(prev->gpu_engine.begin(), prev->gpu_engine.end(),
                                             [&](const NamedValue& p) { return p.name == e.name; }));
                    // The value is GpuModel's own figure for the engine; it counts only for an
                    // instance seen in the previous sample, and has data only once rates are
                    // possible.
                    out.push_back({e.name, seen && rate_ok ? pdh_status::valid_data : pdh_status::invalid_cdata,
                                   seen ? e.value : 0});
                }
                break;
            case Obj::GpuAdapterMemory:
                // Byte counts per adapter instance, valid from the first collect.
                for (const auto& e : c.def->ctr == Ctr::GpuDedicated ? cur.gpu_dedicated : cur.gpu_shared)
                    out.push_back({e.name, pdh_status::valid_data, e.value});
                break;
            case Obj::ThermalZone:
                // Celsius to kelvin, rounded: 45.3 becomes 318.45, then 318.
                for (std::size_t i = 0; i < cur.zones.size(); ++i)
                    out.push_back({zone_name(i), pdh_status::valid_data,
                                   std::round(cur.zones[i].celsius + 273.15)});
                break;
            case Obj::System:
                // Uptime has no data when it could not be read; Processes always does.
                if (c.def->ctr == Ctr::UpTime)
                    out.push_back(cur.uptime_s ? Value{"", pdh_status::valid_data, *cur.uptime_s}
                                               : Value{"", pdh_status::invalid_cdata, 0});
                else
                    out.push_back({"", pdh_status::valid_data, static_cast<double>(cur.processes)});
                break;
        }
    }

    // Disk Time is the complement of idle time; any other counter reaches the write figure.
    static double disk_pick(Ctr ctr, double idle, double rd, double wr) {
        switch (ctr) {
            case Ctr::DiskIdle: return idle;
            case Ctr::DiskTime: return 100.0 - idle;
            case Ctr::DiskRead: return rd;
            default: return wr;
        }
    }

    std::shared_ptr<ProcessModel> processes_;
    std::shared_ptr<GpuModel> gpu_;
    SimClock clock_;
    proc::Sources sources_;
    // None when the base speed is unknown; Frequency then has no instance, and perf stays at 100.
    std::optional<std::uint32_t> base_mhz_;
    std::vector<std::filesystem::path> cpufreq_dirs_;
    proc::WholeDisks whole_disks_;
    // Empty until the first collect that needs thermal zones.
    std::optional<std::vector<std::filesystem::path>> zone_dirs_;
    // Time of the last cpuinfo read, which sets when it is reread.
    std::optional<std::int64_t> cpuinfo_read_ms_;
    std::optional<double> cpuinfo_mhz_;
    std::vector<Counter> counters_;
    // Union of the added counters' Source bits.
    unsigned sources_needed_ = 0;
    std::optional<Sample> current_;
    std::optional<Sample> previous_;
    // State kept from one collect's engine_instances to the next.
    GpuUsers gpu_users_;
    std::deque<std::string> processor_info_names_, processor_names_, disk_names_, zone_names_;
    // An array's values for one collect, plus the caller's wide names kept by place from one
    // collect to the next.
    struct ArraySlot {
        bool fresh = false;  // computed for the current collect
        std::vector<Value> items;
        std::vector<std::string> texts;     // by place: the name each wide name was made from
        std::vector<std::u16string> wide;  // by place: the items' names as the caller gets them
    };
    // Indexed by handle minus one.
    std::vector<ArraySlot> arrays_;  // by handle
    // Reused scratch for formatted_value, so a single read allocates nothing once it has grown.
    std::vector<Value> single_;      // a single value's instances
};

// One ProcessModel and GpuModel shared by every query it opens, so all see the same simulated
// processes; each query keeps its own samples and counters.
class SimCounters final : public CounterApi {
public:
    SimCounters(std::shared_ptr<Machine> machine, SimClock clock, proc::Sources sources)
        : processes_(std::make_shared<ProcessModel>(machine, clock)),
          gpu_(std::make_shared<GpuModel>(machine)),
          clock_(std::move(clock)),
          sources_(std::move(sources)) {}

    // Never fails: every query is a new SimQuery over the shared models.
    std::expected<std::unique_ptr<CounterQuery>, PdhStatus> open_query() override {
        return std::unique_ptr<CounterQuery>(std::make_unique<SimQuery>(processes_, gpu_, clock_, sources_));
    }

private:
    std::shared_ptr<ProcessModel> processes_;
    std::shared_ptr<GpuModel> gpu_;
    SimClock clock_;
    proc::Sources sources_;
};

}  // namespace

// The counter backend of a simulated machine, with the given clock and host sources.
std::shared_ptr<CounterApi> make_live_counters(std::shared_ptr<Machine> machine, SimClock clock,
                                               proc::Sources sources) {
    return std::make_shared<SimCounters>(std::move(machine), std::move(clock), std::move(sources));
}

}  // namespace aw::win::sim

namespace aw::win::detail {

// The same backend driven by the system clock.
std::shared_ptr<CounterApi> make_sim_counters(MachinePtr m) {
    return sim::make_live_counters(std::move(m), sim::SimClock::system());
}

}  // namespace aw::win::detail
