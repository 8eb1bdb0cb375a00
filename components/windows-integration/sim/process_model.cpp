/*
 * Turns the simulated machine's process document into a shared, read-only table of `SimProcess`
 * entries and writes changes to single entries back. `load_locked` is the only reader. While the
 * file stamp is unchanged it returns the cached table. Otherwise it may first lay start times out
 * again for a new host boot through `Machine::update`, then parses every entry, rebuilds the
 * `by_pid_` index and copies each parent's end onto children that exit with it. `table` and `find`
 * call it under `mutex_`, so `cache_` and `by_pid_` are always replaced together. `change` edits
 * one entry through `Machine::update` and drops the cached stamp, so the next read parses the
 * document again.
 */
#include "process_model.hpp"

#include <algorithm>

#include "aw/win/sim/machine.hpp"
#include "host_proc.hpp"

namespace aw::win::sim {

namespace {

// Returns `fallback` when the key is missing, is null or holds the wrong type: for example "pid":
// "12" makes the conversion throw `json::exception`, so the pid becomes 0.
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

// Any string other than the three named ones maps to `Exit`, including "exit" itself and
// misspellings.
CloseAction close_action(std::string_view s) {
    if (s == "hide") return CloseAction::Hide;
    if (s == "prompt") return CloseAction::Prompt;
    if (s == "ignore") return CloseAction::Ignore;
    return CloseAction::Exit;
}

SimProcess parse(const json& e) {
    SimProcess p;
    p.pid = get<std::uint32_t>(e, "pid", 0);
    p.parent = get<std::uint32_t>(e, "parent", 0);
    p.name = get<std::string>(e, "name", "");
    // A null or non-string "exe" leaves `exe` empty, which `image_path` later reports as a
    // failure.
    if (auto it = e.find("exe"); it != e.end() && it->is_string()) p.exe = it->get<std::string>();
    p.start_ms = get<std::int64_t>(e, "start_ms", 0);
    p.threads = get<std::uint32_t>(e, "threads", 1);
    p.cpu = get<double>(e, "cpu", 0.0);
    p.working_set = get<std::uint64_t>(e, "working_set", 0);
    p.private_bytes = get<std::uint64_t>(e, "private", 0);
    p.io_read = get<double>(e, "io_read", 0.0);
    p.io_write = get<double>(e, "io_write", 0.0);
    p.session = get<std::uint32_t>(e, "session", 1);
    p.critical = get<bool>(e, "critical", false);
    p.access = get<std::string>(e, "access", "full");
    p.priority = get<std::uint32_t>(e, "priority", priority_class::normal);
    if (auto it = e.find("power_throttling"); it != e.end() && it->is_object())
        p.throttling = PowerThrottlingState{get<std::uint32_t>(*it, "version", kPowerThrottlingCurrentVersion),
                                            get<std::uint32_t>(*it, "control", 0),
                                            get<std::uint32_t>(*it, "state", 0)};
    // A hidden process keeps its windows in the list but shows none of them as visible.
    const bool hidden = get<bool>(e, "hidden", false);
    if (auto it = e.find("windows"); it != e.end() && it->is_array()) {
        std::uint64_t i = 0;
        for (const auto& w : *it) {
            SimWindow sw;
            // Ids run from `window_base(pid)` upward: with pid 100 the windows take base+0 to
            // base+14, and base+15 is left for the prompt dialog.
            sw.id = window_base(p.pid) + i++;
            sw.title = get<std::string>(w, "title", "");
            sw.visible = get<bool>(w, "visible", true) && !hidden;
            sw.owned = get<bool>(w, "owned", false);
            sw.cloaked = get<bool>(w, "cloaked", false);
            p.windows.push_back(std::move(sw));
            if (i >= 15) break;  // the 16th slot is the save dialog's
        }
    }
    if (auto it = e.find("on_close"); it != e.end() && it->is_object()) {
        p.on_close = close_action(get<std::string>(*it, "action", "exit"));
        p.close_delay_ms = get<std::int64_t>(*it, "delay_ms", 0);
        // The prompt title defaults to the process name. Without an "on_close" object it stays
        // empty, and so does the dialog title below.
        p.prompt_title = get<std::string>(*it, "prompt_title", p.name);
    }
    // The dialog is added only while "prompting" is set and the process has at least one window to
    // own it.
    if (get<bool>(e, "prompting", false) && !p.windows.empty())
        // The "save changes?" dialog: owned by the main window, so not a real window itself.
        p.windows.push_back(SimWindow{window_base(p.pid) + 15, p.prompt_title, true, true, false});
    p.terminate_delay_ms = get<std::int64_t>(e, "terminate_delay_ms", 0);
    p.exits_with_parent = get<bool>(e, "exits_with_parent", false);
    if (auto it = e.find("exit_at_ms"); it != e.end() && it->is_number_integer()) p.exit_at_ms = it->get<std::int64_t>();
    p.exit_code = get<std::uint32_t>(e, "exit_code", 0);
    return p;
}

// Run-time state that a new boot starts without.
constexpr const char* kRuntimeKeys[] = {"exit_at_ms", "exit_code", "prompting", "hidden", "power_throttling"};

}  // namespace

ProcessModel::ProcessModel(std::shared_ptr<Machine> machine, SimClock clock)
    : machine_(std::move(machine)), clock_(std::move(clock)) {}

std::int64_t ProcessModel::boot_ms() const {
    // The fallback is computed once per program run. A stable boot value matters because a boot
    // that changed on each call would lay the document out again on every load.
    if (auto btime = proc::host_boot_time_s()) return *btime * 1000;
    // Without /proc the machine booted an hour before the first look.
    static const std::int64_t fallback = aw::now_ms() - 3600000;
    return fallback;
}

std::optional<FileStamp> ProcessModel::stamp() const { return machine_->stamp("processes"); }

ProcessModel::Table ProcessModel::load_locked() {
    auto current = stamp();
    // The cache is reused only when both stamps exist and are equal. A missing stamp forces a
    // reread on every call.
    if (current && cached_stamp_ && *cached_stamp_ == *current && cache_) return cache_;

    const std::int64_t boot = boot_ms();
    json doc = machine_->load("processes");
    // A document that is missing or does not parse is left alone: writing
    // the layout back would replace it.
    const bool readable = doc.contains("processes") && doc["processes"].is_array();
    // A missing "boot_ms" reads as -1 and so always counts as another boot.
    if (readable && get<std::int64_t>(doc, "boot_ms", -1) != boot) {
        // Start times belong to one boot: lay them out again after this one,
        // squeezed into the time the host has been up.
        const std::int64_t now = clock_.now();
        (void)machine_->update("processes", [&](json& d) {
            if (!d.is_object()) d = json::object();
            // Inside `update` the document is checked again, because it may have changed since the
            // load above.
            if (!d.contains("processes") || !d["processes"].is_array()) return;
            // Another reader may have laid this boot out since the look above
            // (and a process may have ended since): lay it out only once.
            if (get<std::int64_t>(d, "boot_ms", -1) == boot) return;
            d["boot_ms"] = boot;
            auto& list = d["processes"];
            double max_offset = 0;
            for (const auto& e : list) max_offset = std::max(max_offset, get<double>(e, "start_offset_s", 0.0));
            const double up_s = std::max(0.0, static_cast<double>(now - boot) / 1000.0);
            // Offsets are scaled down so the latest start falls at 90% of uptime. Example: max
            // offset 1000 s with 500 s up gives k = 0.45, so an entry at offset 200 s starts at
            // boot + 90000 ms. With 2000 s up, k is capped at 1.
            const double k = max_offset > 0 ? std::min(1.0, 0.9 * up_s / max_offset) : 1.0;
            for (auto& e : list) {
                // A process started in this boot (a game launched before this
                // first look, say) is already laid out: its end stays.
                const bool of_this_boot = !e.contains("start_offset_s") && get<std::int64_t>(e, "start_ms", -1) >= boot;
                if (of_this_boot) continue;
                // Ended processes of the previous boot lose their end, close state and throttling,
                // so they run again in this boot.
                for (const char* key : kRuntimeKeys) e.erase(key);
                if (e.contains("start_offset_s"))
                    e["start_ms"] = boot + static_cast<std::int64_t>(get<double>(e, "start_offset_s", 0.0) * k * 1000.0);
            }
        });
        // The document and its stamp are read again after the write, so the cache built below
        // matches the file and the next call can reuse it.
        doc = machine_->load("processes");
        current = stamp();
    }

    // Each load builds a new vector. Tables already handed out stay valid and unchanged, because
    // they are shared pointers to const data.
    auto out = std::make_shared<std::vector<SimProcess>>();
    if (auto it = doc.find("processes"); it != doc.end() && it->is_array()) {
        out->reserve(it->size());
        for (const auto& e : *it) out->push_back(parse(e));
    }
    // This is a multimap because one pid can belong to several instances with different start
    // times. Each value is a position in `out`, valid only alongside this table.
    by_pid_.clear();
    by_pid_.reserve(out->size());
    for (std::size_t i = 0; i < out->size(); ++i) by_pid_.emplace((*out)[i].pid, i);
    // Children that end with their parent (browser helpers) end when it does;
    // whole passes until none changes, each looking parents up by pid.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto& child : *out) {
            if (!child.exits_with_parent) continue;
            const auto [first, last] = by_pid_.equal_range(child.parent);
            for (auto it = first; it != last; ++it) {
                const SimProcess& parent = (*out)[it->second];
                // A parent that started after the child is a later instance reusing the pid, so it
                // is skipped. The child takes the earlier of its own end and the parent's end.
                // Each pass moves ends down one generation, so a grandchild needs a second pass.
                if (!parent.exit_at_ms || parent.start_ms > child.start_ms) continue;
                if (!child.exit_at_ms || *child.exit_at_ms > *parent.exit_at_ms) {
                    child.exit_at_ms = parent.exit_at_ms;
                    changed = true;
                }
            }
        }
    }
    cache_ = std::move(out);
    cached_stamp_ = current;
    return cache_;
}

