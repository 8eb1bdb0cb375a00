#pragma once
// The monitor's view of the graphics adapters: the fixed list found at start
// through DXGI, and per tick the live figures of each adapter, the GPU use of
// each process and the primary adapter's two sample fields, all from the GPU
// engine and adapter-memory performance counters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "aw/win/counters.hpp"
#include "aw/win/gpu.hpp"
#include "aw/win/pdh.hpp"

namespace aw::win {

// Below this much dedicated video memory an adapter counts as integrated.
inline constexpr std::uint64_t kIntegratedVramLimit = 536870912;  // 512 MiB

inline constexpr std::string_view kGpuEnginePath = "\\GPU Engine(*)\\Utilization Percentage";
inline constexpr std::string_view kGpuDedicatedUsagePath = "\\GPU Adapter Memory(*)\\Dedicated Usage";
inline constexpr std::string_view kGpuSharedUsagePath = "\\GPU Adapter Memory(*)\\Shared Usage";

struct GpuAdapter {
    std::string name;
    std::string key;  // "luid_0x%08X_0x%08X" of the LUID's high and low parts
    std::uint64_t dedicated_vram = 0;
    std::uint64_t shared_mem = 0;
    std::uint32_t vendor_id = 0;
    friend bool operator==(const GpuAdapter&, const GpuAdapter&) = default;
};

struct AdapterStats {
    std::optional<double> util;  // percent, 0 to 100
    std::optional<std::uint64_t> mem_dedicated_used;
    std::optional<std::uint64_t> mem_shared_used;
    friend bool operator==(const AdapterStats&, const AdapterStats&) = default;
};

// One process's GPU use: percent (0 to 100) and the lower-cased adapter text
// of the PDH instance it came from.
struct ProcessGpuUse {
    double util = 0.0;
    std::string adapter;
    friend bool operator==(const ProcessGpuUse&, const ProcessGpuUse&) = default;
};
using ProcessGpuMap = std::unordered_map<std::uint32_t, ProcessGpuUse>;

// Lower-cased instance name -> bytes.
using GpuMemoryMap = std::unordered_map<std::string, std::uint64_t>;

struct GpuFigures {
    std::vector<AdapterStats> stats;  // one per adapter, in list order
    ProcessGpuMap per_process;
    std::optional<double> gpu;                 // the primary adapter's utilisation
    std::optional<std::uint64_t> vram_used;    // the primary adapter's video memory in use
};

constexpr bool is_integrated(const GpuAdapter& a) noexcept { return a.dedicated_vram < kIntegratedVramLimit; }

// "luid_0x0000ABCD_0x00001234": high part first, both as unsigned 32-bit.
std::string adapter_key(const Luid& luid);

// The adapters of the machine in DXGI order, without software adapters and
// without a second adapter of the same LUID. Never fails.
std::vector<GpuAdapter> enumerate_gpu_adapters(GpuApi& api);

// The first adapter with at least 512 MiB of dedicated memory, else the first.
std::optional<std::size_t> primary_adapter(std::span<const GpuAdapter> adapters);

// The instances of an adapter-memory counter by lower-cased name; empty when
// the counter is absent.
GpuMemoryMap gpu_memory_by_instance(CounterQuery& query, std::optional<CounterHandle> counter);
GpuMemoryMap gpu_memory_by_instance(std::span<const pdh::InstanceValue> instances);

// This tick's figures from the engine counter (absent when it was not added).
GpuFigures gpu_figures(std::span<const GpuAdapter> adapters, std::optional<std::size_t> primary,
                       CounterQuery& query, std::optional<CounterHandle> engine,
                       const GpuMemoryMap& dedicated, const GpuMemoryMap& shared);
// The same from the engine instances already read (none: counter absent).
GpuFigures gpu_figures(std::span<const GpuAdapter> adapters, std::optional<std::size_t> primary,
                       const std::optional<std::vector<pdh::InstanceValue>>& engine,
                       const GpuMemoryMap& dedicated, const GpuMemoryMap& shared);

// The same figures tick after tick, with the engine instance names of earlier
// ticks remembered: the same names come back every tick (one per engine of
// each process that uses a GPU, hundreds on a busy machine), so a name seen
// before costs a lookup rather than a parse. One reader per thread.
class GpuFigureReader {
public:
    // `with_processes` false leaves `per_process` empty: a reader that lists
    // no processes this time skips their sums.
    GpuFigures figures(std::span<const GpuAdapter> adapters, std::optional<std::size_t> primary,
                       CounterQuery& query, std::optional<CounterHandle> engine,
                       const GpuMemoryMap& dedicated, const GpuMemoryMap& shared, bool with_processes = true);
    GpuFigures figures(std::span<const GpuAdapter> adapters, std::optional<std::size_t> primary,
                       const std::optional<std::vector<pdh::InstanceValue>>& engine,
                       const GpuMemoryMap& dedicated, const GpuMemoryMap& shared);

private:
    // A name's process, adapter and engine type; the last two as places in
    // the tables below. None: not an engine instance name.
    struct Parsed {
        std::uint32_t pid = 0;
        std::size_t adapter = 0;
        std::size_t engtype = 0;
    };
    struct Seen {
        std::optional<Parsed> parsed;
        std::uint64_t read = 0;  // the last read that met the name
    };
    struct EngineValue {
        std::uint32_t pid = 0;
        std::size_t adapter = 0;
        std::size_t engtype = 0;
        double value = 0.0;
    };

    GpuFigures sum_up(std::span<const GpuAdapter> adapters, std::optional<std::size_t> primary,
                      const std::vector<pdh::InstanceValue>* engine, const GpuMemoryMap& dedicated,
                      const GpuMemoryMap& shared, bool with_processes);
    const std::optional<Parsed>& parsed(std::size_t at, const std::string& name);
    std::size_t place(std::vector<std::string>& table, std::string_view text);

    pdh::ArrayReader engine_;
    std::unordered_map<std::string, Seen> names_;
    // The entry each place of the previous read met: a counter lists the same
    // names in the same order read after read.
    std::vector<std::unordered_map<std::string, Seen>::value_type*> places_;
    std::vector<std::string> adapter_texts_;  // lower-cased
    std::vector<std::string> engtypes_;
    std::uint64_t reads_ = 0;
    std::size_t met_ = 0;  // names met by the current read
    // Kept from one read to the next for their storage.
    std::vector<std::vector<double>> adapter_sums_;  // by adapter, then engine type
    std::vector<EngineValue> values_;                // this read's engines, then by process
    std::vector<EngineValue> process_sums_;         // one process's sums by (adapter, engine type)
};

}  // namespace aw::win
