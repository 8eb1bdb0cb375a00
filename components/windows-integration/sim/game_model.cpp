/*
 * Models games on the simulated machine. load_game_models reads the games document into GameModel
 * values, clamping rates and durations to sane bounds. start_modelled_game matches a launch
 * request against those models and appends a process entry to the processes document.
 * FrameTimeline turns a model's rate, jitter and stutter settings into a reproducible series of
 * frame times. Launches match either by executable path or, through explorer, by a single argument
 * naming the exe or one of its links.
 */
#include "game_model.hpp"

#include <algorithm>
#include <filesystem>

#include "aw/common/text.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::win::sim {

namespace {

// Returns fallback for a missing key, a null value or a value of the wrong type, since json
// conversion errors are caught here.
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

// Accepts both separators. Example: "C:\Games\x.exe" gives "x.exe"; a path with no separator is
// returned whole.
std::string file_name(std::string_view path) {
    const auto slash = path.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::vector<GameModel> load_game_models(const Machine& machine) {
    std::vector<GameModel> out;
    const json doc = machine.load("games");
    auto it = doc.find("games");
    if (it == doc.end() || !it->is_array()) return out;
    for (const auto& g : *it) {
        GameModel m;
        m.title = get<std::string>(g, "title", "");
        m.exe = get<std::string>(g, "exe", "");
        m.links = get<std::vector<std::string>>(g, "links", {});
        // fps is kept at 1 or more so that 1000/fps stays finite. The other durations are clamped
        // to non-negative values, and stutter_recover to at least 1.
        m.fps = std::max(1.0, get<double>(g, "fps", 60.0));
        m.performance_fps = std::max(0.0, get<double>(g, "performance_fps", 0.0));
        m.jitter_ms = std::max(0.0, get<double>(g, "jitter_ms", 0.0));
        m.stutter_every = get<std::uint32_t>(g, "stutter_every", 0);
        m.stutter_ms = std::max(0.0, get<double>(g, "stutter_ms", 0.0));
        m.stutter_recover = std::max<std::uint32_t>(1, get<std::uint32_t>(g, "stutter_recover", 1));
        m.second_fps = std::max(0.0, get<double>(g, "second_fps", 0.0));
        m.lifetime_s = std::max(0.0, get<double>(g, "lifetime_s", 0.0));
        m.seed = get<std::uint64_t>(g, "seed", 1);
        m.working_set = get<std::uint64_t>(g, "working_set", 2147483648ULL);
        m.cpu = get<double>(g, "cpu", 20.0);
        out.push_back(std::move(m));
    }
    return out;
}

bool high_performance_power(const json& power) {
    const std::string active = get<std::string>(power, "active", "");
    return iequals_ascii(active, "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C") ||
           iequals_ascii(active, "E9A42B02-D5DF-448D-AA00-03F14749EB61");
}

bool start_modelled_game(Machine& machine, std::string_view program, const std::vector<std::string>& args,
                         std::string_view working_dir, std::int64_t now) {
    const auto models = load_game_models(machine);
    // A launch through explorer is matched by its one argument, not by the program. Any other
    // launch must name the exe exactly, ignoring case.
    const bool explorer = iequals_ascii(file_name(program), "explorer.exe") || iequals_ascii(file_name(program), "explorer");
    std::optional<std::size_t> which;
    // The loop ends at the first model that matches, so later duplicates are never reached.
    for (std::size_t i = 0; i < models.size() && !which; ++i) {
        const GameModel& m = models[i];
        if (!explorer && iequals_ascii(program, m.exe)) which = i;
        if (explorer && args.size() == 1) {
            // The exe is compared ignoring case, but links must match exactly.
            if (iequals_ascii(args[0], m.exe)) which = i;
            for (const auto& link : m.links)
                if (args[0] == link) which = i;
        }
    }
    // Once a model matches, the function returns true; the result of update is discarded.
    if (!which) return false;
    const GameModel& m = models[*which];
    std::string cwd(working_dir);
    if (cwd.empty() || explorer) {
        // The shell starts a program in its own folder.
        const auto slash = m.exe.find_last_of('\\');
        // An exe with no backslash leaves cwd empty.
        cwd = slash == std::string::npos ? std::string() : m.exe.substr(0, slash);
    }
    (void)machine.update("processes", [&](json& doc) {
        if (!doc.is_object()) doc = json::object();
        if (!doc["processes"].is_array()) doc["processes"] = json::array();
        // The new pid is 4 above the highest existing one and at least 20000. Example: pids 20000
        // and 20012 give 20016, and an empty list gives 20000. The parent is the last explorer.exe
        // found, or 0 if there is none.
        std::uint32_t pid = 20000;
        std::uint32_t parent = 0;
        for (const auto& e : doc["processes"]) {
            pid = std::max(pid, get<std::uint32_t>(e, "pid", 0) + 4);
            if (iequals_ascii(get<std::string>(e, "name", ""), "explorer.exe")) parent = get<std::uint32_t>(e, "pid", 0);
        }
        json entry = {{"pid", pid},
                      {"parent", parent},
                      {"name", file_name(m.exe)},
                      {"exe", m.exe},
                      {"start_ms", now},
                      {"threads", 48},
                      {"cpu", m.cpu},
                      {"working_set", m.working_set},
                      {"private", m.working_set},
                      {"session", 1},
                      {"access", "full"},
                      {"windows", json::array({json{{"title", m.title}}})},
                      {"game", *which},
                      {"cwd", cwd}};
        // A positive lifetime schedules an exit with code 0. Example: 2.5 s started at now = 1000
        // gives exit_at_ms 3500.
        if (m.lifetime_s > 0) {
            entry["exit_at_ms"] = now + static_cast<std::int64_t>(m.lifetime_s * 1000.0);
            entry["exit_code"] = 0;
        }
        doc["processes"].push_back(std::move(entry));
    });
    return true;
}

// base_ is the mean frame time in ms. Unlike set_fps, the constructor does not clamp fps, so fps
// must be positive here. state_ depends on seed alone, so equal seeds give equal sequences.
FrameTimeline::FrameTimeline(double fps, double jitter_ms, std::uint32_t stutter_every, double stutter_ms,
                             std::uint32_t stutter_recover, std::uint64_t seed)
    : base_(1000.0 / fps),
      jitter_(jitter_ms),
      every_(stutter_every),
      stutter_(stutter_ms),
      recover_(std::max<std::uint32_t>(1, stutter_recover)),
      state_(seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL) {}

// Clamps to at least 1 fps, as load_game_models does, so base_ is never above 1000 ms.
void FrameTimeline::set_fps(double fps) { base_ = 1000.0 / std::max(1.0, fps); }

double FrameTimeline::next() {
    // splitmix64: the same seed gives the same frames on every machine.
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The top 53 bits divided by 2^53 give u in [0, 1), so ms is spread evenly over base_ ±
    // jitter_.
    const double u = static_cast<double>(z >> 11) / 9007199254740992.0;  // [0, 1)
    double ms = base_ + jitter_ * (2.0 * u - 1.0);
    ++index_;
    // Every every_-th frame gets stutter_ added, then each of the next recover_ frames loses
    // stutter_/recover_, paying the extra time back. A stutter that falls due during recovery is
    // skipped. Example: base 16.7, stutter 30, recover 3 and no jitter give 46.7 for the stutter
    // frame, then 6.7 for each of the next three.
    if (recovering_ > 0) {
        ms -= stutter_ / recover_;
        --recovering_;
    } else if (every_ > 0 && index_ % every_ == 0) {
        ms += stutter_;
        recovering_ = recover_;
    }
    // Floored at 0.1 ms, so heavy jitter or payback never produces a zero or negative frame time.
    return std::max(ms, 0.1);
}

}  // namespace aw::win::sim