ProcessModel::Table ProcessModel::table() {
    std::lock_guard lock(mutex_);
    return load_locked();
}

std::optional<SimProcess> ProcessModel::find(std::uint32_t pid, std::int64_t start_ms) {
    std::lock_guard lock(mutex_);
    // Holding `all` keeps the table that `by_pid_`'s positions refer to alive while it is indexed.
    const Table all = load_locked();
    const auto [first, last] = by_pid_.equal_range(pid);
    for (auto it = first; it != last; ++it)
        if ((*all)[it->second].start_ms == start_ms) return (*all)[it->second];
    return std::nullopt;
}

// Copies the whole table, ended processes included.
std::vector<SimProcess> ProcessModel::processes() { return *table(); }

std::vector<SimProcess> ProcessModel::running(std::int64_t now) {
    const Table all = table();
    std::vector<SimProcess> out;
    // A process whose `exit_at_ms` equals `now` already counts as ended.
    for (const SimProcess& p : *all)
        if (p.alive_at(now)) out.push_back(p);
    return out;
}

bool ProcessModel::change(std::uint32_t pid, std::int64_t start_ms, const std::function<void(json&)>& fn) {
    std::lock_guard lock(mutex_);
    bool found = false;
    const json current = machine_->load("processes");
    // An unreadable or missing document is not touched, because `update` would otherwise write a
    // new one in its place.
    if (!current.contains("processes") || !current["processes"].is_array()) return false;
    auto saved = machine_->update("processes", [&](json& d) {
        auto it = d.find("processes");
        if (it == d.end() || !it->is_array()) return;
        for (auto& e : *it)
            if (get<std::uint32_t>(e, "pid", 0) == pid && get<std::int64_t>(e, "start_ms", 0) == start_ms) {
                // Only the first matching entry is changed. `found` is read after `update`
                // returns.
                fn(e);
                found = true;
                return;
            }
    });
    // Dropping the stamp forces the next load to parse again, even if the file stamp does not
    // change with this write.
    cached_stamp_.reset();
    return found && saved.has_value();
}

}  // namespace aw::win::sim
