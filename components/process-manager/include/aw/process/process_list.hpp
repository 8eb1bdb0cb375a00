#pragma once
// The monitor's process list: a reader that keeps the last reading of every
// process instance so that CPU use and disk rates come from differences, and
// the builder that turns a reading into `ProcessEntry` rows.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "aw/common/clock.hpp"
#include "aw/process/classify.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/win/gpu_adapters.hpp"

namespace aw::win {
class ProcessApi;
}

namespace aw::process {

// One process as the last refresh read it.
struct ProcessSample {
    std::uint32_t pid = 0;
    std::optional<std::uint32_t> parent;  // none when the table names no parent (pid 0)
    std::string name;
    // The instance's path as the reader keeps it from one refresh to the next
    // (never null; valid until the next refresh): not copied for every sample.
    const std::optional<std::string>* exe = nullptr;
    std::uint64_t start_time = 0;  // whole Unix seconds; 0 when the process cannot be opened
    double cpu_usage = 0.0;        // percent, 100 for each fully used logical processor
    std::uint64_t working_set = 0;
    std::uint64_t read_bytes = 0;   // since the previous refresh that saw the instance
    std::uint64_t write_bytes = 0;
    double elapsed_s = 0.0;         // since that refresh; 0 for an instance seen for the first time
};

// The process side of the system-information reader. An instance seen for
// the first time reports its CPU use averaged over its life so far and no
// I/O. Executable paths are read once per instance: by the first snapshot,
// later only for new instances.
class ProcessReader {
public:
    ProcessReader(win::ProcessApi& api, std::shared_ptr<Clock> clock);

    // Reads the whole process table; ended processes are forgotten.
    void refresh();
    const std::vector<ProcessSample>& processes() const noexcept { return samples_; }
    Clock& clock() const noexcept { return *clock_; }

private:
    struct Known {
        std::uint64_t cpu_total = 0;  // 100-ns units
        std::uint64_t read = 0;
        std::uint64_t write = 0;
        bool has_cpu = false;
        bool has_io = false;
        std::int64_t mono_us = 0;
        std::optional<std::string> exe;
        std::uint64_t generation = 0;
    };

    win::ProcessApi& api_;
    std::shared_ptr<Clock> clock_;
    std::unordered_map<InstanceKey, Known, InstanceKeyHash> known_;
    std::vector<ProcessSample> samples_;
    std::uint64_t generation_ = 0;
};

// The builder's memory of one instance between builds.
struct InstanceStats {
    double cpu_avg = 0.0;
    std::int64_t first_seen_ms = 0;
    bool had_window = false;
};
using InstanceStatsMap = std::unordered_map<InstanceKey, InstanceStats, InstanceKeyHash>;

// Weight of the newest value in `cpu_avg`: an average over about 30 builds.
inline constexpr double kCpuAvgAlpha = 2.0 / 31.0;

// Refreshes the reader and builds one row per process, in the reader's
// order. Disk rates are the bytes since the previous build divided by the
// time actually elapsed since it (0 for an instance seen for the first time),
// so a build after a long pause reports the average over the pause rather
// than the whole pause's I/O as if it happened in two seconds. Never fails.
std::vector<ProcessEntry> build_process_list(const ProcessEnv& env, ProcessReader& reader, InstanceStatsMap& stats,
                                             ClassificationCache& cache, const win::ProcessGpuMap& gpu,
                                             double logical_processors, std::uint32_t own_pid);

}  // namespace aw::process
