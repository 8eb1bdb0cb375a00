#include "aw/gaming/engine.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <system_error>
#include <thread>
#include <utility>

#include "aw/common/log.hpp"
#include "aw/common/text.hpp"
#include "aw/common/util.hpp"
#include "aw/gaming/launch.hpp"
#include "aw/gaming/power_boost.hpp"
#include "aw/gaming/profiles.hpp"
#include "aw/gaming/sampler.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/process/classify.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/store/unrecorded.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/power_settings.hpp"

namespace aw::gaming {

namespace {

constexpr std::size_t kMaxCloses = 50;
constexpr std::uint32_t kCloseWaitMs = 4000;
constexpr std::size_t kMaxReduce = 100;

constexpr std::string_view kNotElevatedReason =
    "Medir FPS exige executar o Ardentwave como administrador (captura dos eventos de apresentação do Windows, o "
    "mesmo método do PresentMon).";
constexpr std::string_view kNoFramesReason =
    "Nenhum quadro DXGI/Direct3D 9 do jogo foi capturado. Jogos em Vulkan ou OpenGL ainda não são medidos.";

// A power plan or mode the user chose while a session ran, or after one
// that ended without setting it back, stays as chosen.
constexpr std::string_view kPowerKeptDuring =
    "Configuração de energia mantida: o plano foi trocado durante a sessão e ficou como escolhido.";
constexpr std::string_view kPowerKeptSince =
    "Configuração de energia mantida: o plano foi trocado depois da sessão de jogo interrompida e ficou como "
    "escolhido.";

// The same for the priorities the user changed `when`.
std::string priorities_kept_text(std::size_t kept, std::string_view when) {
    return fmt::format("Prioridade de {} processo(s) mantida: foi alterada {} e ficou como escolhida.", kept, when);
}

// What an end whose run could not be stored at the quit answers; `logged`:
// whether the log holds the whole run.
std::string unstored_end_at_quit_text(bool power_left, std::string_view db_error, bool logged) {
    return fmt::format(
        "{} O Ardentwave está encerrando e não pôde gravar o relatório da sessão no histórico ({}); {}",
        power_left ? "Sessão encerrada; a energia não pôde ser restaurada agora e será na próxima abertura do Ardentwave."
                   : "Sessão encerrada; o computador voltou a ser como antes dela.",
        db_error,
        logged ? "ele ficou completo no log."
               : "ele também não pôde ser gravado no log, e os números da sessão se perderam.");
}

// What an end whose run could not be stored did, as its unrecorded text names it.
constexpr std::string_view kEndedSetBack = "A sessão foi encerrada e o computador voltou a ser como antes dela";
constexpr std::string_view kEndedPowerLeft =
    "A sessão foi encerrada; a energia não pôde ser restaurada agora e será na próxima abertura do Ardentwave";

// How long an end waits for the log to hold a run the database refused.
constexpr std::chrono::seconds kRunLogWait{2};

bool on_battery(const win::Platform& platform) {
    if (!platform.power) return false;
    const auto status = platform.power->power_status();
    return status && status->ac_line_status == 0;
}

// Closes the targets (the first 50) as one journalled operation: its row is
// written first, and without it nothing is closed. True when the quit
// stopped it before the last target.
Result<bool> close_apps(GamingEngine& engine, BoostSession& record, const StartOptions& options,
                        const process::Lists& lists) {
    store::OperationSpec journal_row;
    journal_row.category = "process";
    journal_row.description = fmt::format("Boost {}: fechar aplicativos", record.game.name);
    journal_row.batch_id = record.id;
    journal_row.before = ordered_json(json{{"targets", options.close.size()}});
    journal_row.risk = store::Risk::Medium;
    auto pending = engine.store()->begin_operation(journal_row);
    if (!pending) return fail(std::move(pending.error()));

    const auto env = process::process_env(engine.platform());
    const std::size_t n = std::min(options.close.size(), kMaxCloses);
    std::size_t left = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The quit closes nothing more; the close under way has ended.
        if (stop_requested(engine.options().quitting.get())) {
            left = n - i;
            break;
        }
        auto outcome = process::close_gracefully(env, options.close[i], lists.protected_names, kCloseWaitMs);
        if (!outcome) {
            record.not_closed.push_back(outcome.error().display());
            continue;
        }
        switch (outcome->kind) {
            case process::CloseOutcome::Kind::Closed: record.closed_apps.push_back(outcome->name); break;
            case process::CloseOutcome::Kind::StillRunning:
                record.not_closed.push_back(fmt::format("{}: não fechou (pode estar pedindo para salvar)", outcome->name));
                break;
            case process::CloseOutcome::Kind::NoWindow:
                record.not_closed.push_back(fmt::format("{}: sem janela — não forçamos o encerramento", outcome->name));
                break;
        }
    }
    std::optional<std::string> message;
    if (left > 0) {
        message = process::closes_left_at_quit_text(left);
        record.not_closed.push_back(*message);
    }
    store::SnapshotStore::finish_operation(
        std::move(*pending), store::OperationStatus::Succeeded,
        ordered_json(json{{"closed", record.closed_apps}, {"not_closed", record.not_closed}}), message);
    return left > 0;
}

// A start that the quit reached before its session went in: what it closed,
// and that nothing else was changed.
CoreError start_cut_short_error(const BoostSession& record) {
    if (record.closed_apps.empty())
        return CoreError::win("O Ardentwave está encerrando; a sessão não foi iniciada e nada foi alterado.");
    return CoreError::win(fmt::format(
        "O Ardentwave está encerrando; a sessão não foi iniciada. Aplicativos fechados antes: {}; nada mais foi "
        "alterado.",
        fmt::join(record.closed_apps, ", ")));
}

// The power step: journalled, and its pending row written before the switch.
// Fails only when its journal row is refused.
Result<std::optional<SessionPower>> apply_power(GamingEngine& engine, BoostSession& record) {
    const win::Platform& p = engine.platform();
    const auto choice = choose_power_boost(*p.power);
    if (!choice.available || choice.kind == PowerBoostKind::None || !choice.target_guid) {
        record.power_note = choice.reason;
        return std::nullopt;
    }
    PowerRestore restore;
    json payload = json::object();
    if (choice.kind == PowerBoostKind::Scheme) {
        const auto active = win::active_power_scheme(*p.power);
        if (!active) return std::nullopt;
        restore.kind = PowerRestore::Kind::Scheme;
        restore.guid = *active;
        payload["guid"] = *active;
    } else {
        const auto overlay = win::effective_power_overlay(*p.power);
        if (!overlay) return std::nullopt;
        restore.kind = PowerRestore::Kind::Overlay;
        restore.overlay = *overlay;
        payload["overlay"] = *overlay;
        if (auto pair = win::read_power_overlays(*p.registry)) {
            restore.pair = std::make_pair(pair->ac, pair->dc);
            payload["pair"] = json::array({pair->ac, pair->dc});
        } else {
            payload["pair"] = nullptr;
        }
    }
    restore.target = *choice.target_guid;
    const std::string target_name = choice.target_name.value_or("");
    store::OperationSpec journal_row;
    journal_row.category = "power";
    journal_row.description = fmt::format("Energia: {}", target_name);
    journal_row.batch_id = record.id;
    journal_row.before = ordered_json(payload);
    journal_row.risk = store::Risk::Low;
    journal_row.reversible = true;
    auto begun = engine.store()->begin_operation(journal_row);
    if (!begun) {
        // Without its row the switch could not be undone from the history: not made.
        record.power_note = begun.error().display();
        return fail(std::move(begun.error()));
    }
    auto pending = std::move(*begun);
    const std::string op_id = pending.record.id;
    payload["op_id"] = op_id;
    // What the next start compares the machine with before it sets anything back.
    payload["target"] = *choice.target_guid;

    auto row = engine.add_pending_restore("power", payload);
    if (!row) {
        const std::string text = row.error().display();
        store::SnapshotStore::finish_operation(std::move(pending), store::OperationStatus::Failed, nullptr, text);
        record.power_note = text;
        return std::nullopt;
    }
    auto switched = choice.kind == PowerBoostKind::Overlay ? win::set_power_overlay(*p.power, *choice.target_guid)
                                                                 : win::set_active_power_scheme(*p.power, *choice.target_guid);
    if (!switched) {
        (void)engine.store()->delete_pending_restore(*row);
        store::SnapshotStore::finish_operation(std::move(pending), store::OperationStatus::Failed, nullptr,
                                               switched.error().display());
        record.power_note = switched.error().display();
        return std::nullopt;
    }
    store::SnapshotStore::finish_operation(std::move(pending), store::OperationStatus::Succeeded,
                                           ordered_json(json{{"target", *choice.target_guid}}), std::nullopt);
    record.power_applied = target_name;
    return SessionPower{op_id, std::move(restore), *row, std::move(payload)};
}

Result<Game> default_find_game(GamingEngine& engine, std::string_view id) {
    return find_game(*engine.store(), engine.platform(), id);
}

}  // namespace

