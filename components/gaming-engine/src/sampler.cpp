/*
 * Runs one boost session's sampling thread: each tick reads the monitor's process list and latest
 * sample, then decides under the engine's slot lock which game and background processes to change,
 * and folds in present events for frame times and FPS. It applies the changes outside the lock and
 * records the outcome under it again. Every priority or throttling change is preceded by a "procs"
 * restore row listing it, so the session's end can undo it. The thread ends the session when the
 * game has gone or when ticks keep throwing, and stops once the session is no longer the live one.
 */
#include "aw/gaming/sampler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

#include "aw/common/text.hpp"
#include "aw/common/tick_guard.hpp"
#include "aw/common/thread_name.hpp"
#include "aw/common/util.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/process/classify.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::gaming {

namespace {

// Passed to raise_process_deadline at the start of every tick.
constexpr std::int64_t kSamplerDeadlineMs = 10000;

using Instance = std::pair<std::uint32_t, std::uint64_t>;

// Adds the "procs" row listing `items`, then drops the previous one, so that
// at every instant one row covers every change made or about to be made.
// When the new row cannot be written the previous one stays.
Result<void> write_procs_row(GamingEngine& engine, ActiveSession& s, const std::vector<Changed>& items) {
    auto row = engine.add_pending_restore("procs", procs_payload(items));
    if (!row) return fail(std::move(row.error()));
    // The delete result is ignored, since the new row is already in place by this point.
    if (s.procs_row) (void)engine.store()->delete_pending_restore(*s.procs_row);
    s.procs_row = *row;
    // Kept so that apply_tick_changes can tell whether the row still matches s.changed.
    s.procs_row_items = items;
    return {};
}

// What change_process actually achieved for one process, as opposed to what it recorded as
// intended.
struct ProcessChange {
    std::optional<Changed> made;  // none when neither call succeeded
    std::optional<std::string> priority_error;
};

// Changes one process's priority (when it is at Normal) and throttling,
// recording the intent in the procs row before the first call; nothing is
// changed when the intent cannot be recorded.
Result<ProcessChange> change_process(GamingEngine& engine, ActiveSession& s, const process::ProcessEntry& p,
                                     const process::Lists& lists, process::PriorityLevel level,
                                     process::EfficiencyMode mode) {
    const auto env = process::process_env(engine.platform());
    const process::Target target{p.pid, p.start_time};
    // Priority is only touched when the process is at Normal, so a level set by someone else is
    // left alone.
    const bool at_normal = process::get_priority(*engine.platform().processes, p.pid) == process::PriorityLevel::Normal;

    // The intent assumes both calls will succeed, so the row can be wider than the outcome but
    // never narrower.
    std::vector<Changed> intent = s.changed;
    intent.push_back(Changed{p.pid, p.start_time, p.name, at_normal, true,
                             at_normal ? std::optional(level) : std::nullopt});
    // On failure nothing has been changed yet, and the caller reports the process as untouched.
    if (auto written = write_procs_row(engine, s, intent); !written) return fail(std::move(written.error()));

    ProcessChange out;
    bool changed_priority = false;
    if (at_normal) {
        auto r = process::set_priority(env, target, lists.protected_names, level);
        if (r)
            changed_priority = true;
        else
            out.priority_error = r.error().display();
    }
    // Throttling is tried whatever the priority call returned, and its error text is not kept.
    const bool throttled = process::set_efficiency_mode(env, target, lists.protected_names, mode).has_value();
    // The recorded entry reflects the real outcome: a failed priority call gives priority false
    // and no level even though the intent listed them.
    if (throttled || changed_priority)
        out.made = Changed{p.pid, p.start_time, p.name, changed_priority, throttled,
                           changed_priority ? std::optional(level) : std::nullopt};
    return out;
}

template <class List>
void add_once(List& list, const std::string& text) {
    // Linear search, so a text that is already listed is silently dropped.
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

}  // namespace

// Only events from game pids are used. The stable sort orders them by timestamp while keeping the
// input order on ties. counts holds each chain's presents in this batch, which is what the FPS is
// computed from.
void add_present_events(ActiveSession& s, const std::vector<win::PresentEvent>& events,
                        const std::unordered_set<std::uint32_t>& game_pids, double elapsed_s) {
    std::vector<const win::PresentEvent*> order;
    order.reserve(events.size());
    for (const auto& e : events)
        if (game_pids.contains(e.pid)) order.push_back(&e);
    std::stable_sort(order.begin(), order.end(),
                     [](const win::PresentEvent* a, const win::PresentEvent* b) { return a->timestamp < b->timestamp; });
    std::unordered_map<SwapChainKey, std::uint64_t, SwapChainKeyHash> counts;
    for (const auto* e : order) {
        const SwapChainKey key{e->pid, e->object};
        ++counts[key];
        // A chain's first present only sets its reference timestamp and yields no frame time.
        auto [it, fresh] = s.last_present.try_emplace(key, e->timestamp);
        if (fresh) continue;
        // Gap since the chain's previous present, divided by 10000. Only gaps in (0, 1000] are
        // stored, and only while the series is below kMaxFrameTimes. The chain's entry in
        // frame_times is created even when the gap is rejected.
        const double diff = static_cast<double>(e->timestamp - it->second) / 10000.0;
        it->second = e->timestamp;
        auto& series = s.frame_times[key];
        if (diff > 0 && diff <= 1000 && series.size() < kMaxFrameTimes) series.add(static_cast<float>(diff));
        // The main chain: most frame times, the lower key on a tie. Counts
        // only grow, so comparing the chain that changed is enough.
        if (!s.main_chain) {
            s.main_chain = key;
        } else if (*s.main_chain != key) {
            const std::uint64_t best = s.frame_times[*s.main_chain].size();
            if (series.size() > best || (series.size() == best && key < *s.main_chain)) s.main_chain = key;
        }
    }
    // FPS is the main chain's presents in this batch over the elapsed seconds: 120 presents over
    // 2.0 s gives 60. It is 0 when the main chain had no events this tick, and unset when there is
    // no main chain or no elapsed time.
    if (!s.main_chain) {
        s.last_fps.reset();
    } else if (elapsed_s > 0) {
        auto it = counts.find(*s.main_chain);
        s.last_fps = static_cast<double>(it == counts.end() ? 0 : it->second) / elapsed_s;
    } else {
        s.last_fps.reset();
    }
    s.record.fps_live = s.last_fps;
}

// Decides a tick from its inputs, touching only the session and the absence counter; it makes no
// process changes. absent counts consecutive missing ticks after the game was first seen. Trace:
// first missing tick, absent 0 becomes 1. Second missing tick, absent is 1, so the result is
// GameGone. Before game_seen is set, absence never ends the session.
TickPlan observe_tick(ActiveSession& s, const SamplerConfig& config, int& absent, const TickInput& in) {
    TickPlan plan;
    std::vector<const process::ProcessEntry*> game;
    for (const auto& p : in.processes)
        if (p.exe && process::may_be_game_process(p) && is_game_process(s.record.game, *p.exe)) game.push_back(&p);

    if (game.empty()) {
        s.record.fps_live.reset();
        if (s.record.game_seen) {
            if (absent == 1) {
                plan.result = TickResult::GameGone;
                return plan;
            }
            absent = 1;
        }
        return plan;
    }

    std::unordered_set<std::uint32_t> game_pids;
    for (const auto* p : game) game_pids.insert(p->pid);
    add_present_events(s, in.events, game_pids, in.elapsed_s);

    // The process with the most memory is the main one, and on a tie the later one in the list
    // wins. game_pid is taken only at first sighting and never updated.
    const process::ProcessEntry* main = game.front();
    for (const auto* p : game)
        if (p->mem >= main->mem) main = p;
    if (!s.record.game_seen) {
        s.record.game_seen = true;
        s.record.game_pid = main->pid;
    }

    // Game executables with a window or positive GPU use are learned, compared case-insensitively.
    for (const auto* p : game) {
        if (p->exe && (p->has_window || (p->gpu && *p->gpu > 0))) {
            const bool known = std::any_of(s.learned_exes.begin(), s.learned_exes.end(),
                                           [&](const std::string& e) { return iequals_ascii(e, *p->exe); });
            if (!known) s.learned_exes.push_back(*p->exe);
        }
        // touched is keyed by pid plus start time, so a reused pid counts as a new instance. Each
        // instance is planned at most once unless record_tick_outcome puts it back. With priority
        // off, nothing is planned for the game, but learning still runs.
        if (!config.priority || s.touched.contains(Instance{p->pid, p->start_time})) continue;
        s.touched.insert(Instance{p->pid, p->start_time});
        plan.changes.push_back(PlannedChange{*p, true});
    }

    if (!config.reduce_set.empty()) {
        for (const auto& p : in.processes) {
            // Only user-class, unprotected, non-game processes whose lower-cased name is in
            // reduce_set and which were not yet touched are planned for reduction.
            if (p.category != process::ProcessClass::User || p.protected_reason || game_pids.contains(p.pid) ||
                !config.reduce_set.contains(ascii_lower(p.name)) || s.touched.contains(Instance{p.pid, p.start_time}))
                continue;
            s.touched.insert(Instance{p.pid, p.start_time});
            plan.changes.push_back(PlannedChange{p, false});
        }
    }

    // The game process with the highest positive GPU use, later ones winning ties, credits this
    // tick to its adapter LUID.
    const process::ProcessEntry* busiest = nullptr;
    for (const auto* p : game)
        if (p->gpu && *p->gpu > 0 && (busiest == nullptr || *p->gpu >= *busiest->gpu)) busiest = p;
    if (busiest != nullptr && busiest->gpu_luid) ++s.adapter_ticks[*busiest->gpu_luid];

    // Metrics accumulate only on ticks that found the game and had a sample.
    if (in.sample) s.accumulators.add(*in.sample, in.on_battery, game);
    absent = 0;
    return plan;
}

// Applies the planned changes in order. Game processes get AboveNormal with throttling off; others
// get BelowNormal with throttling on. Changes skipped because of a stop, and those whose intent
// could not be recorded, are returned as untouched so they can be planned again.
TickOutcome apply_tick_changes(GamingEngine& engine, ActiveSession& s, const SamplerConfig& config,
                               const std::vector<PlannedChange>& changes, std::stop_token stop) {
    // A tick's restore rows share one wait for another program's lock.
    const store::SharedLockWait one_wait;
    TickOutcome out;
    std::optional<std::string> priority_error;
    for (const auto& c : changes) {
        const auto& p = c.process;
        // After a stop, the remaining changes are not attempted, though they still go into
        // untouched.
        if (stop.stop_requested()) {
            out.untouched.emplace_back(p.pid, p.start_time);
            continue;
        }
        auto change = c.game ? change_process(engine, s, p, config.lists, process::PriorityLevel::AboveNormal,
                                              process::EfficiencyMode::Off)
                             : change_process(engine, s, p, config.lists, process::PriorityLevel::BelowNormal,
                                              process::EfficiencyMode::On);
        if (!change) {
            out.untouched.emplace_back(p.pid, p.start_time);
            add_once(out.notes, fmt::format("{} não foi alterado: não foi possível registrar como desfazer a "
                                            "mudança ({}).",
                                            p.name, change.error().display()));
            continue;
        }
        if (c.game) {
            // Only the first game priority failure becomes a note, and it is placed at the front
            // of the notes.
            if (change->made && change->made->priority) out.priority_applied = true;
            if (change->priority_error && !priority_error)
                priority_error = fmt::format("Prioridade não alterada em {}: {}", p.name, *change->priority_error);
        } else if (change->made) {
            const bool listed = std::any_of(out.reduced.begin(), out.reduced.end(),
                                            [&](const std::string& n) { return iequals_ascii(n, p.name); });
            if (!listed) out.reduced.push_back(p.name);
        }
        // s.changed only grows, with entries describing what really changed.
        if (change->made) s.changed.push_back(std::move(*change->made));
    }
    if (priority_error) out.notes.insert(out.notes.begin(), *priority_error);

    // The row was written with each intent; rewrite it when an outcome
    // differed from what was intended (a failed rewrite keeps the wider row).
    if (!stop.stop_requested() && s.procs_row_items != s.changed) (void)write_procs_row(engine, s, s.changed);
    return out;
}

// Merges a tick's outcome into the session record. It keeps a single note starting with
// "Prioridade", and lists reduced apps once each, compared case-insensitively.
void record_tick_outcome(ActiveSession& s, const TickOutcome& outcome) {
    if (outcome.priority_applied) s.record.priority_applied = true;
    for (const auto& note : outcome.notes) {
        // One priority failure is enough to say why.
        if (note.starts_with("Prioridade") &&
            std::any_of(s.record.restore_notes.begin(), s.record.restore_notes.end(),
                        [](const std::string& n) { return n.starts_with("Prioridade"); }))
            continue;
        add_once(s.record.restore_notes, note);
    }
    for (const auto& name : outcome.reduced) {
        const bool listed = std::any_of(s.record.reduced_apps.begin(), s.record.reduced_apps.end(),
                                        [&](const std::string& n) { return iequals_ascii(n, name); });
        if (!listed) s.record.reduced_apps.push_back(name);
    }
    // Erasing untouched instances lets the next observe_tick plan them again.
    for (const auto& instance : outcome.untouched) s.touched.erase(instance);
}

// Runs the observe, apply and record steps in order on the caller's thread and returns the
// observed result.
TickResult sampler_tick(GamingEngine& engine, ActiveSession& s, const SamplerConfig& config, int& absent,
                        const TickInput& in) {
    const TickPlan plan = observe_tick(s, config, absent, in);
    record_tick_outcome(s, apply_tick_changes(engine, s, config, plan.changes));
    return plan.result;
}

namespace {

// Ticks that throw one after another before the sampler gives up its session.
constexpr std::uint32_t kFailedTicksToEnd = 3;

// What a tick leaves the loop to do.
enum class TickNext : std::uint8_t { Continue, Stop, EndSession };

}  // namespace

void session_sampler_loop(GamingEngine& engine, ActiveSession& session, const SamplerConfig& config,
                          std::stop_token stop) {
    set_thread_name("aw-boost");
    Clock& clock = engine.clock();
    // Time of the previous tick, used for the next tick's elapsed_s.
    std::int64_t mark = clock.mono_us();
    int absent = 0;
    const win::Platform& platform = engine.platform();
    // Used only for the interruptible wait between ticks.
    std::mutex wake_mutex;
    std::condition_variable_any wake;
    TickGuard guard("aw_gaming", "aw-boost", engine.options().clock);

    auto tick = [&]() -> TickNext {
        TickInput in;
        // Monitor data and power status are read before the slot lock is taken.
        if (const auto& m = engine.monitor()) {
            monitor::raise_process_deadline(*m, kSamplerDeadlineMs);
            in.processes = monitor::process_list(*m);
            in.sample = monitor::latest_sample(*m);
        }
        if (platform.power) {
            const auto status = platform.power->power_status();
            // On battery only when a status was read and its AC line status is 0.
            in.on_battery = status && status->ac_line_status == 0;
        }

        TickPlan plan;
        {
            auto slot = engine.slot().lock();
            // The session may have been ended or replaced by another thread, so its liveness is
            // checked under the lock before the session is touched.
            if (stop.stop_requested() || slot->live.get() != &session) return TickNext::Stop;
            const std::int64_t now = clock.mono_us();
            in.elapsed_s = static_cast<double>(now - mark) / 1e6;
            mark = now;
            // Present events are drained only when capture is on, and only for this tick.
            if (session.capture) in.events = win::present_buffer().take();
            plan = observe_tick(session, config, absent, in);
        }
        // Process changes run outside the slot lock. The stop token lets a pending stop skip the
        // remaining changes.
        const TickOutcome outcome = apply_tick_changes(engine, session, config, plan.changes, stop);
        {
            auto slot = engine.slot().lock();
            record_tick_outcome(session, outcome);
        }
        return plan.result == TickResult::GameGone ? TickNext::EndSession : TickNext::Continue;
    };

    // The sampler's own end runs through the guard too: what it throws is
    // logged, and the next tick finds the session gone (and stops) or still
    // here (and tries again).
    auto end_own_session = [&](std::string_view why) {
        // Returns whether end_session ran without throwing.
        return guard.run([&] { (void)end_session(engine, why); });
    };

    while (true) {
        {
            // The tick's wait, which a stop ends at once.
            std::unique_lock lock(wake_mutex);
            (void)wake.wait_for(lock, stop, std::chrono::milliseconds(engine.options().tick_ms), [] { return false; });
        }
        // Checked after every wait, so a stop never starts another tick.
        if (stop.stop_requested()) return;

        TickNext next = TickNext::Continue;
        // guard.run returns false when the tick threw.
        if (!guard.run([&] { next = tick(); })) {
            // A tick that throws is logged and the next one tries again; one
            // that keeps throwing ends the session as any end does, restoring
            // what it changed.
            if (guard.failed_in_a_row() < kFailedTicksToEnd) continue;
            {
                // The session must still be live before the sampler ends it itself.
                auto slot = engine.slot().lock();
                if (stop.stop_requested() || slot->live.get() != &session) return;
            }
            // When ending throws, the loop goes on and tries again after later ticks.
            if (end_own_session(kSamplerFailedReason)) return;
            continue;
        }
        if (next == TickNext::Stop) return;
        if (next == TickNext::EndSession) {
            // Ends this session only: another end may have taken it meanwhile.
            if (end_own_session("Jogo encerrado")) return;
        }
    }
}

}  // namespace aw::gaming
