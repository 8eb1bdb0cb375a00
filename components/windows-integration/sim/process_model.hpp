#pragma once
// The simulated machine's processes (`processes.json`): who runs, since when,
// with which windows, and how each answers WM_CLOSE and TerminateProcess.
// Changes (a close or termination under way, a priority) are written back to
// the document, so they outlast the program until the host boots again.
//
// Document: {"boot_ms": <the boot the start times belong to>, "processes": [
//   {"pid", "parent", "name", "exe" (null: unreadable), "start_offset_s"
//    (seconds after boot) or "start_ms", "threads", "cpu" (percent of the
//    whole machine), "working_set", "private" (bytes), "io_read", "io_write"
//    (bytes per second), "session", "critical", "access" ("full", "query":
//    query and wait only, "none"), "priority", "windows": [{"title",
//    "visible", "owned", "cloaked"}], "on_close": {"action": "exit" | "hide" |
//    "prompt" | "ignore", "delay_ms", "prompt_title"}, "terminate_delay_ms",
//    "exits_with_parent"}, ...]}
// Run-time state kept in each entry: "exit_at_ms", "exit_code", "prompting",
// "hidden", "priority", "power_throttling".

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/win/processes.hpp"
#include "aw/win/sim/live_clock.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::win::sim {


enum class CloseAction : std::uint8_t { Exit, Hide, Prompt, Ignore };

struct SimWindow {
    std::uint64_t id = 0;
    std::string title;
    bool visible = true;
    bool owned = false;
    bool cloaked = false;
};

struct SimProcess {
    std::uint32_t pid = 0;
    std::uint32_t parent = 0;
    std::string name;
    std::optional<std::string> exe;
    std::int64_t start_ms = 0;
    std::uint32_t threads = 1;
    double cpu = 0;  // percent of the whole machine
    std::uint64_t working_set = 0;
    std::uint64_t private_bytes = 0;
    double io_read = 0;   // bytes per second
    double io_write = 0;
    std::uint32_t session = 1;
    bool critical = false;
    std::string access = "full";
    std::uint32_t priority = priority_class::normal;
    std::optional<PowerThrottlingState> throttling;
    std::vector<SimWindow> windows;  // as the desktop shows them now
    CloseAction on_close = CloseAction::Exit;
    std::int64_t close_delay_ms = 0;
    std::string prompt_title;
    std::int64_t terminate_delay_ms = 0;
    bool exits_with_parent = false;
    std::optional<std::int64_t> exit_at_ms;
    std::uint32_t exit_code = 0;

    bool alive_at(std::int64_t now) const { return !exit_at_ms || *exit_at_ms > now; }
};

// First window handle value of a process; its windows follow one by one.
constexpr std::uint64_t window_base(std::uint32_t pid) { return 0x10000ULL + static_cast<std::uint64_t>(pid) * 16; }

class ProcessModel {
public:
    ProcessModel(std::shared_ptr<Machine> machine, SimClock clock);

    const SimClock& clock() const { return clock_; }

    // Every process of the document with its start time for this boot, ended
    // ones included (`alive_at` tells them apart). A child that ends with its
    // parent carries the parent's end. Shared, not copied: read once per
    // change of the document, so a tick costs no copy of the table.
    using Table = std::shared_ptr<const std::vector<SimProcess>>;
    Table table();
    // One instance, found through an index.
    std::optional<SimProcess> find(std::uint32_t pid, std::int64_t start_ms);
    // Copies of the table, and of its running part.
    std::vector<SimProcess> processes();
    // Only those running at `now`.
    std::vector<SimProcess> running(std::int64_t now);

    // Changes the entry of one instance; false when it is no longer there.
    bool change(std::uint32_t pid, std::int64_t start_ms, const std::function<void(json&)>& fn);

    std::int64_t boot_ms() const;

private:
    Table load_locked();

    std::shared_ptr<Machine> machine_;
    SimClock clock_;
    std::mutex mutex_;
    // Identity of the document file the cache was read from.
    std::optional<FileStamp> stamp() const;

    std::optional<FileStamp> cached_stamp_;
    Table cache_;
    std::unordered_multimap<std::uint32_t, std::size_t> by_pid_;  // into cache_
};

}  // namespace aw::win::sim