GamingEngine::GamingEngine(std::shared_ptr<store::SnapshotStore> store, std::shared_ptr<monitor::MonitorShared> monitor,
                           win::Platform platform, EngineOptions options)
    : store_(std::move(store)),
      monitor_(std::move(monitor)),
      platform_(std::move(platform)),
      options_(std::move(options)) {
    if (!options_.clock) options_.clock = system_clock();
    if (!options_.start_thread)
        options_.start_thread = [](std::function<void(std::stop_token)> body) { return std::jthread(std::move(body)); };
}

GamingEngine::~GamingEngine() {
    std::unique_ptr<ActiveSession> live;
    std::jthread finished;
    {
        auto slot = slot_.lock();
        live = std::move(slot->live);
        finished = std::move(slot->finished_sampler);
    }
    // Joined outside the lock, which a sampler's tick takes.
    live.reset();
}

Result<std::int64_t> GamingEngine::add_pending_restore(std::string_view kind, const json& payload) {
    auto row = store_->add_pending_restore(kind, payload);
    if (options_.after_pending_write) options_.after_pending_write();
    return row;
}

namespace {

// Holds the slot for a start; gives it back unless the session went in.
class StartReservation {
public:
    explicit StartReservation(GamingEngine& engine) : engine_(engine) {}
    StartReservation(const StartReservation&) = delete;
    StartReservation& operator=(const StartReservation&) = delete;
    ~StartReservation() {
        if (held_) engine_.slot().lock()->starting = false;
    }
    // Takes the slot; the refusal when the program quits, Busy when a
    // session starts, runs or ends. A sampler that ended its own session is
    // joined here, outside the lock.
    Result<void> take() {
        std::jthread finished;
        {
            auto slot = engine_.slot().lock();
            if (quitting(engine_)) return fail(quitting_error());
            if (slot->taken()) return fail(CoreError::busy("já existe uma sessão de boost ativa"));
            slot->starting = true;
            slot->unstored_end.reset();
            finished = std::move(slot->finished_sampler);
        }
        held_ = true;
        return {};
    }
    void release_into(SlotState& slot) noexcept {
        slot.starting = false;
        held_ = false;
    }

private:
    GamingEngine& engine_;
    bool held_ = false;
};

}  // namespace

