/*
 * Lists the machine's hardware GPU adapters, picks a primary one, and turns performance-counter
 * instance values into utilisation and memory figures per adapter and per process. Each adapter is
 * keyed by a text built from its LUID. That key, lower-cased, is matched against the adapter part
 * of engine instance names and against the start of memory instance names. GpuFigureReader keeps
 * state between reads: a cache of parsed instance names reached through their position in the last
 * array, tables that turn adapter texts and engine types into small indices, and reusable sum
 * buffers. The free gpu_figures functions build a fresh reader for each call, so nothing is cached
 * between calls.
 */
#include "aw/win/gpu_adapters.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "aw/common/text.hpp"
#include "utf16.hpp"

namespace aw::win {

std::string adapter_key(const Luid& luid) {
    // The high part is cast to an unsigned 32-bit value and both halves print as eight upper-case
    // hex digits, e.g. high 0, low 0x1A2B gives "luid_0x00000000_0x00001A2B".
    return fmt::format("luid_0x{:08X}_0x{:08X}", static_cast<std::uint32_t>(luid.high), luid.low);
}

std::vector<GpuAdapter> enumerate_gpu_adapters(GpuApi& api) {
    std::vector<GpuAdapter> out;
    auto entries = api.enumerate_adapters();
    // A failed enumeration gives an empty list, not an error.
    if (!entries) return out;
    for (const AdapterEntry& entry : *entries) {
        if (!entry) continue;  // description unreadable: leave the adapter out
        const AdapterDesc& d = *entry;
        // Software adapters are left out, so only hardware adapters are listed.
        if ((d.flags & kDxgiAdapterFlagSoftware) != 0) continue;
        std::string key = adapter_key(d.luid);
        // A repeated LUID keeps only the first entry met.
        if (std::any_of(out.begin(), out.end(), [&](const GpuAdapter& a) { return a.key == key; })) continue;
        const std::u16string_view desc(d.description);
        // The description is a fixed UTF-16 buffer: only the text before its first NUL is
        // converted, and with no NUL, find gives npos and substr keeps the whole buffer.
        out.push_back(GpuAdapter{utf16_to_utf8(desc.substr(0, desc.find(u'\0'))), std::move(key),
                                 d.dedicated_video_memory, d.shared_system_memory, d.vendor_id});
    }
    return out;
}

// Picks the first non-integrated adapter in list order, falls back to index 0 when every adapter
// is integrated, and gives none for an empty list.
std::optional<std::size_t> primary_adapter(std::span<const GpuAdapter> adapters) {
    if (adapters.empty()) return std::nullopt;
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (!is_integrated(adapters[i])) return i;
    return 0;
}

GpuMemoryMap gpu_memory_by_instance(std::span<const pdh::InstanceValue> instances) {
    GpuMemoryMap out;
    out.reserve(instances.size());
    // Names are lower-cased so the lower-cased adapter keys can match them by prefix; two names
    // equal after lowering leave the later value.
    for (const auto& inst : instances) out[ascii_lower(inst.name)] = pdh::to_u64_saturating(inst.value);
    return out;
}

GpuMemoryMap gpu_memory_by_instance(CounterQuery& query, std::optional<CounterHandle> counter) {
    // Without a counter there is nothing to read, and every adapter's memory stays unknown.
    if (!counter) return {};
    const auto instances = pdh::counter_array(query, *counter);
    return gpu_memory_by_instance(instances);
}

namespace {

// "pid_<pid>_<adapter>_phys_<...>engtype_<type>" -> pid, lower-cased adapter, engine type.
struct EngineInstance {
    std::uint32_t pid;
    std::string adapter;
    std::string_view engtype;
};

// Example: "pid_1234_luid_0x00000000_0x0000D1A5_phys_0_eng_0_engtype_3D" gives pid 1234, adapter
// "luid_0x00000000_0x0000d1a5" and engine type "3D". The returned engtype views `name`, so it must
// be copied before that text goes.
std::optional<EngineInstance> parse_engine_instance(std::string_view name) {
    constexpr std::string_view prefix = "pid_";
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const auto sep = name.find('_');
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    const std::string_view digits = name.substr(0, sep);
    // Only plain digits pass, so signs and spaces are refused before from_chars runs.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // from_chars reports a pid beyond 32 bits as an error, so it is refused here.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    const std::string_view rest = name.substr(sep + 1);
    const auto phys = rest.find("_phys_");
    if (phys == std::string_view::npos) return std::nullopt;
    // rfind picks the last "engtype_", and the 8 skipped characters are its length.
    const auto eng = rest.rfind("engtype_");
    if (eng == std::string_view::npos) return std::nullopt;
    return EngineInstance{pid, ascii_lower(rest.substr(0, phys)), rest.substr(eng + 8)};
}

// Returns the first entry in the map's iteration order whose name starts with `key`.
std::optional<std::uint64_t> memory_for(const GpuMemoryMap& map, std::string_view key) {
    for (const auto& [name, bytes] : map)
        if (name.starts_with(key)) return bytes;
    return std::nullopt;
}

}  // namespace

// Turns a text into a small index: an existing entry's position is returned, and a new text is
// appended.
std::size_t GpuFigureReader::place(std::vector<std::string>& table, std::string_view text) {
    const auto it = std::find(table.begin(), table.end(), text);
    if (it != table.end()) return static_cast<std::size_t>(it - table.begin());
    table.emplace_back(text);
    return table.size() - 1;
}

// Slot `at` matches the instance's position in the engine array. When that slot already points at
// the same name, the map lookup is skipped. A name is parsed only when it first enters names_, and
// a failed parse is cached too, so it is never retried. places_ holds pointers into names_, which
// is why sum_up clears it whenever names are erased.
const std::optional<GpuFigureReader::Parsed>& GpuFigureReader::parsed(std::size_t at, const std::string& name) {
    if (at >= places_.size()) places_.resize(at + 1, nullptr);
    auto*& entry = places_[at];
    if (entry == nullptr || entry->first != name) {
        auto [it, fresh] = names_.try_emplace(name);
        if (fresh)
            if (const auto p = parse_engine_instance(name))
                it->second.parsed = Parsed{p->pid, place(adapter_texts_, p->adapter), place(engtypes_, p->engtype)};
        entry = &*it;
    }
    Seen& seen = entry->second;
    // met_ counts the distinct names met in this read: a name adds one only on its first meeting
    // in the read numbered reads_.
    if (seen.read != reads_) ++met_;
    seen.read = reads_;
    return seen.parsed;
}

GpuFigures GpuFigureReader::sum_up(std::span<const GpuAdapter> adapters, std::optional<std::size_t> primary,
                                   const std::vector<pdh::InstanceValue>* engine, const GpuMemoryMap& dedicated,
                                   const GpuMemoryMap& shared, bool with_processes) {
    GpuFigures out;
    // A new read number marks which cached names this read meets.
    ++reads_;
    met_ = 0;

    // 1. Engine sums per (adapter, engine type).
    for (auto& by_type : adapter_sums_) std::fill(by_type.begin(), by_type.end(), 0.0);
    // values_ is refilled only when per-process figures are wanted.
    values_.clear();
    if (engine) {
        for (std::size_t i = 0; i < engine->size(); ++i) {
            const pdh::InstanceValue& inst = (*engine)[i];
            const std::optional<Parsed>& p = parsed(i, inst.name);
            if (!p) continue;
            // Sum tables grow on demand as new adapter and engine-type indices are handed out.
            if (adapter_sums_.size() <= p->adapter) adapter_sums_.resize(p->adapter + 1);
            auto& by_type = adapter_sums_[p->adapter];
            if (by_type.size() <= p->engtype) by_type.resize(p->engtype + 1, 0.0);
            by_type[p->engtype] += inst.value;
            if (with_processes) values_.push_back({p->pid, p->adapter, p->engtype, inst.value});
        }
    }

    // 2. Per process: sums per (adapter, engine type) in the order they first
    // come, and the busiest, each sum capped at 100.
    std::stable_sort(values_.begin(), values_.end(),
                     [](const EngineValue& a, const EngineValue& b) { return a.pid < b.pid; });
    // After the sort each pid's values are contiguous, so each group runs from `first` to the
    // first value with another pid.
    for (auto first = values_.begin(); first != values_.end();) {
        const auto last = std::find_if(first, values_.end(), [&](const EngineValue& v) { return v.pid != first->pid; });
        process_sums_.clear();
        for (auto v = first; v != last; ++v) {
            auto found = std::find_if(process_sums_.begin(), process_sums_.end(), [&](const EngineValue& s) {
                return s.adapter == v->adapter && s.engtype == v->engtype;
            });
            // Values are combined per (adapter, engine type) in first-come order, with a linear
            // search.
            if (found == process_sums_.end())
                process_sums_.push_back(*v);
            else
                found->value += v->value;
        }
        const EngineValue* kept = nullptr;
        double kept_value = 0.0;
        for (const EngineValue& s : process_sums_) {
            const double capped = std::min(s.value, 100.0);
            // A strict > keeps the earlier sum on ties, e.g. sums of 120 and 100 both cap at 100,
            // so the first is kept.
            if (kept == nullptr || capped > kept_value) {
                kept = &s;
                kept_value = capped;
            }
        }
        // `kept` is set because a group is never empty. Negative sums clamp to 0, and the adapter
        // is reported by its lower-cased text.
        out.per_process.emplace(first->pid, ProcessGpuUse{std::max(kept_value, 0.0), adapter_texts_[kept->adapter]});
        first = last;
    }

    // 3. Figures of each adapter of the list.
    out.stats.reserve(adapters.size());
    for (const GpuAdapter& a : adapters) {
        // Lower-cased to match the interned adapter texts and the lower-cased memory names.
        const std::string k = ascii_lower(a.key);
        AdapterStats s;
        if (engine) {
            double best = 0.0;
            // An adapter absent from this read finds no sums, or sums zeroed at the start of this
            // read, so its util stays 0.
            const auto known = std::find(adapter_texts_.begin(), adapter_texts_.end(), k);
            if (const auto i = static_cast<std::size_t>(known - adapter_texts_.begin()); i < adapter_sums_.size())
                for (double sum : adapter_sums_[i]) best = std::max(best, std::min(sum, 100.0));
            // util is set only when an engine array was given; otherwise it keeps AdapterStats'
            // default.
            s.util = best;
        }
        s.mem_dedicated_used = memory_for(dedicated, k);
        s.mem_shared_used = memory_for(shared, k);
        out.stats.push_back(s);
    }

    // 4. The primary adapter's sample fields.
    if (primary && *primary < adapters.size()) {
        // A discrete adapter reports dedicated memory only. An integrated one reports dedicated
        // plus shared, and only when both are known, saturating at UINT64_MAX.
        const AdapterStats& p = out.stats[*primary];
        out.gpu = p.util;
        if (!is_integrated(adapters[*primary]))
            out.vram_used = p.mem_dedicated_used;
        else if (p.mem_dedicated_used && p.mem_shared_used)
            out.vram_used = *p.mem_dedicated_used > UINT64_MAX - *p.mem_shared_used
                                ? UINT64_MAX
                                : *p.mem_dedicated_used + *p.mem_shared_used;
    }

    // Names of processes that have ended are forgotten once they outnumber
    // the names still in use.
    if (names_.size() > 2 * met_ + 64) {
        // E.g. with met_ at 100, cached names are pruned once there are more than 264; only names
        // not met in this read are erased.
        std::erase_if(names_, [&](const auto& entry) { return entry.second.read != reads_; });
        // Slots may point at erased names, so all are dropped; the next read fills them again.
        places_.clear();
    }
    return out;
}

GpuFigures GpuFigureReader::figures(std::span<const GpuAdapter> adapters, std::optional<std::size_t> primary,
                                    const std::optional<std::vector<pdh::InstanceValue>>& engine,
                                    const GpuMemoryMap& dedicated, const GpuMemoryMap& shared) {
    // This overload always builds per-process figures.
    return sum_up(adapters, primary, engine ? &*engine : nullptr, dedicated, shared, true);
}

GpuFigures GpuFigureReader::figures(std::span<const GpuAdapter> adapters, std::optional<std::size_t> primary,
                                    CounterQuery& query, std::optional<CounterHandle> engine,
                                    const GpuMemoryMap& dedicated, const GpuMemoryMap& shared, bool with_processes) {
    // With no engine counter the figures come without engine utilisation or per-process use.
    return sum_up(adapters, primary, engine ? &engine_.read(query, *engine) : nullptr, dedicated, shared,
                  with_processes);
}

GpuFigures gpu_figures(std::span<const GpuAdapter> adapters, std::optional<std::size_t> primary,
                       const std::optional<std::vector<pdh::InstanceValue>>& engine,
                       const GpuMemoryMap& dedicated, const GpuMemoryMap& shared) {
    // A fresh reader parses every instance name anew.
    return GpuFigureReader().figures(adapters, primary, engine, dedicated, shared);
}

GpuFigures gpu_figures(std::span<const GpuAdapter> adapters, std::optional<std::size_t> primary,
                       CounterQuery& query, std::optional<CounterHandle> engine,
                       const GpuMemoryMap& dedicated, const GpuMemoryMap& shared) {
    return GpuFigureReader().figures(adapters, primary, query, engine, dedicated, shared);
}

}  // namespace aw::win
