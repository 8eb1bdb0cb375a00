#pragma once
// The simulated machine's graphics adapters (`gpu.json`) and their live
// figures: per-process engine use and per-adapter memory use that drift over
// time, as the GPU Engine and GPU Adapter Memory counters and DXGI report them.
//
// Document: {"adapters": [{"description", "vendor_id", "device_id",
//   "subsys_id", "revision", "dedicated_video_memory",
//   "dedicated_system_memory", "shared_system_memory", "luid": {"high",
//   "low"}, "flags", "engines": [{"eng", "type"}], "dedicated_usage" and
//   "shared_usage": {"base", "swing", "period_s"} (bytes)}],
//  "usage": [{"pid" or "exe" (every process started from that Windows path,
//   as a game is), "adapter" (index), "eng", "base", "swing", "period_s"}
//   (percent)]}

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "aw/win/gpu.hpp"
#include "process_model.hpp"

namespace aw::win::sim {

class Machine;

struct Drift {
    double base = 0;
    double swing = 0;
    double period_s = 60;
};

struct SimAdapter {
    AdapterDesc desc;
    std::vector<std::pair<std::uint32_t, std::string>> engines;  // (eng, type)
    // What follows "pid_<pid>" in each engine's instance name, in engine order.
    std::vector<std::string> engine_suffixes;
    std::string memory_instance;  // the adapter-memory counters' instance name
    Drift dedicated_usage;
    Drift shared_usage;
};

struct EngineUse {
    std::uint32_t pid = 0;
    std::string exe;  // lower case; empty: the use of `pid`
    std::size_t adapter = 0;
    std::uint32_t eng = 0;
    Drift percent;
};

struct NamedValue {
    std::string name;
    double value = 0;
    // Which process, adapter and engine an engine instance is: a name is
    // built only when the instance at its place is another one.
    struct EngineId {
        std::uint32_t pid = 0;
        std::size_t adapter = 0;
        std::size_t engine = 0;
        friend bool operator==(const EngineId&, const EngineId&) = default;
    } id;
};

// The processes of one process table that use a GPU, with their uses, found
// once per table rather than once per collect.
struct GpuUsers {
    std::shared_ptr<const std::vector<SimProcess>> table;
    std::vector<std::pair<const SimProcess*, const std::vector<std::size_t>*>> users;  // into `table`, usage_
};

class GpuModel {
public:
    explicit GpuModel(const std::shared_ptr<Machine>& machine);

    const std::vector<SimAdapter>& adapters() const { return adapters_; }

    // "\GPU Engine(*)\Utilization Percentage": every engine of the adapter of
    // each process of `table` running at `now` that uses one. `users` keeps
    // what was found in the table for the next call; `out` is overwritten,
    // and the names it holds are kept where the same instance comes again.
    void engine_instances(std::int64_t now, const std::shared_ptr<const std::vector<SimProcess>>& table,
                          GpuUsers& users, std::vector<NamedValue>& out) const;
    // "\GPU Adapter Memory(*)\Dedicated Usage" / "Shared Usage".
    std::vector<NamedValue> memory_instances(std::int64_t now, bool dedicated) const;
    // The adapter's memory in use now, bytes.
    std::uint64_t usage(const SimAdapter& a, std::int64_t now, bool dedicated) const;

private:
    std::vector<SimAdapter> adapters_;
    std::vector<EngineUse> usage_;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> usage_by_pid_;  // into usage_
    std::unordered_map<std::string, std::vector<std::size_t>> usage_by_exe_;    // lower-case path, into usage_
};

// A value that swings around its base over its period, with a little
// per-second jitter; never negative.
double drift_at(const Drift& d, std::int64_t now_ms, std::uint64_t seed);

}  // namespace aw::win::sim