Result<BoostSession> start_session(GamingEngine& engine, const StartOptions& options, const process::Lists& lists) {
    StartReservation reservation(engine);
    if (auto taken = reservation.take(); !taken) return fail(std::move(taken.error()));
    auto game = engine.options().find_game ? engine.options().find_game(options.game_id)
                                           : default_find_game(engine, options.game_id);
    if (!game) return fail(std::move(game.error()));

    BoostSession record;
    record.id = new_id("boost");
    record.started_at = engine.clock().wall_ms();
    record.game = std::move(*game);
    record.mode = options.measure_only ? SessionMode::Baseline : SessionMode::Boost;
    const bool boost = record.mode == SessionMode::Boost;

    if (boost && !options.close.empty()) {
        auto cut_short = close_apps(engine, record, options, lists);
        if (!cut_short) return fail(std::move(cut_short.error()));
        // The quit stopped the closes: nothing is boosted and nothing is left
        // to restore, as the session does not go in.
        if (*cut_short) return fail(start_cut_short_error(record));
    }
    // A quit during the last close, or before a start with nothing to close,
    // stops it here as well: nothing is switched, captured or launched.
    if (quitting(engine)) return fail(start_cut_short_error(record));
    std::optional<SessionPower> power;
    if (boost && options.power) {
        auto applied = apply_power(engine, record);
        // A database that refuses the power step's journal row refuses the
        // sampler's restore rows too: a session started now could change
        // nothing. Refused before the game starts, unless applications were
        // closed for it already.
        if (!applied && record.closed_apps.empty()) return fail(std::move(applied.error()));
        if (applied) power = std::move(*applied);
    }

    std::optional<win::EtwCapture> capture;
    if (engine.platform().trace) {
        auto started = win::start_present_capture(engine.platform().trace);
        if (started) {
            capture = std::move(*started);
        } else {
            record.fps_reason =
                win::is_elevated(*engine.platform().system) ? started.error().display() : std::string(kNotElevatedReason);
        }
    } else {
        record.fps_reason = std::string(kNotElevatedReason);
    }

    if (options.launch) {
        auto launched = launch_game(engine.platform(), record.game, win::is_elevated(*engine.platform().system));
        if (!launched) record.restore_notes.push_back(fmt::format("Não foi possível iniciar o jogo: {}", launched.error().display()));
    }

    if (engine.monitor()) engine.monitor()->slow.store(true);

    auto session = std::make_unique<ActiveSession>();
    session->record = record;
    session->capture = std::move(capture);
    session->power_restore = std::move(power);
    SamplerConfig config;
    config.lists = lists;
    if (boost) {
        for (std::size_t i = 0; i < options.reduce.size() && i < kMaxReduce; ++i)
            config.reduce_set.insert(ascii_lower(options.reduce[i]));
        config.priority = options.priority;
    }
    bool started = true;
    {
        auto slot = engine.slot().lock();
        ActiveSession& live = *session;
        slot->live = std::move(session);
        reservation.release_into(*slot);
        // Started under the lock, so its first tick finds the session in place.
        try {
            live.sampler = engine.options().start_thread(
                [&engine, &live, config = std::move(config)](std::stop_token stop) {
                    session_sampler_loop(engine, live, config, std::move(stop));
                });
        } catch (const std::system_error&) {
            started = false;
        }
    }
    if (!started) {
        // A session without its sampler would never end by itself: undo it now.
        (void)end_session(engine, "Falha ao iniciar a amostragem da sessão");
        return fail(CoreError::io(IoError::other("não foi possível iniciar a thread aw-boost")));
    }

    log::info(kLogTarget, "sessão de jogo iniciada",
              {{"game", record.game.name}, {"mode", boost ? std::string_view("Boost") : std::string_view("Baseline")}});
    return record;
}

