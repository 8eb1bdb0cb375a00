#include "aw/gaming/sampler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_set>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "aw/common/text.hpp"
#include "aw/common/util.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/process/classify.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::gaming {

namespace {

constexpr std::int64_t kSamplerDeadlineMs = 10000;
constexpr std::uint32_t kSleepSliceMs = 50;

using Instance = std::pair<std::uint32_t, std::uint64_t>;

// Writes the "procs" row listing `items`, then drops the previous one, so
// that at every instant one row covers every change made or about to be made.
void write_procs_row(GamingEngine& engine, ActiveSession& s, const std::vector<Changed>& items) {
    auto row = engine.add_pending_restore("procs", procs_payload(items));
    if (s.procs_row) (void)engine.store()->delete_pending_restore(*s.procs_row);
    if (row) {
        s.procs_row = *row;
        s.procs_row_items = items;
    } else {
        s.procs_row.reset();
        s.procs_row_items.clear();
    }
}

// Changes one process's priority (when it is at Normal) and throttling,
// recording the intent in the procs row before the first call.
void change_process(GamingEngine& engine, ActiveSession& s, const process::ProcessEntry& p,
                    const process::Lists& lists, process::PriorityLevel level, process::EfficiencyMode mode,
                    bool try_priority, bool* priority_changed, std::optional<std::string>* priority_error,
                    std::optional<Changed>* out) {
    const auto env = process::process_env(engine.platform());
    const process::Target target{p.pid, p.start_time};
    const bool at_normal =
        try_priority && process::get_priority(*engine.platform().processes, p.pid) == process::PriorityLevel::Normal;

    std::vector<Changed> intent = s.changed;
    intent.push_back(Changed{p.pid, p.start_time, p.name, at_normal, true});
    write_procs_row(engine, s, intent);

    bool changed_priority = false;
    if (at_normal) {
        auto r = process::set_priority(env, target, lists.protected_names, level);
        if (r)
            changed_priority = true;
        else if (priority_error != nullptr)
            *priority_error = r.error().display();
    }
    const bool throttled = process::set_efficiency_mode(env, target, lists.protected_names, mode).has_value();
    if (priority_changed != nullptr) *priority_changed = changed_priority;
    if (throttled || changed_priority) *out = Changed{p.pid, p.start_time, p.name, changed_priority, throttled};
}

}  // namespace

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
        auto [it, fresh] = s.last_present.try_emplace(key, e->timestamp);
        if (fresh) continue;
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

