#include "automation/automation_tick.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "automation/automation_document.hpp"
#include "aw/common/tick_guard.hpp"
#include "aw/common/log.hpp"
#include "aw/common/text.hpp"
#include "aw/common/util.hpp"
#include "aw/store/snapshot_store.hpp"
#include "automation/automation_config.hpp"

namespace aw::app::automation {

namespace {

ProcessInstance instance_of(const process::ProcessEntry& p) { return {p.pid, p.start_time}; }

// Keeps, per game, only the instances still in the list; a game none of
// whose instances lives is forgotten.
void keep_living(std::map<std::string, std::set<ProcessInstance>>& games, const std::set<ProcessInstance>& alive) {
    for (auto it = games.begin(); it != games.end();) {
        std::erase_if(it->second, [&](const ProcessInstance& i) { return !alive.contains(i); });
        it = it->second.empty() ? games.erase(it) : std::next(it);
    }
}

void forget_ended(AutomationMemory& memory, const std::vector<process::ProcessEntry>& list) {
    std::set<ProcessInstance> alive;
    for (const auto& p : list) alive.insert(instance_of(p));
    std::erase_if(memory.handled_processes, [&](const ProcessInstance& i) { return !alive.contains(i); });
    keep_living(memory.boosted_games, alive);
    keep_living(memory.failure_logged, alive);
}

// Stores the tick's own fields over the latest stored document; a failed
// store is dropped (the task runs again when next due).
void store_bookkeeping(const AutomationServices& s, const std::function<void(Bookkeeping&)>& change) {
    if (s.document) (void)s.document->save_bookkeeping(change);
}

void daily_diagnostic(const AutomationServices& s, std::int64_t now) {
    const auto findings = s.run_diagnostics(s.lists_snapshot());
    (void)s.store->save_run(new_id("diag"), "diagnostic", optimize::finding_list_json(findings));
    const auto attention = std::count_if(findings.begin(), findings.end(), [](const optimize::Finding& f) {
        return f.severity == optimize::Severity::Warning || f.severity == optimize::Severity::Critical;
    });
    if (attention > 0)
        s.notify("Diagnóstico diário",
                 fmt::format("{} ponto(s) de atenção encontrados. Veja o Dashboard.", attention));
    store_bookkeeping(s, [now](Bookkeeping& b) { b.last_diagnostic = now; });
}

void weekly_cleanup(const AutomationServices& s, AutomationMemory& memory, std::int64_t now) {
    // Tried again at the next tick while another optimisation runs.
    const auto busy = s.try_busy();
    if (!busy) return;
    std::vector<cleanup::CleanupCategory> categories{cleanup::CleanupCategory::UserTemp,
                                                     cleanup::CleanupCategory::OwnLogs};
    if (s.is_elevated()) categories.push_back(cleanup::CleanupCategory::WindowsTemp);
    const std::string batch = new_id("sched-cleanup");
    std::uint64_t total = 0;
    for (const auto category : categories) {
        store::OperationSpec row;
        row.description = fmt::format("Limpeza agendada: {}", cleanup::category_facts(category).variant);
        row.batch_id = batch;
        row.before = aw::ordered_json::object();
        row.risk = store::Risk::Low;
        row.requires_admin = false;
        auto done = cleanup::clean_with_journal(*s.store, row, category, s.stop.get(),
                                                [&] { return s.run_cleanup(category); });
        switch (done.end) {
            case cleanup::CleanupEnd::Refused:
                // No file is deleted without its row: the cleanup stays due and
                // is tried again at the next tick.
                if (!std::exchange(memory.cleanup_failure_logged, true))
                    log::warn(kLogTarget, "limpeza semanal adiada: o histórico não pôde ser gravado",
                              {{"e", done.error->display()}});
                return;
            case cleanup::CleanupEnd::NotBegun:
            case cleanup::CleanupEnd::Stopped:
                // The quit cut the week's cleanup short: its rows say what was
                // done, and it stays due, unannounced.
                return;
            case cleanup::CleanupEnd::Failed: break;
            case cleanup::CleanupEnd::Complete:
            // A folder past the limit would cut every later run too: the
            // week counts as done, and the row names the limit.
            case cleanup::CleanupEnd::AtLimit: total += done.report.freed_bytes; break;
        }
    }
    memory.cleanup_failure_logged = false;
    s.notify("Limpeza semanal", fmt::format("{} liberados de temporários elegíveis.", format_bytes(total)));
    store_bookkeeping(s, [now](Bookkeeping& b) { b.last_cleanup = now; });
}

void weekly_startup_check(const AutomationServices& s, const Config& config, std::int64_t now) {
    std::vector<std::string> current;
    for (const auto& entry : s.list_startup_entries())
        if (entry.enabled) current.push_back(entry.id);
    if (config.last_startup_check != 0) {
        std::string names;
        for (const auto& id : current) {
            if (std::find(config.known_startup.begin(), config.known_startup.end(), id) != config.known_startup.end())
                continue;
            const auto bar = id.rfind('|');
            if (!names.empty()) names += ", ";
            names += bar == std::string::npos ? id : id.substr(bar + 1);
        }
        if (!names.empty()) s.notify("Novos aplicativos na inicialização", names);
    }
    store_bookkeeping(s, [&](Bookkeeping& b) {
        b.known_startup = current;
        b.last_startup_check = now;
    });
}

void automatic_session(const AutomationServices& s, AutomationMemory& memory,
                       const std::vector<process::ProcessEntry>& list) {
    if (s.session_active()) return;
    if (memory.tick_count % kGamesRefreshTicks == 0) memory.cached_games = s.list_games();
    if (list.empty() || memory.cached_games.empty()) return;

    const KnownGame* game = nullptr;
    for (const auto& g : memory.cached_games) {
        if (memory.boosted_games.contains(g.id)) continue;
        for (const auto& p : list)
            if (p.exe && process::may_be_game_process(p) && g.owns && g.owns(*p.exe)) {
                game = &g;
                break;
            }
        if (game) break;
    }
    if (!game) return;
    std::set<ProcessInstance> instances;
    for (const auto& p : list)
        if (p.exe && process::may_be_game_process(p) && game->owns(*p.exe)) instances.insert(instance_of(p));

    Result<void> started;
    if (const auto busy = s.try_busy(); !busy) {
        started = fail(busy.error());
    } else {
        // Unreadable protection lists: no session, which would lower and throttle processes the user protects.
        auto lists = s.protection_lists();
        started = lists ? s.start_session(*game, *lists) : Result<void>(fail(std::move(lists.error())));
    }
    if (started) {
        memory.failure_logged.erase(game->id);
        memory.boosted_games[game->id] = std::move(instances);
        s.notify("Boost automático",
                 fmt::format("{} detectado. Sessão iniciada; será restaurada ao fechar o jogo.", game->name));
        return;
    }
    // Retried every tick while the game runs; reported once while any of the
    // instances it was first reported for lives.
    auto [logged, first] = memory.failure_logged.try_emplace(game->id);
    if (first) log::warn(kLogTarget, "boost automático não iniciado", {{"e", started.error().display()}});
    logged->second.insert(instances.begin(), instances.end());
}

void application_rules(const AutomationServices& s, AutomationMemory& memory, const Config& config,
                       const std::vector<process::ProcessEntry>& list) {
    for (const auto& rule : config.app_profiles) {
        for (const auto& p : list) {
            if (!iequals_ascii(p.name, rule.exe)) continue;
            // Once per instance, whatever the outcome.
            if (!memory.handled_processes.insert(instance_of(p)).second) continue;
            auto applied = s.apply_work_profile(rule.profile_id);
            if (applied) {
                s.notify("Perfil automático",
                         fmt::format("{} aberto: perfil {} aplicado ({}).", p.name, applied->profile,
                                     applied->power.value_or("sem mudança de energia")));
            } else {
                log::warn(kLogTarget, "perfil automático falhou", {{"e", applied.error().display()}});
            }
        }
    }
}

}  // namespace

bool is_due(std::int64_t now, std::int64_t last, std::int64_t period) {
    std::int64_t elapsed = 0;
    // An overflow means the two lie further apart than any period: due when
    // the stored time is the earlier one.
    if (__builtin_sub_overflow(now, last, &elapsed)) return last < now;
    return elapsed >= period;
}

std::int64_t run_tick(const AutomationServices& s, AutomationMemory& memory) {
    const Config config = s.document ? s.document->load() : Config{};
    const std::int64_t now = std::max<std::int64_t>(0, s.now_ms());
    const bool watches_processes = config.auto_boost || !config.app_profiles.empty();
    if (watches_processes) s.keep_process_list_fresh(kProcessDetailsAheadMs);

    if (config.daily_diagnostic && is_due(now, config.last_diagnostic, kDiagnosticPeriodMs)) daily_diagnostic(s, now);
    if (config.weekly_cleanup && is_due(now, config.last_cleanup, kWeeklyPeriodMs)) weekly_cleanup(s, memory, now);
    if (config.weekly_startup_check && is_due(now, config.last_startup_check, kWeeklyPeriodMs))
        weekly_startup_check(s, config, now);

    if (watches_processes) {
        // One list for both tasks. An empty list is one the monitor has not
        // built yet, not a machine without processes: nothing is forgotten.
        const auto list = s.process_list();
        if (!list.empty()) forget_ended(memory, list);
        if (config.auto_boost) automatic_session(s, memory, list);
        if (!config.app_profiles.empty()) application_rules(s, memory, config, list);
    }
    ++memory.tick_count;
    return now;
}

AutomationRunner::AutomationRunner(AutomationServices services)
    : services_(std::move(services)), base_clock_(services_.now_ms) {
    services_.now_ms = [this] { return now(); };
}

std::int64_t AutomationRunner::now() const {
    const std::int64_t base = base_clock_ ? base_clock_() : aw::now_ms();
    return std::max<std::int64_t>(0, base + offset_ms_.load());
}

void AutomationRunner::tick() {
    std::lock_guard lock(mutex_);
    run_tick(services_, memory_);
}

std::int64_t AutomationRunner::advance_and_tick(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    offset_ms_ += ms;
    return run_tick(services_, memory_);
}

void run_loop(AutomationRunner& runner, const Sleeper& sleep) {
    if (!sleep(kStartDelay)) return;
    TickGuard guard("ardentwave_lib::automation", "aw-automation");
    for (;;) {
        (void)guard.run([&] { runner.tick(); });
        if (!sleep(kTickPause)) return;
    }
}

}  // namespace aw::app::automation