SessionStats summarize_session(const ActiveSession& s, std::span<const win::GpuAdapter> adapters) {
    SessionStats stats = stats_from_accumulators(s.accumulators);
    if (s.main_chain) {
        auto it = s.frame_times.find(*s.main_chain);
        if (it != s.frame_times.end()) stats.fps = it->second.stats();
    }
    apply_adapter(stats, s.adapter_ticks, adapters);
    return stats;
}

namespace {

std::span<const win::GpuAdapter> adapters_of(const GamingEngine& engine) {
    if (engine.monitor()) return engine.monitor()->adapters;
    return {};
}

BoostSession live_record(const ActiveSession& session, std::span<const win::GpuAdapter> adapters) {
    BoostSession copy = session.record;
    copy.stats = summarize_session(session, adapters);
    return copy;
}

// Empties the slot of the ending session when the end is over, stored or not.
class EndingShown {
public:
    explicit EndingShown(GamingEngine& engine) : engine_(engine) {}
    EndingShown(const EndingShown&) = delete;
    EndingShown& operator=(const EndingShown&) = delete;
    ~EndingShown() { engine_.slot().lock()->ending.reset(); }

private:
    GamingEngine& engine_;
};

}  // namespace

std::optional<BoostSession> current_session(GamingEngine& engine) {
    const auto adapters = adapters_of(engine);
    auto slot = engine.slot().lock();
    if (slot->live) return live_record(*slot->live, adapters);
    return slot->ending;
}

std::optional<CoreError> unstored_end(GamingEngine& engine) { return engine.slot().lock()->unstored_end; }

bool quitting(const GamingEngine& engine) noexcept { return stop_requested(engine.options().quitting.get()); }

bool end_session_when_settled(GamingEngine& engine, std::string_view why, std::chrono::steady_clock::time_point until) {
    for (;;) {
        {
            auto slot = engine.slot().lock();
            if (!slot.wait_until(until, [](const SlotState& s) { return !s.starting && !s.ending; })) return false;
            if (!slot->live) return true;
        }
        // Another end may take the session first: then that end is waited for.
        auto ended = end_session(engine, why);
        if (ended || ended.error().kind() != ErrorKind::NotFound) return true;
    }
}

