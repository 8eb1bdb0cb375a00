/*
 * Samples every process on each refresh and turns the samples into ProcessEntry rows with CPU,
 * disk, GPU, window and class data. ProcessReader keeps per-instance state, keyed by pid and start
 * time, across refreshes. CPU and I/O rates come from differences between consecutive snapshots,
 * and state for instances missing from the latest snapshot is dropped. build_process_list calls
 * refresh itself and adds window owners and the program's own process tree. It also applies a
 * smoothed CPU average kept in the caller's stats map and cached classifications, and prunes stats
 * for instances no longer listed.
 */
#include "aw/process/process_list.hpp"

#include <algorithm>

#include "aw/win/processes.hpp"

namespace aw::process {

ProcessReader::ProcessReader(win::ProcessApi& api, std::shared_ptr<Clock> clock)
    : api_(api), clock_(std::move(clock)) {}

// The first refresh takes image paths from the snapshot; later refreshes open a handle only for
// instances not seen before, so each path is read once per instance.
void ProcessReader::refresh() {
    const bool first = generation_ == 0;
    ++generation_;
    win::SnapshotOptions options;
    options.exe = first;
    options.details = true;
    std::vector<win::ProcessRecord> table = api_.snapshot(options);
    const std::int64_t now = clock_->mono_us();
    const std::uint64_t wall_ft = win::unix_ms_to_filetime(clock_->wall_ms());

    samples_.clear();
    samples_.reserve(table.size());
    for (win::ProcessRecord& r : table) {
        ProcessSample s;
        s.pid = r.pid;
        if (r.parent_pid != 0) s.parent = r.parent_pid;  // 0: the idle process and System have none
        s.name = std::move(r.name);
        // An unknown creation time gives 0, so instances of one pid with unknown times share a
        // key.
        s.start_time = r.creation_time ? win::filetime_to_unix_seconds(*r.creation_time) : 0;
        s.working_set = r.memory ? r.memory->working_set : 0;

        const InstanceKey key{s.pid, s.start_time};
        auto [it, inserted] = known_.try_emplace(key);
        Known& k = it->second;
        if (inserted) {
            if (first) {
                k.exe = std::move(r.exe);
            } else if (r.pid != 0) {
                // A new instance: read its path through a handle, and only if
                // the handle still names the instance the table listed.
                if (auto h = api_.open(r.pid, win::access::query_limited_information)) {
                    auto created = (*h)->creation_time();
                    // Matching creation times show the pid was not reused between the snapshot and
                    // the open; on a mismatch the path stays empty.
                    if (created && r.creation_time && *created == *r.creation_time)
                        if (auto path = (*h)->image_path()) k.exe = std::move(*path);
                }
            }
        }
        // Points into known_, so it is valid only until the next refresh, which may erase that
        // entry.
        s.exe = &k.exe;

        const double elapsed_us = static_cast<double>(now - k.mono_us);
        // A first sighting, or a clock that has not advanced, yields no rate.
        const bool seen_before = !inserted && elapsed_us > 0;
        if (r.cpu) {
            const std::uint64_t total = r.cpu->kernel + r.cpu->user;
            // A total lower than the last one is not comparable and yields no rate this round.
            // E.g. 5,000,000 units over 1,000,000 µs gives 5e6 / 1e7 × 100 = 50%, measured against
            // one processor.
            if (seen_before && k.has_cpu && total >= k.cpu_total) {
                // 100-ns units over microseconds: ×10 for the same unit, ×100 for percent.
                s.cpu_usage = static_cast<double>(total - k.cpu_total) / (elapsed_us * 10.0) * 100.0;
            } else if (inserted && r.creation_time && wall_ft > *r.creation_time) {
                // First sight: the average over the process's life so far.
                s.cpu_usage = static_cast<double>(total) / static_cast<double>(wall_ft - *r.creation_time) * 100.0;
            }
            k.cpu_total = total;
            k.has_cpu = true;
        }
        if (r.io) {
            if (seen_before && k.has_io) {
                // A counter that went down gives 0 rather than a wrapped unsigned difference.
                s.read_bytes = r.io->read_bytes >= k.read ? r.io->read_bytes - k.read : 0;
                s.write_bytes = r.io->write_bytes >= k.write ? r.io->write_bytes - k.write : 0;
            }
            k.read = r.io->read_bytes;
            k.write = r.io->write_bytes;
            k.has_io = true;
        }
        s.elapsed_s = seen_before ? elapsed_us / 1e6 : 0.0;
        k.mono_us = now;
        k.generation = generation_;
        samples_.push_back(std::move(s));
    }
    // Instances whose generation was not stamped in this refresh are gone from the snapshot, so
    // their state is dropped.
    std::erase_if(known_, [&](const auto& kv) { return kv.second.generation != generation_; });
}

std::vector<ProcessEntry> build_process_list(const ProcessEnv& env, ProcessReader& reader, InstanceStatsMap& stats,
                                             ClassificationCache& cache, const win::ProcessGpuMap& gpu,
                                             double logical_processors, std::uint32_t own_pid) {
    // 1. Every process, read afresh.
    reader.refresh();
    const std::vector<ProcessSample>& procs = reader.processes();

    // 2. Owners of real windows; a failed enumeration keeps what it saw.
    // Sorted lists rather than hash sets: a build runs every other second,
    // and a set's nodes would be allocated afresh each time.
    std::vector<std::uint32_t> window_owners;
    for (const win::WindowInfo& w : env.processes.top_level_windows().windows)
        if (win::is_real_window(w)) window_owners.push_back(w.pid);
    std::sort(window_owners.begin(), window_owners.end());

    // 3.
    const std::int64_t now = reader.clock().wall_ms();

    // 4. The program and its descendants, by whole passes until one adds nothing.
    std::vector<std::uint32_t> tree{own_pid};  // sorted
    auto in_tree = [&](std::uint32_t pid) { return std::binary_search(tree.begin(), tree.end(), pid); };
    // Whole passes repeat because a child may come before its parent in the list. E.g. with own
    // pid 10, grandchild 30 listed before child 20, the first pass adds only 20 and the second
    // adds 30.
    for (bool added = true; added;) {
        added = false;
        for (const ProcessSample& p : procs) {
            if (!p.parent || !in_tree(*p.parent)) continue;
            const auto at = std::lower_bound(tree.begin(), tree.end(), p.pid);
            if (at != tree.end() && *at == p.pid) continue;
            tree.insert(at, p.pid);
            added = true;
        }
    }

    // The count is clamped to at least 1, so a zero or negative value cannot cause a division by
    // zero or flip the sign.
    const double logical = std::max(logical_processors, 1.0);
    std::vector<ProcessEntry> out;
    out.reserve(procs.size());
    std::vector<InstanceKey> seen;
    seen.reserve(procs.size());

    for (const ProcessSample& p : procs) {
        const InstanceKey key{p.pid, p.start_time};
        seen.push_back(key);
        const std::optional<std::string>& exe = *p.exe;

        ProcessEntry e;
        e.pid = p.pid;
        e.parent = p.parent;
        e.name = p.name;
        e.exe = exe;
        e.start_time = p.start_time;
        e.mem = p.working_set;
        e.has_window = std::binary_search(window_owners.begin(), window_owners.end(), p.pid);
        // The reader's usage is measured against one processor; dividing by the processor count
        // and capping at 100 gives the share of the whole machine.
        e.cpu = std::min(p.cpu_usage / logical, 100.0);

        // A new instance seeds its average with its current CPU, so the first smoothing step
        // returns exactly that value.
        auto [it, inserted] = stats.try_emplace(key, InstanceStats{e.cpu, now, false});
        InstanceStats& st = it->second;
        st.cpu_avg = kCpuAvgAlpha * e.cpu + (1.0 - kCpuAvgAlpha) * st.cpu_avg;
        st.had_window = st.had_window || e.has_window;
        e.cpu_avg = st.cpu_avg;
        // Set when the process had a window at some earlier build and has none now.
        e.window_closed = !e.has_window && st.had_window;

        // Membership in the program's tree is passed as own, so the program and its descendants
        // classify as Own.
        Classification c = cache.get_or_classify(
            key, [&] { return classify_process(env, p.pid, p.name, exe, in_tree(p.pid)); });
        e.category = c.cls;
        e.protected_reason = std::move(c.reason);

        // Disk rates stay at their defaults on an instance's first sighting, when no interval
        // exists yet.
        if (p.elapsed_s > 0) {
            e.disk_read = static_cast<double>(p.read_bytes) / p.elapsed_s;
            e.disk_write = static_cast<double>(p.write_bytes) / p.elapsed_s;
        }

        if (auto g = gpu.find(p.pid); g != gpu.end()) {
            e.gpu = g->second.util;
            // The adapter is recorded only when utilisation is above zero.
            if (g->second.util > 0) e.gpu_luid = g->second.adapter;
        }
        // first_seen_ms is set at the instance's first build, so this is the time it has been
        // observed so far.
        e.observed_ms = now - st.first_seen_ms;
        out.push_back(std::move(e));
    }

    auto by_key = [](const InstanceKey& a, const InstanceKey& b) {
        return a.pid != b.pid ? a.pid < b.pid : a.start_time < b.start_time;
    };
    std::sort(seen.begin(), seen.end(), by_key);
    // Stats are kept only for instances present in this build; seen is sorted by the same ordering
    // the binary search uses.
    std::erase_if(stats, [&](const auto& kv) { return !std::binary_search(seen.begin(), seen.end(), kv.first, by_key); });
    return out;
}

}  // namespace aw::process