TickResult sampler_tick(GamingEngine& engine, ActiveSession& s, const SamplerConfig& config, int& absent,
                        const TickInput& in) {
    std::vector<const process::ProcessEntry*> game;
    for (const auto& p : in.processes)
        if (p.exe && process::may_be_game_process(p) && is_game_process(s.record.game, *p.exe)) game.push_back(&p);

    if (game.empty()) {
        s.record.fps_live.reset();
        if (s.record.game_seen) {
            if (absent == 1) return TickResult::GameGone;
            absent = 1;
        }
        return TickResult::Continue;
    }

    std::unordered_set<std::uint32_t> game_pids;
    for (const auto* p : game) game_pids.insert(p->pid);
    add_present_events(s, in.events, game_pids, in.elapsed_s);

    const process::ProcessEntry* main = game.front();
    for (const auto* p : game)
        if (p->mem >= main->mem) main = p;
    if (!s.record.game_seen) {
        s.record.game_seen = true;
        s.record.game_pid = main->pid;
    }

    for (const auto* p : game) {
        if (p->exe && (p->has_window || (p->gpu && *p->gpu > 0))) {
            const bool known = std::any_of(s.learned_exes.begin(), s.learned_exes.end(),
                                           [&](const std::string& e) { return iequals_ascii(e, *p->exe); });
            if (!known) s.learned_exes.push_back(*p->exe);
        }
        if (!config.priority || s.touched.contains(Instance{p->pid, p->start_time})) continue;
        s.touched.insert(Instance{p->pid, p->start_time});
        bool priority_changed = false;
        std::optional<std::string> error;
        std::optional<Changed> record;
        change_process(engine, s, *p, config.lists, process::PriorityLevel::AboveNormal, process::EfficiencyMode::Off,
                       true, &priority_changed, &error, &record);
        if (priority_changed) s.record.priority_applied = true;
        if (error && std::none_of(s.record.restore_notes.begin(), s.record.restore_notes.end(),
                                  [](const std::string& n) { return n.starts_with("Prioridade"); }))
            s.record.restore_notes.push_back(fmt::format("Prioridade não alterada em {}: {}", p->name, *error));
        if (record) s.changed.push_back(std::move(*record));
    }

    if (!config.reduce_set.empty()) {
        for (const auto& p : in.processes) {
            if (p.category != process::ProcessClass::User || p.protected_reason || game_pids.contains(p.pid) ||
                !config.reduce_set.contains(ascii_lower(p.name)) || s.touched.contains(Instance{p.pid, p.start_time}))
                continue;
            s.touched.insert(Instance{p.pid, p.start_time});
            std::optional<Changed> record;
            change_process(engine, s, p, config.lists, process::PriorityLevel::BelowNormal, process::EfficiencyMode::On,
                           true, nullptr, nullptr, &record);
            if (!record) continue;
            const bool listed = std::any_of(s.record.reduced_apps.begin(), s.record.reduced_apps.end(),
                                            [&](const std::string& n) { return iequals_ascii(n, p.name); });
            if (!listed) s.record.reduced_apps.push_back(p.name);
            s.changed.push_back(std::move(*record));
        }
    }

    // The row was written with each intent; rewrite it when an outcome
    // differed from what was intended.
    if (s.procs_row_items != s.changed) write_procs_row(engine, s, s.changed);

    const process::ProcessEntry* busiest = nullptr;
    for (const auto* p : game)
        if (p->gpu && *p->gpu > 0 && (busiest == nullptr || *p->gpu >= *busiest->gpu)) busiest = p;
    if (busiest != nullptr && busiest->gpu_luid) ++s.adapter_ticks[*busiest->gpu_luid];

    if (in.sample) s.accumulators.add(*in.sample, in.on_battery, game);
    absent = 0;
    return TickResult::Continue;
}

void session_sampler_loop(std::shared_ptr<GamingEngine> engine, SamplerConfig config) {
#ifndef _WIN32
    pthread_setname_np(pthread_self(), "aw-boost");
#endif
    auto mark = std::chrono::steady_clock::now();
    int absent = 0;
    const win::Platform& platform = engine->platform();
    while (true) {
        if (config.stop->load()) return;
        // The 2 s wait, in slices, so that a stopped session lets go at once.
        for (std::uint32_t slept = 0; slept < engine->options().tick_ms && !config.stop->load(); slept += kSleepSliceMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSleepSliceMs, engine->options().tick_ms - slept)));
        if (config.stop->load()) return;

        TickInput in;
        if (const auto& m = engine->monitor()) {
            monitor::raise_process_deadline(*m, kSamplerDeadlineMs);
            in.processes = monitor::process_list(*m);
            in.sample = monitor::latest_sample(*m);
        }
        if (platform.power) {
            const auto status = platform.power->power_status();
            in.on_battery = status && status->ac_line_status == 0;
        }

        TickResult result = TickResult::Continue;
        {
            std::lock_guard lock(engine->slot_mutex());
            auto& slot = engine->slot();
            if (!slot || slot->stop != config.stop || config.stop->load()) return;
            const auto now = std::chrono::steady_clock::now();
            in.elapsed_s = std::chrono::duration<double>(now - mark).count();
            mark = now;
            if (slot->capture) in.events = win::present_buffer().take();
            result = sampler_tick(*engine, *slot, config, absent, in);
        }
        if (result == TickResult::GameGone) {
            (void)end_session(*engine, "Jogo encerrado");
            return;
        }
    }
}

}  // namespace aw::gaming