Result<BoostSession> end_session(GamingEngine& engine, std::string_view why, store::Unrecorded* unrecorded) {
    const auto adapters = adapters_of(engine);
    std::unique_ptr<ActiveSession> session;
    std::jthread sampler;
    {
        auto slot = engine.slot().lock();
        if (!slot->live) return fail(CoreError::not_found("nenhuma sessão ativa"));
        session = std::move(slot->live);
        // Until its run is stored, the live view answers the session as it stood.
        slot->ending = live_record(*session, adapters);
        sampler = std::move(session->sampler);
        if (sampler.get_id() == std::this_thread::get_id()) slot->finished_sampler = std::move(sampler);
    }
    const EndingShown shown(engine);
    // The sampler stops at once (or after the one change it is making) and
    // touches the session no more.
    if (sampler.joinable()) {
        sampler.request_stop();
        sampler.join();
    }

    // The bookkeeping (marking the power operation undone, dropping the
    // restore rows, learning the game's executables) never stops the run's
    // own write: a failure is logged and skipped. Its writes share one wait
    // for another program's lock; those that met the lock are tried again
    // once the run is stored, so that the next start replays nothing that
    // this end has restored.
    std::vector<std::function<Result<void>()>> retry;
    std::optional<store::SharedLockWait> bookkeeping_wait(std::in_place);
    auto bookkeep = [&](std::string_view what, std::function<Result<void>()> write) {
        auto r = write();
        if (r) return;
        log::warn(kLogTarget, "registro do fim da sessão não gravado", {{"what", what}, {"e", r.error().display()}});
        retry.push_back(std::move(write));
    };

    const bool had_capture = session->capture.has_value();
    if (session->capture) {
        win::stop_present_capture(std::move(*session->capture));
        session->capture.reset();
    }
    BoostSession record = std::move(session->record);
    record.stats = summarize_session(*session, adapters);

    // The machine first: nothing that waits for the database (another
    // program may hold it, and at the quit its wait has a budget) comes
    // before the power plan and the priorities are set back.
    const win::Platform& platform = engine.platform();
    bool power_left = false;
    bool power_kept = false;
    std::optional<SessionPower> restored_power;
    if (auto power = std::move(session->power_restore)) {
        session->power_restore.reset();
        auto restored = restore_power(platform, power->restore);
        if (!restored) {
            power_left = true;
            record.restore_notes.push_back(fmt::format("Falha ao restaurar a energia: {}", restored.error().display()));
        } else {
            power_kept = restored->kept;
            if (restored->kept)
                record.restore_notes.emplace_back(kPowerKeptDuring);
            else
                record.restore_notes.emplace_back("Configuração de energia anterior restaurada.");
            if (restored->note) record.restore_notes.push_back(*restored->note);
            restored_power = std::move(*power);
        }
    }
    if (!session->changed.empty()) {
        const PrioritiesSetBack set_back = restore_priorities(platform, session->changed);
        record.restore_notes.push_back(fmt::format(
            "Prioridade e energia restauradas em {} de {} processo(s); os demais já tinham fechado.",
            set_back.restored + set_back.already, session->changed.size()));
        if (set_back.kept > 0) record.restore_notes.push_back(priorities_kept_text(set_back.kept, "durante a sessão"));
    }
    // The rows of what was set back: until deleted, kept where the
    // database's lock does not reach, so that the next start replays none.
    std::vector<SetBackRow> rows_left;
    auto drop_row = [&](std::string_view what, SetBackRow row) {
        rows_left.push_back(row);
        bookkeep(what, [&engine, &rows_left, id = row.id]() -> Result<void> {
            auto deleted = engine.store()->delete_pending_restore(id);
            if (deleted) std::erase_if(rows_left, [id](const SetBackRow& r) { return r.id == id; });
            return deleted;
        });
    };
    if (restored_power) {
        // A plan the user chose during the session was not set back: the
        // power step is not undone, its row in the history stays as it is.
        if (!power_kept)
            bookkeep("power", [&engine, op_id = restored_power->op_id] {
                return engine.store()->mark_operation_rolled_back(op_id, "Restaurado ao encerrar a sessão");
            });
        drop_row("power_row", SetBackRow{restored_power->row_id, "power", restored_power->row_payload});
    }
    if (session->procs_row)
        drop_row("procs_row", SetBackRow{*session->procs_row, "procs", procs_payload(session->procs_row_items)});
    const auto keep_rows_left = [&] {
        if (rows_left.empty() || !engine.options().keep_set_back_rows) return;
        engine.options().keep_set_back_rows(rows_left);
    };

    if (had_capture && record.game_seen && !record.stats.fps) record.fps_reason = std::string(kNoFramesReason);

    if (!session->learned_exes.empty()) {
        if (engine.options().learn_exes)
            engine.options().learn_exes(record.game.id, session->learned_exes);
        else
            bookkeep("known_exes", [&engine, game = record.game.id, exes = session->learned_exes] {
                return learn_known_exes(*engine.store(), game, exes);
            });
    }
    // Only what met the lock is worth a second try.
    if (!bookkeeping_wait->ran_out()) retry.clear();
    bookkeeping_wait.reset();
    if (engine.monitor()) engine.monitor()->slow.store(false);
    record.ended_at = engine.clock().wall_ms();
    const std::uint64_t ram_total = engine.monitor() ? monitor::monitor_system_info(*engine.monitor()).ram_total : 0;
    record.bottlenecks = bottlenecks(record.stats, ram_total);
    record.restore_notes.push_back(fmt::format("Sessão encerrada: {}.", why));

    const ordered_json report = boost_session_json(record);
    Result<void> saved = [&] {
        // The run waits for a lock like any other write (at a quit, within
        // the quit's budget).
        const store::SharedLockWait run_wait;
        return engine.store()->save_run(record.id, "boost", report);
    }();
    if (!saved) {
        // The user must not lose the session's figures silently: the whole
        // summary goes to the log with the error, and the live view answers
        // the error until the next session starts.
        const std::string text = report.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        const bool logged = log::emit_kept(
            log::Level::Error, kLogTarget, "sessão de jogo não gravada",
            {{"e", saved.error().display()}, {"game", record.game.name}, {"session", text}}, kRunLogWait);
        // The session did end: no answer says that nothing changed.
        const std::string_view done = power_left ? kEndedPowerLeft : kEndedSetBack;
        CoreError error = CoreError::win(store::unrecorded_text(done, saved.error()));
        keep_rows_left();
        engine.slot().lock()->unstored_end = error;
        // At the quit the database's own error would say less than what
        // happened: the caller (the user's stop) learns that the session
        // ended, what the machine is like now and where its run is.
        if (quitting(engine)) return fail(CoreError::win(unstored_end_at_quit_text(power_left, saved.error().text(), logged)));
        if (!unrecorded) return fail(std::move(error));
        // The session ended and the machine was set back: that is the answer.
        unrecorded->note(done, saved.error());
        return record;
    }
    if (!retry.empty()) {
        const store::SharedLockWait retry_wait;
        for (auto& write : retry)
            if (auto r = write(); !r)
                log::warn(kLogTarget, "registro do fim da sessão não gravado", {{"e", r.error().display()}});
    }
    keep_rows_left();
    log::info(kLogTarget, "sessão de jogo encerrada", {{"game", record.game.name}, {"why", why}});
    return record;
}

