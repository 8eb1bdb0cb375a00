/*
 * Builds the machine's graphics adapters and per-process engine uses once, from the "gpu"
 * document, in the constructor. The query methods then turn them into counter instances for a
 * given millisecond time. Every live figure comes from drift_at, which is deterministic for its
 * time and seed, so repeated queries at one time agree. Two index maps let engine_instances find a
 * process's uses by pid or by lower-case exe path. A GpuUsers, which the caller keeps, stores what
 * was found for one process table so a later call on that table skips the search.
 */
#include "gpu_model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "../src/utf16.hpp"
#include "aw/common/text.hpp"
#include "aw/win/gpu_adapters.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::win::sim {

namespace {

// Reads `key` as T, and returns `fallback` when the key is absent, null or of a type the library's
// conversion rejects (its exception is caught here), so a malformed entry yields a default rather
// than an exception.
template <class T>
T get(const json& j, const char* key, T fallback) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return fallback;
    try {
        return it->get<T>();
    } catch (const json::exception&) {
        return fallback;
    }
}

// A non-object gives the default Drift; the period is held at 1 s or more, which keeps drift_at's
// division by it away from zero.
Drift drift_of(const json& j) {
    if (!j.is_object()) return {};
    return Drift{get<double>(j, "base", 0.0), get<double>(j, "swing", 0.0),
                 std::max(1.0, get<double>(j, "period_s", 60.0))};
}

// Scrambles the bits with xor-shifts and multiplies so that nearby seeds give unrelated results;
// drift_at draws both its phase and its per-second noise from it.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

}  // namespace

double drift_at(const Drift& d, std::int64_t now_ms, std::uint64_t seed) {
    // A phase from 0 to 6.282 radians, just under one full turn, fixed per seed, so values sharing
    // a Drift but not a seed do not swing in step.
    const double phase = static_cast<double>(mix(seed) % 6283) / 1000.0;
    // Time of day in seconds; taking it modulo one day keeps t bounded before it reaches sin.
    const double t = static_cast<double>(now_ms % (86400LL * 1000)) / 1000.0;
    const double wave = std::sin(2.0 * std::numbers::pi * t / d.period_s + phase);
    // Noise from -1 to 1 in steps of 0.001; it is the same for every millisecond within one second
    // because only now_ms / 1000 enters the seed.
    const double noise =
        static_cast<double>(mix(seed ^ static_cast<std::uint64_t>(now_ms / 1000)) % 2001) / 1000.0 - 1.0;
    // Example: base 40, swing 10, wave 0.5 and noise -0.2 give 40 + 5 - 0.3 = 44.7; noise moves
    // the value by at most 15% of the swing, and anything below 0 is clamped to 0.
    return std::max(0.0, d.base + d.swing * wave + 0.15 * d.swing * noise);
}

GpuModel::GpuModel(const std::shared_ptr<Machine>& machine) {
    const json doc = machine->load("gpu");
    if (auto it = doc.find("adapters"); it != doc.end() && it->is_array()) {
        for (const auto& a : *it) {
            SimAdapter s;
            // DXGI_ADAPTER_DESC1::Description is 128 wide characters.
            s.desc.description = utf8_to_utf16(get<std::string>(a, "description", ""));
            // Pads a shorter name with zeros and cuts a longer one at 128 UTF-16 units.
            s.desc.description.resize(128, u'\0');
            s.desc.vendor_id = get<std::uint32_t>(a, "vendor_id", 0);
            s.desc.device_id = get<std::uint32_t>(a, "device_id", 0);
            s.desc.subsys_id = get<std::uint32_t>(a, "subsys_id", 0);
            s.desc.revision = get<std::uint32_t>(a, "revision", 0);
            s.desc.dedicated_video_memory = get<std::uint64_t>(a, "dedicated_video_memory", 0);
            s.desc.dedicated_system_memory = get<std::uint64_t>(a, "dedicated_system_memory", 0);
            s.desc.shared_system_memory = get<std::uint64_t>(a, "shared_system_memory", 0);
            if (auto l = a.find("luid"); l != a.end() && l->is_object())
                s.desc.luid = Luid{get<std::uint32_t>(*l, "low", 0), get<std::int32_t>(*l, "high", 0)};
            s.desc.flags = get<std::uint32_t>(a, "flags", 0);
            if (auto e = a.find("engines"); e != a.end() && e->is_array())
                for (const auto& eng : *e)
                    s.engines.emplace_back(get<std::uint32_t>(eng, "eng", 0), get<std::string>(eng, "type", "3D"));
            const std::string key = adapter_key(s.desc.luid);
            for (const auto& [eng, type] : s.engines)
                s.engine_suffixes.push_back(fmt::format("_{}_phys_0_eng_{}_engtype_{}", key, eng, type));
            s.memory_instance = key + "_phys_0";
            s.dedicated_usage = drift_of(a.value("dedicated_usage", json::object()));
            s.shared_usage = drift_of(a.value("shared_usage", json::object()));
            adapters_.push_back(std::move(s));
        }
    }
    if (auto it = doc.find("usage"); it != doc.end() && it->is_array())
        for (const auto& u : *it) {
            EngineUse e;
            e.pid = get<std::uint32_t>(u, "pid", 0);
            e.exe = ascii_lower(get<std::string>(u, "exe", ""));
            e.adapter = get<std::size_t>(u, "adapter", 0);
            e.eng = get<std::uint32_t>(u, "eng", 0);
            e.percent = drift_of(u);
            // Uses naming an adapter index past the list are dropped, so every kept use can index
            // adapters_ directly.
            if (e.adapter < adapters_.size()) usage_.push_back(e);
        }
    // A use with a non-empty exe is indexed by exe only and its pid is ignored; one without exe is
    // indexed by pid. Indices stay in document order.
    for (std::size_t i = 0; i < usage_.size(); ++i) {
        if (usage_[i].exe.empty())
            usage_by_pid_[usage_[i].pid].push_back(i);
        else
            usage_by_exe_[usage_[i].exe].push_back(i);
    }
}