namespace {

// The scheme or overlay active now, in the form the session's row keeps.
std::optional<std::string> power_now(const win::Platform& platform, PowerRestore::Kind kind) {
    return kind == PowerRestore::Kind::Scheme ? win::active_power_scheme(*platform.power)
                                              : win::effective_power_overlay(*platform.power);
}

// Where a process stands against what a session set: gone (or another
// process under its pid, or one that cannot be reached), still as the session
// left it, back at Normal (as before the session), or changed since.
enum class PriorityNow : std::uint8_t { Gone, AsSet, Before, Changed };

PriorityNow priority_now(const process::ProcessEnv& env, const Changed& c) {
    const process::NameSet none;
    auto checked = process::check_target(env, process::Target{c.pid, c.start_time}, none, 0);
    if (!checked) return PriorityNow::Gone;
    const auto cls = checked->handle->priority_class();
    if (!cls) return PriorityNow::Gone;
    const auto now = process::priority_level_of(*cls);
    if (c.level && now == c.level) return PriorityNow::AsSet;
    if (now == process::PriorityLevel::Normal) return PriorityNow::Before;
    if (c.level) return PriorityNow::Changed;
    // A row from before the level was kept: either level a session sets.
    return now && *now != process::PriorityLevel::Normal ? PriorityNow::AsSet : PriorityNow::Changed;
}

}  // namespace

Result<PowerSetBack> restore_power(const win::Platform& platform, const PowerRestore& restore) {
    // Already as before: nothing to set back. The user's own choice since the
    // switch stays; a state that cannot be read is set back, as the
    // session's is the likely one.
    if (const auto now = power_now(platform, restore.kind)) {
        const std::string& before = restore.kind == PowerRestore::Kind::Scheme ? restore.guid : restore.overlay;
        if (!before.empty() && iequals_ascii(*now, before)) return PowerSetBack{false, true, std::nullopt};
        if (!restore.target.empty() && !iequals_ascii(*now, restore.target))
            return PowerSetBack{true, false, std::nullopt};
    }
    if (restore.kind == PowerRestore::Kind::Scheme) {
        auto r = win::set_active_power_scheme(*platform.power, restore.guid);
        if (!r) return fail(std::move(r.error()));
        return PowerSetBack{};
    }
    std::string target = restore.overlay;
    if (restore.pair) target = on_battery(platform) ? restore.pair->second : restore.pair->first;
    auto r = win::set_power_overlay(*platform.power, target);
    if (!r) return fail(std::move(r.error()));
    if (restore.pair && platform.registry) {
        if (auto now = win::read_power_overlays(*platform.registry);
            now && (now->ac != restore.pair->first || now->dc != restore.pair->second)) {
            return PowerSetBack{false, false, fmt::format(
                "O modo de energia ficou em \"{}\" na tomada e \"{}\" na bateria; antes era \"{}\" e \"{}\". Ajuste em "
                "Configurações > Energia se preferir.",
                win::power_overlay_label(now->ac), win::power_overlay_label(now->dc),
                win::power_overlay_label(restore.pair->first), win::power_overlay_label(restore.pair->second))};
        }
    }
    return PowerSetBack{};
}

PrioritiesSetBack restore_priorities(const win::Platform& platform, const std::vector<Changed>& items) {
    const auto env = process::process_env(platform);
    const process::NameSet none;
    PrioritiesSetBack out;
    for (const auto& c : items) {
        const process::Target target{c.pid, c.start_time};
        // A record with a priority is judged by it (its throttling, which
        // cannot be read back, is set to the default in any case, which
        // changes nothing where it is already); one without is counted when
        // its throttling was set.
        std::optional<PriorityNow> now;
        if (c.priority) now = priority_now(env, c);
        bool set = false;
        if (now == PriorityNow::AsSet)
            set = process::set_priority(env, target, none, process::PriorityLevel::Normal).has_value();
        const bool throttled =
            c.throttle && process::set_efficiency_mode(env, target, none, process::EfficiencyMode::Default).has_value();
        if (!now) {
            if (throttled) {
                ++out.restored;
                ++out.unlooked;
            }
        } else if (*now == PriorityNow::Before) {
            ++out.already;
        } else if (*now == PriorityNow::Changed) {
            ++out.kept;
        } else if (set) {
            ++out.restored;
        }
    }
    return out;
}