void GpuModel::engine_instances(std::int64_t now, const std::shared_ptr<const std::vector<SimProcess>>& table,
                                GpuUsers& users, std::vector<NamedValue>& out) const {
    // The cache is rebuilt only when a different table object arrives (pointer identity, not
    // contents). The stored process pointers stay valid because users.table holds the table's
    // shared_ptr.
    if (users.table != table) {
        // Only the few processes the machine gives GPU use cost anything per collect.
        users.table = table;
        users.users.clear();
        for (const SimProcess& p : *table) {
            const std::vector<std::size_t>* uses = nullptr;
            if (const auto by_pid = usage_by_pid_.find(p.pid); by_pid != usage_by_pid_.end()) uses = &by_pid->second;
            // Exe uses are looked up only when the pid has none, so a process never mixes the two.
            if (uses == nullptr && p.exe && !usage_by_exe_.empty())
                if (const auto by_exe = usage_by_exe_.find(ascii_lower(*p.exe)); by_exe != usage_by_exe_.end())
                    uses = &by_exe->second;
            if (uses != nullptr) users.users.emplace_back(&p, uses);
        }
    }
    std::size_t n = 0;
    for (const auto& [p, uses] : users.users) {
        // Liveness depends on `now`, so dead processes stay in the cache and are skipped on each
        // call.
        if (!p->alive_at(now)) continue;
        // Each adapter this process uses shows all its engines, idle ones at 0,
        // adapters in the order the uses first name them.
        for (auto first = uses->begin(); first != uses->end(); ++first) {
            const std::size_t ai = usage_[*first].adapter;
            // An adapter already named by an earlier use is skipped: uses naming adapters 1, 0, 1
            // give adapter 1, then adapter 0.
            if (std::any_of(uses->begin(), first, [&](std::size_t i) { return usage_[i].adapter == ai; })) continue;
            const SimAdapter& a = adapters_[ai];
            for (std::size_t e = 0; e < a.engines.size(); ++e) {
                const std::uint32_t eng = a.engines[e].first;
                double v = 0;
                for (std::size_t i : *uses)
                    if (const EngineUse& u = usage_[i]; u.adapter == ai && u.eng == eng)
                        v += std::min(100.0, drift_at(u.percent, now, (std::uint64_t{p->pid} << 8) ^ eng ^ (ai << 4)));
                // Slots from earlier calls are reused; the vector grows only when this call needs
                // more.
                if (n == out.size()) out.emplace_back();
                NamedValue& slot = out[n++];
                const NamedValue::EngineId id{p->pid, ai, e};
                // The name is rebuilt only when this slot last held a different process, adapter
                // or engine.
                if (slot.name.empty() || slot.id != id) {
                    slot.name = "pid_";
                    slot.name += std::to_string(p->pid);
                    slot.name += a.engine_suffixes[e];
                    slot.id = id;
                }
                slot.value = v;
            }
        }
    }
    // Drops slots left over from an earlier, longer result.
    out.resize(n);
}

std::uint64_t GpuModel::usage(const SimAdapter& a, std::int64_t now, bool dedicated) const {
    const Drift& d = dedicated ? a.dedicated_usage : a.shared_usage;
    const std::uint64_t cap = dedicated ? a.desc.dedicated_video_memory : a.desc.shared_system_memory;
    // The seed is the LUID's low part doubled, plus 1 for shared, so an adapter's dedicated and
    // shared figures drift apart.
    const double v = drift_at(d, now, a.desc.luid.low * 2 + (dedicated ? 0 : 1));
    // The drift is in bytes and capped at the segment's size: a drift of 9e9 on an adapter with
    // 8589934592 dedicated bytes reports 8589934592.
    return std::min<std::uint64_t>(cap, static_cast<std::uint64_t>(v));
}

std::vector<NamedValue> GpuModel::memory_instances(std::int64_t now, bool dedicated) const {
    std::vector<NamedValue> out;
    for (const SimAdapter& a : adapters_) {
        // Software adapters get no memory instance.
        if ((a.desc.flags & kDxgiAdapterFlagSoftware) != 0) continue;
        out.push_back({a.memory_instance, static_cast<double>(usage(a, now, dedicated)), {}});
    }
    return out;
}

}  // namespace aw::win::sim