namespace {

std::optional<PowerRestore> power_restore_from_row(const json& payload) {
    if (!payload.is_object()) return std::nullopt;
    std::optional<PowerRestore> restore;
    if (auto g = payload.find("guid"); g != payload.end() && g->is_string()) {
        restore = PowerRestore{PowerRestore::Kind::Scheme, g->get<std::string>(), {}, std::nullopt, {}};
    } else if (auto o = payload.find("overlay"); o != payload.end() && o->is_string()) {
        restore = PowerRestore{PowerRestore::Kind::Overlay, {}, o->get<std::string>(), std::nullopt, {}};
        if (auto p = payload.find("pair"); p != payload.end() && p->is_array() && p->size() == 2 &&
                                           (*p)[0].is_string() && (*p)[1].is_string())
            restore->pair = std::make_pair((*p)[0].get<std::string>(), (*p)[1].get<std::string>());
    }
    if (restore)
        if (auto t = payload.find("target"); t != payload.end() && t->is_string()) restore->target = t->get<std::string>();
    return restore;
}

// A row from before the target was kept: the power step's journal row says
// what it switched to, once the switch was made.
void target_from_journal(store::SnapshotStore& store, const json& payload, PowerRestore& restore) {
    if (!restore.target.empty()) return;
    const auto op = payload.find("op_id");
    if (op == payload.end() || !op->is_string()) return;
    auto record = store.get_operation(op->get<std::string>());
    if (!record || !*record || (*record)->status != store::OperationStatus::Succeeded) return;
    const json after = json::parse((*record)->after.dump(), nullptr, false);
    if (auto t = after.find("target"); after.is_object() && t != after.end() && t->is_string())
        restore.target = t->get<std::string>();
}

// The power step's history row, once its switch is no longer in effect; an
// error is ignored (the database is held: the row stays as it was).
void mark_power_step_restored(store::SnapshotStore& store, const std::string& op_id, std::string_view message) {
    if (auto record = store.get_operation(op_id); record && *record && (*record)->status == store::OperationStatus::RolledBack)
        return;
    (void)store.mark_operation_rolled_back(op_id, std::string(message));
}

}  // namespace

std::vector<std::string> recover_pending_restore(GamingEngine& engine, std::span<const SetBackRow> set_back) {
    std::vector<std::string> notes;
    if (!engine.store()) return notes;
    auto rows = engine.store()->list_pending_restores();
    if (!rows) return notes;
    for (const auto& row : *rows) {
        const json payload = json::parse(row.payload.dump(), nullptr, false);
        const bool ended_in_order = std::any_of(set_back.begin(), set_back.end(), [&](const SetBackRow& r) {
            return r.id == row.id && r.kind == row.kind && r.payload == payload;
        });
        if (row.kind == "power") {
            if (auto restore = power_restore_from_row(payload)) {
                target_from_journal(*engine.store(), payload, *restore);
                auto restored = restore_power(engine.platform(), *restore);
                const auto op = payload.find("op_id");
                const bool has_op = op != payload.end() && op->is_string();
                if (!restored) {
                    notes.push_back(fmt::format("Falha ao restaurar a energia: {}", restored.error().display()));
                } else if (restored->kept) {
                    notes.emplace_back(kPowerKeptSince);
                } else if (restored->already) {
                    // An end set it back and could not write so: the history
                    // learns it now, and there is nothing to tell.
                    log::info(kLogTarget, "energia já restaurada ao encerrar", {{"row", row.id}});
                    if (has_op) mark_power_step_restored(*engine.store(), op->get<std::string>(), "Restaurado ao encerrar a sessão");
                } else {
                    notes.emplace_back("Configuração de energia anterior restaurada após encerramento inesperado.");
                    if (restored->note) notes.push_back(*restored->note);
                    if (has_op)
                        mark_power_step_restored(*engine.store(), op->get<std::string>(),
                                                 "Restaurado na recuperação após encerramento inesperado");
                }
            }
        } else if (row.kind == "procs") {
            std::vector<Changed> items;
            if (payload.is_object())
                if (auto it = payload.find("items"); it != payload.end() && it->is_array()) {
                    for (const auto& e : *it) {
                        auto c = changed_from_json(e);
                        if (!c) {
                            items.clear();
                            break;
                        }
                        items.push_back(std::move(*c));
                    }
                }
            const PrioritiesSetBack set_back = restore_priorities(engine.platform(), items);
            // A throttling cannot be read back: it is taken as an orderly end
            // named it, or as the rest of its session shows it (an end that
            // set every process it can be looked at back set it back too).
            const std::size_t looked_restored = set_back.restored - set_back.unlooked;
            const bool looked_any = looked_restored + set_back.already + set_back.kept > 0;
            const bool unlooked_already = ended_in_order || (looked_any && looked_restored == 0);
            const std::size_t restored = unlooked_already ? looked_restored : set_back.restored;
            if (restored > 0)
                notes.push_back(fmt::format(
                    "Prioridade e energia de {} processo(s) restauradas após encerramento inesperado.", restored));
            if (set_back.kept > 0)
                notes.push_back(priorities_kept_text(set_back.kept, "depois da sessão de jogo interrompida"));
        }
        (void)engine.store()->delete_pending_restore(row.id);
    }
    return notes;
}

}  // namespace aw::gaming
