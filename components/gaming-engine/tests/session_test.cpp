#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <system_error>

#include <fmt/format.h>

#include "aw/common/log.hpp"
#include "support/gaming_fixture.hpp"

namespace aw::gaming {
namespace {

using testing::EngineFixture;
using testing::kBalanced;
using testing::kHigh;
using testing::kUltimate;

StartOptions boost_options() {
    StartOptions o;
    o.game_id = "steam:100";
    o.power = true;
    o.priority = true;
    return o;
}

std::optional<store::OperationRecord> operation(store::SnapshotStore& s, std::string_view category) {
    auto ops = s.list_operations(50);
    if (!ops) return std::nullopt;
    for (const auto& op : *ops)
        if (op.category == category) return op;
    return std::nullopt;
}

class Session : public EngineFixture {};

TEST_F(Session, ThePowerRowIsWrittenBeforeTheSwitchAndTheEndRestoresAndStoresTheRun) {
    std::vector<std::string> active_at_write;
    EngineOptions options;
    options.after_pending_write = [&] { active_at_write.push_back(power_->active); };
    auto& e = engine(options);
    power_->schemes.push_back({kUltimate, "Desempenho maximo"});

    auto started = start_session(e, boost_options(), {});
    ASSERT_TRUE(started.has_value()) << started.error().display();
    EXPECT_EQ(started->power_applied, "Desempenho maximo");
    EXPECT_EQ(power_->active, kUltimate);
    EXPECT_EQ(active_at_write, std::vector<std::string>{kBalanced});
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, "power");
    const auto op = operation(*store_, "power");
    ASSERT_TRUE(op.has_value());
    EXPECT_EQ(op->status, store::OperationStatus::Succeeded);
    EXPECT_EQ(op->description, "Energia: Desempenho maximo");
    EXPECT_EQ(r[0].payload.dump(), aw::json({{"guid", kBalanced}, {"op_id", op->id}, {"target", kUltimate}}).dump());
    // Not elevated: frames are not measured, and the record says why.
    EXPECT_EQ(started->fps_reason,
              "Medir FPS exige executar o Ardentwave como administrador (captura dos eventos de apresentação do "
              "Windows, o mesmo método do PresentMon).");
    ASSERT_TRUE(current_session(e).has_value());
    EXPECT_EQ(current_session(e)->id, started->id);

    auto ended = end_session(e, "Encerrada pelo usuário");
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(power_->active, kBalanced);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(operation(*store_, "power")->status, store::OperationStatus::RolledBack);
    EXPECT_EQ(ended->restore_notes, (std::vector<std::string>{"Configuração de energia anterior restaurada.",
                                                              "Sessão encerrada: Encerrada pelo usuário."}));
    EXPECT_EQ(ended->bottlenecks, std::vector<std::string>{std::string(kShortSessionText)});
    auto runs = store_->list_runs(5);
    ASSERT_TRUE(runs && runs->size() == 1);
    EXPECT_EQ((*runs)[0].id, started->id);
    EXPECT_EQ((*runs)[0].kind, "boost");
    EXPECT_EQ((*runs)[0].report, boost_session_json(*ended));
    EXPECT_FALSE(current_session(e).has_value());

    auto again = end_session(e, "Encerrada pelo usuário");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().display(), "Não encontrado: nenhuma sessão ativa");
}

TEST_F(Session, AFailedSwitchLeavesNoRowAndAFailedOperation) {
    auto& e = engine();
    power_->set_error = 5;
    auto started = start_session(e, boost_options(), {});
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(started->power_applied.has_value());
    EXPECT_EQ(started->power_note, "PowerSetActiveScheme falhou: código 5");
    EXPECT_TRUE(rows().empty());
    const auto op = operation(*store_, "power");
    ASSERT_TRUE(op.has_value());
    EXPECT_EQ(op->status, store::OperationStatus::Failed);
    EXPECT_EQ(op->message, "PowerSetActiveScheme falhou: código 5");
}

TEST_F(Session, MeasureOnlyChangesNothingButStillLaunches) {
    auto shell = std::make_shared<testing::FakeShell>();
    platform_.shell = shell;
    auto& e = engine();
    auto o = boost_options();
    o.measure_only = true;
    o.launch = true;
    o.close = {{4242, 1}};
    o.reduce = {"chat.exe"};
    auto started = start_session(e, o, {});
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->mode, SessionMode::Baseline);
    EXPECT_EQ(power_->active, kBalanced);
    EXPECT_FALSE(operation(*store_, "power").has_value());
    EXPECT_FALSE(operation(*store_, "process").has_value());
    ASSERT_EQ(shell->starts.size(), 1u);
    EXPECT_EQ(shell->starts[0].args, std::vector<std::string>{"steam://rungameid/100"});

    auto second = start_session(e, o, {});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().display(), "Ocupado: já existe uma sessão de boost ativa");
}

TEST_F(Session, ClosesAtMostFiftyAndJournalsTheWholeCount) {
    auto& e = engine();
    auto o = boost_options();
    o.power = false;
    for (std::uint32_t i = 0; i < 60; ++i) o.close.push_back({10000 + i, 1});
    auto started = start_session(e, o, {});
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->not_closed.size(), 50u);
    EXPECT_EQ(started->not_closed[0], "Não encontrado: processo 10000 já encerrado");
    const auto op = operation(*store_, "process");
    ASSERT_TRUE(op.has_value());
    EXPECT_EQ(op->before.dump(), R"({"targets":60})");
    EXPECT_EQ(op->batch_id, started->id);
    EXPECT_EQ(op->status, store::OperationStatus::Succeeded);
}

TEST_F(Session, ASamplerThatCannotStartEndsTheSessionAtOnce) {
    EngineOptions options;
    options.start_thread = [](std::function<void(std::stop_token)>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    auto& e = engine(options);
    auto started = start_session(e, boost_options(), {});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind(), ErrorKind::Io);
    EXPECT_FALSE(current_session(e).has_value());
    EXPECT_EQ(power_->active, kBalanced);
    EXPECT_TRUE(rows().empty());
}

// The journal refuses its rows (a trigger, or another program holding the
// database past the wait): a boosted session does not start, whether it would
// close applications or switch the power plan first, since its restore rows
// would be refused as well. Nothing is changed and the game is not launched.
enum class Refusal : std::uint8_t { Trigger, Lock };
struct RefusedJournalCase {
    const char* name;
    bool close;
    Refusal refusal;
    std::string error;
};
void PrintTo(const RefusedJournalCase& c, std::ostream* os) { *os << c.name; }

class RefusedJournal : public EngineFixture, public ::testing::WithParamInterface<RefusedJournalCase> {};

TEST_P(RefusedJournal, ChangesNothingWithoutItsRow) {
    auto shell = std::make_shared<testing::FakeShell>();
    platform_.shell = shell;
    auto& e = engine();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "ardentwave.db").string().c_str(), &db), SQLITE_OK);
    if (GetParam().refusal == Refusal::Trigger) {
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER no_op BEFORE INSERT ON operations BEGIN SELECT RAISE(FAIL, 'cheio'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    } else {
        ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The wait for the lock runs out at once.
        store_->limit_waits(std::chrono::steady_clock::now());
    }
    auto o = boost_options();
    o.launch = true;
    if (GetParam().close) o.close = {{10000, 1}};

    auto started = start_session(e, o, {});
    if (GetParam().refusal == Refusal::Lock) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().display(), GetParam().error);
    EXPECT_EQ(power_->active, kBalanced);
    EXPECT_TRUE(shell->starts.empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(store_->list_operations(10)->empty());
    EXPECT_FALSE(current_session(e).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RefusedJournal,
    ::testing::Values(RefusedJournalCase{"Closes", true, Refusal::Trigger, "Banco de dados: cheio"},
                      RefusedJournalCase{"Power", false, Refusal::Trigger, "Banco de dados: cheio"},
                      RefusedJournalCase{"PowerUnderALock", false, Refusal::Lock,
                                         "Banco de dados: " + std::string(store::kDatabaseInUseText)}),
    [](const ::testing::TestParamInfo<RefusedJournalCase>& i) { return std::string(i.param.name); });

struct CapturingSink final : log::Sink {
    std::vector<std::string> lines;
    bool enabled(log::Level, std::string_view) const noexcept override { return true; }
    void write(const log::Event& e) noexcept override {
        std::string line(e.message);
        log::append_fields_json(line, e.message, e.fields);
        lines.push_back(std::move(line));
    }
};

TEST_F(Session, ARunThatCannotBeStoredIsAnErrorAndTheSummaryIsLogged) {
    auto& e = engine();
    ASSERT_TRUE(start_session(e, boost_options(), {}).has_value());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "ardentwave.db").string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE runs", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    CapturingSink sink;
    auto* previous = log::set_sink(&sink);
    auto ended = end_session(e, "Encerrada pelo usuário");
    log::set_sink(previous);
    ASSERT_FALSE(ended.has_value());
    // The session did end: the text says so, never that nothing changed.
    EXPECT_EQ(ended.error().display(),
              "A sessão foi encerrada e o computador voltou a ser como antes dela, mas o histórico não pôde "
              "registrar isso (no such table: runs).");
    // The power change is undone all the same.
    EXPECT_EQ(power_->active, kBalanced);
    // The live view, which no longer has the session, answers why no run of
    // it will appear, until the next session starts.
    EXPECT_FALSE(current_session(e).has_value());
    const auto unstored = unstored_end(e);
    ASSERT_TRUE(unstored.has_value());
    EXPECT_EQ(unstored->display(), ended.error().display());
    ASSERT_TRUE(start_session(e, boost_options(), {}).has_value());
    EXPECT_FALSE(unstored_end(e).has_value());
    bool logged = false;
    for (const auto& l : sink.lines)
        logged = logged || (l.starts_with("sessão de jogo não gravada") && l.find("Sessão encerrada: Encerrada pelo "
                                                                                  "usuário.") != std::string::npos);
    EXPECT_TRUE(logged);
}

// At the quit (starts are refused), an end whose run cannot be stored says
// what happened instead of the database's error alone: the session ended,
// whether the machine is as it was before it, and whether its run is in the
// log (only when the log took it).
struct UnstoredAtQuitCase {
    const char* name;
    bool power_fails;
    bool log;  // a log that takes the run is there
    const char* text;
};
void PrintTo(const UnstoredAtQuitCase& c, std::ostream* os) { *os << c.name; }

class UnstoredAtQuit : public EngineFixture, public ::testing::WithParamInterface<UnstoredAtQuitCase> {};

TEST_P(UnstoredAtQuit, SaysTheSessionEndedHowTheMachineIsAndWhereItsRunIs) {
    auto& e = engine();
    power_->schemes.push_back({kUltimate, "Desempenho maximo"});
    ASSERT_TRUE(start_session(e, boost_options(), {}).has_value());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "ardentwave.db").string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE runs", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    if (GetParam().power_fails) power_->set_error = 5;

    quit();
    std::optional<log::CaptureSink> log;
    if (GetParam().log) log.emplace();
    auto ended = end_session(e, "Encerrada pelo usuário");
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().kind(), ErrorKind::Win);
    EXPECT_EQ(ended.error().display(), GetParam().text);
    if (log) {
        EXPECT_EQ(log->count("sessão de jogo não gravada"), 1u);
    }
    EXPECT_EQ(power_->active, GetParam().power_fails ? kUltimate : kBalanced);
    // A power plan left on keeps its row for the next start.
    EXPECT_EQ(rows().size(), GetParam().power_fails ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, UnstoredAtQuit,
    ::testing::Values(
        UnstoredAtQuitCase{"MachineRestored", false, true,
                           "Sessão encerrada; o computador voltou a ser como antes dela. O Ardentwave está encerrando e "
                           "não pôde gravar o relatório da sessão no histórico (no such table: runs); ele ficou "
                           "completo no log."},
        UnstoredAtQuitCase{"PowerLeftForTheNextStart", true, true,
                           "Sessão encerrada; a energia não pôde ser restaurada agora e será na próxima abertura do "
                           "Ardentwave. O Ardentwave está encerrando e não pôde gravar o relatório da sessão no "
                           "histórico (no such table: runs); ele ficou completo no log."},
        UnstoredAtQuitCase{"NotInTheLogEither", false, false,
                           "Sessão encerrada; o computador voltou a ser como antes dela. O Ardentwave está encerrando e "
                           "não pôde gravar o relatório da sessão no histórico (no such table: runs); ele também não "
                           "pôde ser gravado no log, e os números da sessão se perderam."}),
    [](const auto& info) { return std::string(info.param.name); });

// The end's bookkeeping fails (the stored game profiles cannot be read, so
// the executable is not learned; or another program holds the database while
// the restores are recorded and lets go before the run is written): the run
// is stored all the same, the profiles stay as they were, and what met the
// lock is recorded once the run is, so no restore row is left to replay.
enum class Bookkeeping : std::uint8_t { UnreadableGameProfiles, LockedUntilTheRun };
struct BookkeepingCase {
    const char* name;
    Bookkeeping fault;
};
void PrintTo(const BookkeepingCase& c, std::ostream* os) { *os << c.name; }

class EndBookkeeping : public EngineFixture, public ::testing::WithParamInterface<BookkeepingCase> {
protected:
    std::string raw_query(const std::string& sql) {
        std::string out;
        sqlite3* db = nullptr;
        sqlite3_open((dir_ / "ardentwave.db").string().c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
};

TEST_P(EndBookkeeping, FailsWithoutCostingTheRun) {
    const std::string damaged = R"({"steam:100": {"known_exes": [)";
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "ardentwave.db").string().c_str(), &holder), SQLITE_OK);
    EngineOptions options;
    options.find_game = [this](std::string_view) -> Result<Game> { return game_; };
    options.start_thread = [](std::function<void(std::stop_token)>) { return std::jthread(); };
    if (GetParam().fault == Bookkeeping::UnreadableGameProfiles) {
        ASSERT_EQ(sqlite3_exec(holder, ("INSERT INTO settings VALUES ('game_profiles', '" + damaged + "')").c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    } else {
        // Let go when the end learns the executables: after the restore rows
        // met the lock, before the run is written.
        options.learn_exes = [&](std::string_view, const std::vector<std::string>&) {
            sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
        };
    }
    engine_ = std::make_shared<GamingEngine>(store_, nullptr, platform_, options);
    auto& e = *engine_;
    power_->schemes.push_back({kUltimate, "Desempenho maximo"});
    auto started = start_session(e, boost_options(), {});
    ASSERT_TRUE(started.has_value()) << started.error().display();
    {
        SamplerConfig config;
        config.priority = true;
        int absent = 0;
        TickInput in;
        in.processes = {entry_of(add_game_process(500))};
        auto slot = e.slot().lock();
        sampler_tick(e, *slot->live, config, absent, in);
    }
    ASSERT_EQ(rows().size(), 2u);
    if (GetParam().fault == Bookkeeping::LockedUntilTheRun) {
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The bookkeeping's wait runs out at once.
        store_->limit_waits(std::chrono::steady_clock::now());
    }

    auto ended = end_session(e, "Jogo encerrado");
    sqlite3_close(holder);
    ASSERT_TRUE(ended.has_value()) << ended.error().display();
    EXPECT_EQ(power_->active, kBalanced);
    auto runs = store_->list_runs(10);
    ASSERT_TRUE(runs.has_value());
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ((*runs)[0].id, started->id);
    EXPECT_TRUE(rows().empty());
    const auto op = operation(*store_, "power");
    ASSERT_TRUE(op.has_value());
    EXPECT_EQ(op->status, store::OperationStatus::RolledBack);
    if (GetParam().fault == Bookkeeping::UnreadableGameProfiles) {
        EXPECT_EQ(raw_query("SELECT value_json FROM settings WHERE key = 'game_profiles'"), damaged);
    }
    EXPECT_FALSE(unstored_end(e).has_value());
}

// Another program holds the database when the session ends: the power plan
// and the raised priority are set back before any write waits for it, so a
// long-held lock (and, at the quit, the end of its budget) never keeps the
// machine boosted.
TEST_F(EndBookkeeping, TheMachineIsSetBackBeforeAnyWriteWaitsForTheDatabase) {
    EngineOptions options;
    options.find_game = [this](std::string_view) -> Result<Game> { return game_; };
    options.start_thread = [](std::function<void(std::stop_token)>) { return std::jthread(); };
    engine_ = std::make_shared<GamingEngine>(store_, nullptr, platform_, options);
    auto& e = *engine_;
    power_->schemes.push_back({kUltimate, "Desempenho maximo"});
    ASSERT_TRUE(start_session(e, boost_options(), {}).has_value());
    auto& game = add_game_process(500);
    {
        SamplerConfig config;
        config.priority = true;
        int absent = 0;
        TickInput in;
        in.processes = {entry_of(game)};
        auto slot = e.slot().lock();
        sampler_tick(e, *slot->live, config, absent, in);
    }
    ASSERT_NE(game.priority, win::priority_class::normal);

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "ardentwave.db").string().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::optional<std::pair<std::string, std::uint32_t>> at_first_wait;
    store_->on_lock_wait([&] {
        if (at_first_wait) return;
        at_first_wait.emplace(power_->active, game.priority);
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    });
    auto ended = end_session(e, "Encerrada pelo usuário");
    store_->on_lock_wait(nullptr);
    sqlite3_close(holder);
    ASSERT_TRUE(ended.has_value()) << ended.error().display();
    ASSERT_TRUE(at_first_wait.has_value()) << "no write of the end met the lock";
    EXPECT_EQ(at_first_wait->first, kBalanced);
    EXPECT_EQ(at_first_wait->second, win::priority_class::normal);
    EXPECT_TRUE(rows().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, EndBookkeeping,
                         ::testing::Values(BookkeepingCase{"UnreadableGameProfiles", Bookkeeping::UnreadableGameProfiles},
                                           BookkeepingCase{"LockedUntilTheRun", Bookkeeping::LockedUntilTheRun}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the slot while a session starts and ends -----------------------------------

// Another caller during an end (which learns the game's executables just
// before it stores the run): the live view shows the ending session, a second
// stop finds none, a start is refused; once the run is stored, or could not
// be, the slot is free.
struct EndingCase {
    const char* name;
    bool run_storable;
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class SessionEnding : public EngineFixture, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(SessionEnding, TheEndingSessionIsShownUntilItsRunIsStoredOrCannotBe) {
    auto clock = std::make_shared<test_support::ManualClock>();
    std::optional<BoostSession> shown;
    std::string second_stop, second_start;
    GamingEngine* e = nullptr;
    EngineOptions options;
    options.clock = clock;
    options.learn_exes = [&](std::string_view, const std::vector<std::string>&) {
        shown = current_session(*e);
        auto stop = end_session(*e, "Encerrada pelo usuário");
        second_stop = stop ? "ended twice" : stop.error().display();
        auto start = start_session(*e, boost_options(), {});
        second_start = start ? "started" : start.error().display();
    };
    e = &engine(options);
    auto started = start_session(*e, boost_options(), {});
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->started_at, clock->wall);
    {
        // The game seen once: the end has its executable to learn.
        SamplerConfig config;
        int absent = 0;
        TickInput in;
        in.processes = {entry_of(add_game_process(500))};
        auto slot = e->slot().lock();
        sampler_tick(*e, *slot->live, config, absent, in);
    }
    if (!GetParam().run_storable) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "ardentwave.db").string().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE runs", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    clock->advance(90000);

    auto ended = end_session(*e, "Jogo encerrado");
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->id, started->id);
    EXPECT_TRUE(shown->game_seen);
    EXPECT_EQ(second_stop, "Não encontrado: nenhuma sessão ativa");
    EXPECT_EQ(second_start, "Ocupado: já existe uma sessão de boost ativa");
    ASSERT_EQ(ended.has_value(), GetParam().run_storable);
    if (ended) {
        EXPECT_EQ(ended->ended_at, started->started_at + 90000);
    }
    EXPECT_EQ(power_->active, kBalanced);

    EXPECT_FALSE(current_session(*e).has_value());
    EXPECT_TRUE(start_session(*e, boost_options(), {}).has_value());
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEnding,
                         ::testing::Values(EndingCase{"RunStored", true}, EndingCase{"RunNotStorable", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, AStartDuringAnotherStartIsRefusedAndNoSessionIsDropped) {
    std::string inner;
    GamingEngine* e = nullptr;
    EngineOptions options;
    options.find_game = [&](std::string_view) -> Result<Game> {
        if (inner.empty()) {
            inner = "pending";
            auto r = start_session(*e, boost_options(), {});
            inner = r ? "started" : r.error().display();
        }
        return game_;
    };
    e = &engine(options);
    auto started = start_session(*e, boost_options(), {});
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(inner, "Ocupado: já existe uma sessão de boost ativa");
    EXPECT_EQ(current_session(*e)->id, started->id);
    // One power switch, undone by the one end.
    ASSERT_TRUE(end_session(*e, "Encerrada pelo usuário").has_value());
    EXPECT_EQ(power_->active, kBalanced);
    EXPECT_TRUE(rows().empty());
}

// The quit's end: once starts are refused, a start or an end already under
// way is waited for, and the session is ended once, by whoever began first
// (a start the quit reached before its session went in starts none).
enum class UnderWay : std::uint8_t { Nothing, AStart, TheUsersEnd };
struct QuitEndCase {
    const char* name;
    UnderWay under_way;
    const char* why;  // the end the stored run names
};
void PrintTo(const QuitEndCase& c, std::ostream* os) { *os << c.name; }

// Holds a start's or an end's step under way until released.
class HeldStep : public EngineFixture {
protected:
    std::mutex m_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool released_ = false;
    void hold() {
        std::unique_lock lock(m_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
    }
    void await_entered() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return entered_; });
    }
    void release() {
        std::lock_guard lock(m_);
        released_ = true;
        cv_.notify_all();
    }
};

class QuitEnd : public HeldStep, public ::testing::WithParamInterface<QuitEndCase> {};

TEST_P(QuitEnd, WaitsForWhatIsUnderWayAndEndsTheSessionOnce) {
    const UnderWay under_way = GetParam().under_way;
    bool holding = under_way == UnderWay::AStart;
    GamingEngine* e = nullptr;
    EngineOptions options;
    options.find_game = [&](std::string_view) -> Result<Game> {
        if (std::exchange(holding, false)) hold();
        return game_;
    };
    options.learn_exes = [&](std::string_view, const std::vector<std::string>&) {
        if (under_way == UnderWay::TheUsersEnd) hold();
    };
    e = &engine(options);

    std::jthread other;
    if (under_way == UnderWay::AStart) {
        // Held before its closes: the quit reaches it there, so it starts nothing.
        other = std::jthread([&] {
            auto cut = start_session(*e, boost_options(), {});
            ASSERT_FALSE(cut.has_value());
            EXPECT_EQ(cut.error().display(), "O Ardentwave está encerrando; a sessão não foi iniciada e nada foi alterado.");
        });
    } else {
        ASSERT_TRUE(start_session(*e, boost_options(), {}).has_value());
        SamplerConfig config;
        int absent = 0;
        TickInput in;
        in.processes = {entry_of(add_game_process(500))};
        auto slot = e->slot().lock();
        sampler_tick(*e, *slot->live, config, absent, in);
    }
    if (under_way == UnderWay::TheUsersEnd)
        other = std::jthread([&] { ASSERT_TRUE(end_session(*e, "Encerrada pelo usuário").has_value()); });
    if (under_way != UnderWay::Nothing) await_entered();

    quit();
    auto refused = start_session(*e, boost_options(), {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "O Ardentwave está encerrando; nada foi alterado.");

    std::jthread quit([&] {
        EXPECT_TRUE(end_session_when_settled(*e, "Ardentwave encerrado",
                                             std::chrono::steady_clock::now() + std::chrono::minutes(2)));
    });
    release();
    other = {};
    quit = {};

    EXPECT_FALSE(current_session(*e).has_value());
    EXPECT_EQ(power_->active, kBalanced);
    EXPECT_TRUE(rows().empty());
    auto runs = store_->list_runs(10);
    ASSERT_TRUE(runs.has_value());
    if (under_way == UnderWay::AStart) {
        EXPECT_TRUE(runs->empty());
        return;
    }
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ((*runs)[0].report["restore_notes"].back(), std::string("Sessão encerrada: ") + GetParam().why + ".");
}

TEST_F(HeldStep, TheQuitsEndGivesUpAtItsLimitWhileAStartIsUnderWay) {
    GamingEngine* e = nullptr;
    EngineOptions options;
    options.find_game = [&](std::string_view) -> Result<Game> {
        hold();
        return game_;
    };
    e = &engine(options);
    std::jthread start([&] { ASSERT_TRUE(start_session(*e, boost_options(), {}).has_value()); });
    await_entered();
    EXPECT_FALSE(end_session_when_settled(*e, "Ardentwave encerrado", std::chrono::steady_clock::now()));
    release();
    start = {};
    ASSERT_TRUE(end_session(*e, "Encerrada pelo usuário").has_value());
}

INSTANTIATE_TEST_SUITE_P(Quits, QuitEnd,
                         ::testing::Values(QuitEndCase{"NothingUnderWay", UnderWay::Nothing, "Ardentwave encerrado"},
                                           QuitEndCase{"AStartUnderWay", UnderWay::AStart, "Ardentwave encerrado"},
                                           QuitEndCase{"TheUsersEndUnderWay", UnderWay::TheUsersEnd,
                                                       "Encerrada pelo usuário"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, TheEndWakesAndJoinsTheSamplerWithoutWaitingForItsTick) {
    std::atomic<bool> sampler_done{false};
    EngineOptions options;
    options.tick_ms = 24 * 3600 * 1000;  // no tick comes while the test runs
    options.start_thread = [&](std::function<void(std::stop_token)> body) {
        return std::jthread([&sampler_done, body = std::move(body)](std::stop_token stop) {
            body(std::move(stop));
            sampler_done = true;
        });
    };
    auto& e = engine(options);
    ASSERT_TRUE(start_session(e, boost_options(), {}).has_value());
    ASSERT_TRUE(end_session(e, "Encerrada pelo usuário").has_value());
    EXPECT_TRUE(sampler_done.load());
}

// A tick that throws is logged and the sampler goes on; ticks that keep
// throwing end the session as any end does, restoring what it changed; an
// end of its own that throws is logged as well, and the sampler stops.
struct ThrowingTicks {
    const char* name;
    int throws;  // the sampler's first status reads that throw
    bool session_ends;
    bool end_throws = false;  // the sampler's end cannot read the wall time
};

// The system's clock, whose wall time only the test's own thread can read.
class SamplerCannotReadTheWallTime final : public Clock {
public:
    std::int64_t wall_ms() override {
        if (std::this_thread::get_id() != test_thread_) throw std::runtime_error("relógio simulado falhou");
        return system_clock()->wall_ms();
    }
    std::int64_t mono_us() override { return system_clock()->mono_us(); }
    void sleep_ms(std::int64_t ms) override { system_clock()->sleep_ms(ms); }

private:
    std::thread::id test_thread_ = std::this_thread::get_id();
};
void PrintTo(const ThrowingTicks& c, std::ostream* os) { *os << c.name; }

class SamplerTickThrows : public EngineFixture, public ::testing::WithParamInterface<ThrowingTicks> {};

TEST_P(SamplerTickThrows, TheSamplerGoesOnOrEndsItsSessionTheNormalWay) {
    const ThrowingTicks c = GetParam();
    std::mutex m;
    std::condition_variable cv;
    int reads = 0;
    bool sampler_done = false;
    const auto test_thread = std::this_thread::get_id();
    power_->on_status = [&] {
        if (std::this_thread::get_id() == test_thread) return;
        std::lock_guard lock(m);
        ++reads;
        cv.notify_all();
        if (reads <= c.throws) throw std::runtime_error("leitura simulada falhou");
    };
    EngineOptions options;
    options.tick_ms = 1;
    if (c.end_throws) options.clock = std::make_shared<SamplerCannotReadTheWallTime>();
    options.start_thread = [&](std::function<void(std::stop_token)> body) {
        return std::jthread([&, body = std::move(body)](std::stop_token stop) {
            body(std::move(stop));
            std::lock_guard lock(m);
            sampler_done = true;
            cv.notify_all();
        });
    };
    auto& e = engine(options);
    log::CaptureSink capture;
    ASSERT_TRUE(start_session(e, boost_options(), {}).has_value());
    ASSERT_EQ(power_->active, kHigh);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30),
                                [&] { return c.session_ends ? sampler_done : reads >= c.throws + 2; }));
    }
    // Each kind of fault is logged once, however often it comes.
    EXPECT_EQ(capture.count("falha num ciclo da thread; ela continua"), c.end_throws ? 2u : 1u);
    if (c.session_ends) {
        EXPECT_FALSE(current_session(e).has_value());
        EXPECT_EQ(power_->active, kBalanced);
        EXPECT_TRUE(rows().empty());
        engine_.reset();  // joins the sampler, which ended its own session
        return;
    }
    EXPECT_TRUE(current_session(e).has_value());
    ASSERT_TRUE(end_session(e, "Encerrada pelo usuário").has_value());
    EXPECT_EQ(power_->active, kBalanced);
}

INSTANTIATE_TEST_SUITE_P(Ticks, SamplerTickThrows,
                         ::testing::Values(ThrowingTicks{"OnceGoesOn", 1, false},
                                           ThrowingTicks{"ThreeInARowEndTheSession", 3, true},
                                           ThrowingTicks{"AnEndOfItsOwnThatThrowsIsLogged", 3, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- recovery -------------------------------------------------------------------

class Recovery : public EngineFixture {};

TEST_F(Recovery, ReplaysEachKindNewestFirstAndDeletesEveryRow) {
    auto& e = engine();
    EXPECT_TRUE(recover_pending_restore(e).empty());

    // A power switch from Balanced to High performance that never ended.
    store::OperationSpec journal_row;
    journal_row.category = "power";
    journal_row.reversible = true;
    auto pending = store_->begin_operation(journal_row);
    ASSERT_TRUE(pending.has_value()) << pending.error().display();
    const std::string op_id = pending->record.id;
    store::SnapshotStore::finish_operation(std::move(*pending), store::OperationStatus::Succeeded, nullptr, std::nullopt);
    ASSERT_TRUE(store_->add_pending_restore("power", aw::json{{"guid", kBalanced}, {"op_id", op_id}}));
    power_->active = kHigh;
    // Raised and throttled processes: one still running, one gone.
    auto& alive = add_game_process(500);
    alive.priority = win::priority_class::above_normal;
    alive.throttling = win::PowerThrottlingState{1, 1, 0};
    ASSERT_TRUE(store_->add_pending_restore(
        "procs", procs_payload({{500, 1700000000, "aurora.exe", true, true, std::nullopt},
                                {777, 1, "gone.exe", true, false, std::nullopt}})));
    ASSERT_TRUE(store_->add_pending_restore("procs", aw::json{{"items", aw::json::array({aw::json{{"pid", 1}}})}}));
    ASSERT_TRUE(store_->add_pending_restore("mystery", aw::json::object()));

    const auto notes = recover_pending_restore(e);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Prioridade e energia de 1 processo(s) restauradas após encerramento inesperado.",
                         "Configuração de energia anterior restaurada após encerramento inesperado."}));
    EXPECT_EQ(power_->active, kBalanced);
    EXPECT_EQ(alive.priority, win::priority_class::normal);
    EXPECT_EQ(alive.throttling, (win::PowerThrottlingState{1, 0, 0}));
    EXPECT_TRUE(rows().empty());
    auto op = store_->get_operation(op_id);
    ASSERT_TRUE(op && *op);
    EXPECT_EQ((*op)->status, store::OperationStatus::RolledBack);
    EXPECT_EQ((*op)->message, "Restaurado na recuperação após encerramento inesperado");
}

// What the user chose since the session (a plan, a process's priority)
// stays, and the notes say so; what still holds what the session set is set
// back.
TEST_F(Recovery, PutsBackOnlyWhatStillHoldsWhatTheSessionSet) {
    auto& e = engine();
    // The session switched Balanced to Ultimate; the user then chose High.
    ASSERT_TRUE(store_->add_pending_restore("power",
                                            aw::json{{"guid", kBalanced}, {"op_id", "op-1"}, {"target", kUltimate}}));
    power_->schemes.push_back({kUltimate, "Desempenho maximo"});
    power_->active = kHigh;
    // Two processes lowered: one left so, one the user raised to High since.
    add_game_process(500).priority = win::priority_class::below_normal;
    auto& added = add_game_process(501);
    added.priority = win::priority_class::high;
    added.throttling = win::PowerThrottlingState{1, 1, 1};
    ASSERT_TRUE(store_->add_pending_restore(
        "procs", procs_payload({{500, 1700000000, "aurora.exe", true, false, process::PriorityLevel::BelowNormal},
                                {501, 1700000000, "aurora.exe", true, true, process::PriorityLevel::BelowNormal}})));

    EXPECT_EQ(recover_pending_restore(e),
              (std::vector<std::string>{
                  "Prioridade e energia de 1 processo(s) restauradas após encerramento inesperado.",
                  "Prioridade de 1 processo(s) mantida: foi alterada depois da sessão de jogo interrompida e ficou "
                  "como escolhida.",
                  "Configuração de energia mantida: o plano foi trocado depois da sessão de jogo interrompida e "
                  "ficou como escolhido."}));
    EXPECT_EQ(power_->active, kHigh);
    EXPECT_EQ(processes_->running(500)->priority, win::priority_class::normal);
    EXPECT_EQ(processes_->running(501)->priority, win::priority_class::high);
    EXPECT_EQ(processes_->running(501)->throttling, (win::PowerThrottlingState{1, 0, 0}));
    EXPECT_TRUE(rows().empty());

    // Still on the session's plan: set back.
    ASSERT_TRUE(store_->add_pending_restore("power",
                                            aw::json{{"guid", kBalanced}, {"op_id", "op-2"}, {"target", kUltimate}}));
    power_->active = kUltimate;
    EXPECT_EQ(recover_pending_restore(e),
              std::vector<std::string>{"Configuração de energia anterior restaurada após encerramento inesperado."});
    EXPECT_EQ(power_->active, kBalanced);
}

// A power step whose history row a test can read back.
std::string journalled_power_step(store::SnapshotStore& store) {
    store::OperationSpec row;
    row.category = "power";
    row.reversible = true;
    auto pending = store.begin_operation(row);
    EXPECT_TRUE(pending.has_value());
    if (!pending) return {};
    std::string id = pending->record.id;
    store::SnapshotStore::finish_operation(std::move(*pending), store::OperationStatus::Succeeded, nullptr, std::nullopt);
    return id;
}

// An end that set the machine back and could not write so (the database held,
// then a kill): the plan and the priority are already as before the session.
// Nothing is set back, nothing is called unexpected nor kept as the user's
// choice, and the power step no longer reads as in effect.
TEST_F(Recovery, WhatIsAlreadyAsBeforeIsNeitherSetBackNorKept) {
    auto& e = engine();
    power_->schemes.push_back({kUltimate, "Desempenho maximo"});
    const std::string op_id = journalled_power_step(*store_);
    ASSERT_TRUE(store_->add_pending_restore("power",
                                            aw::json{{"guid", kBalanced}, {"op_id", op_id}, {"target", kUltimate}}));
    power_->active = kBalanced;
    add_game_process(500).priority = win::priority_class::normal;
    ASSERT_TRUE(store_->add_pending_restore(
        "procs", procs_payload({{500, 1700000000, "aurora.exe", true, true, process::PriorityLevel::BelowNormal}})));

    EXPECT_EQ(recover_pending_restore(e), std::vector<std::string>{});
    EXPECT_EQ(power_->active, kBalanced);
    EXPECT_EQ(processes_->running(500)->priority, win::priority_class::normal);
    EXPECT_TRUE(rows().empty());
    auto op = store_->get_operation(op_id);
    ASSERT_TRUE(op && *op);
    EXPECT_EQ((*op)->status, store::OperationStatus::RolledBack);
    EXPECT_EQ((*op)->message, "Restaurado ao encerrar a sessão");
}

// The rows an orderly end named as set back are judged by the machine all
// the same: one still holding what the session set is set back and called
// unexpected (the file is the user's to write). Only what cannot be looked
// at (a throttling alone) is taken as the file says, without a note; a row
// that only looks like one of them is a session that did not end.
TEST_F(Recovery, TheRowsAnOrderlyEndNamesAreJudgedByTheMachine) {
    auto& e = engine();
    power_->schemes.push_back({kUltimate, "Desempenho maximo"});
    const aw::json power_row = {{"guid", kBalanced}, {"op_id", "op-1"}, {"target", kUltimate}};
    auto power_id = store_->add_pending_restore("power", power_row);
    ASSERT_TRUE(power_id.has_value());
    auto& throttled = add_game_process(500);
    throttled.throttling = win::PowerThrottlingState{1, 1, 1};
    const aw::json procs_row = procs_payload({{500, 1700000000, "aurora.exe", false, true, std::nullopt}});
    auto procs_id = store_->add_pending_restore("procs", procs_row);
    ASSERT_TRUE(procs_id.has_value());
    power_->active = kUltimate;

    const std::vector<SetBackRow> set_back = {{*power_id, "power", power_row}, {*procs_id, "procs", procs_row}};
    EXPECT_EQ(recover_pending_restore(e, set_back),
              std::vector<std::string>{"Configuração de energia anterior restaurada após encerramento inesperado."});
    EXPECT_EQ(power_->active, kBalanced);
    EXPECT_EQ(throttled.throttling, (win::PowerThrottlingState{1, 0, 0}));
    EXPECT_TRUE(rows().empty());

    // Not named, or named with another payload: the throttling set back is told.
    throttled.throttling = win::PowerThrottlingState{1, 1, 1};
    procs_id = store_->add_pending_restore("procs", procs_row);
    ASSERT_TRUE(procs_id.has_value());
    const std::vector<SetBackRow> other = {{*procs_id, "procs", aw::json{{"items", aw::json::array()}}}};
    EXPECT_EQ(recover_pending_restore(e, other),
              std::vector<std::string>{"Prioridade e energia de 1 processo(s) restauradas após encerramento inesperado."});
    // The note's own form reads back as written.
    EXPECT_EQ(set_back_rows_from_json(set_back_rows_json(set_back)), set_back);
}

TEST_F(Recovery, ASchemeThatNoLongerExistsIsReportedOnceAndTheRowDropped) {
    auto& e = engine();
    ASSERT_TRUE(store_->add_pending_restore("power", aw::json{{"guid", kUltimate}, {"op_id", "op-1"}}));
    const auto notes = recover_pending_restore(e);
    EXPECT_EQ(notes, std::vector<std::string>{"Falha ao restaurar a energia: Plano de energia " + kUltimate +
                                              " não existe neste computador"});
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(recover_pending_restore(e).empty());
}

TEST_F(Recovery, AnOverlayPairThatChangedAddsTheOverlayNote) {
    // The system now keeps Best performance for mains and nothing for battery.
    platform_.registry = win::make_memory_registry(aw::json{
        {"HKLM\\" + std::string(win::kPowerSchemesKey),
         aw::json::array({aw::json::array({"ActiveOverlayAcPowerScheme", "REG_SZ", std::string(win::kOverlayBestPerformance)})})}});
    auto& e = engine();
    power_->active = kBalanced;
    power_->overlay = std::string(win::kOverlayBestPerformance);
    ASSERT_TRUE(store_->add_pending_restore(
        "power", aw::json{{"op_id", "op-1"},
                          {"overlay", std::string(win::kOverlayBalanced)},
                          {"pair", {std::string(win::kOverlayBestEfficiency), std::string(win::kOverlayBalanced)}}}));
    const auto notes = recover_pending_restore(e);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "Configuração de energia anterior restaurada após encerramento inesperado.");
    // On mains the saved AC overlay is set; the stored pair differs from the saved one.
    EXPECT_EQ(power_->overlay, std::string(win::kOverlayBestEfficiency));
    EXPECT_EQ(notes[1],
              "O modo de energia ficou em \"Melhor desempenho\" na tomada e \"Equilibrado\" na bateria; antes era \"Melhor "
              "eficiência de energia\" e \"Equilibrado\". Ajuste em Configurações > Energia se preferir.");
}

// ---- the record's JSON and the start options ------------------------------------------

TEST(StartOptionsReader, ReadsObjectsAndArraysAndRefusesShortArrays) {
    const auto o = start_options_from_json(aw::json::parse(
        R"({"launch": true, "power": false, "priority": true, "close": [[1, 2], {"pid": 3, "start_time": 4}], "game_id": "steam:1", "extra": 1})"));
    ASSERT_TRUE(o.has_value()) << o.error();
    EXPECT_EQ(o->close, (std::vector<process::Target>{{1, 2}, {3, 4}}));
    EXPECT_TRUE(o->reduce.empty());
    EXPECT_FALSE(o->measure_only);
    const auto a = start_options_from_json(aw::json::parse(R"(["epic:x", [], true, false, true, ["a.exe"], true])"));
    ASSERT_TRUE(a.has_value()) << a.error();
    EXPECT_EQ(a->reduce, std::vector<std::string>{"a.exe"});
    EXPECT_TRUE(a->measure_only);
    EXPECT_EQ(start_options_from_json(aw::json::parse(R"(["epic:x", [], true, false])")).error(),
              "invalid length 4, expected struct StartOptions with 7 elements");
    EXPECT_EQ(start_options_from_json(aw::json::parse(R"({"game_id": "x", "close": [], "power": 1})")).error(),
              "missing field `priority`");
}

TEST(BoostSessionJson, WritesEveryKeyInOrderWithAbsentValuesAsNull) {
    BoostSession s;
    s.id = "boost-1-0";
    s.game = testing::test_game();
    s.fps_live = std::numeric_limits<double>::quiet_NaN();
    const auto j = boost_session_json(s);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "game", "mode", "started_at", "ended_at", "game_pid", "game_seen",
                                              "closed_apps", "not_closed", "reduced_apps", "power_applied",
                                              "power_note", "priority_applied", "stats", "fps_live", "bottlenecks",
                                              "restore_notes", "fps_reason"}));
    EXPECT_TRUE(j["fps_live"].is_null());
    EXPECT_TRUE(j["stats"]["fps"].is_null());
}

// The quit during a boost start: between two closes, during the last close,
// or during a start with nothing to close. The start is answered with what it
// closed and that the session did not start; nothing is switched, captured or
// launched, and nothing is left to restore.
struct QuitDuringStartCase {
    const char* name;
    std::size_t apps;         // applications to close
    std::size_t quit_during;  // the close under way when the quit comes (apps: at the start, before any)
    std::size_t closed;       // how many were asked to close
    const char* answer;
};
void PrintTo(const QuitDuringStartCase& c, std::ostream* os) { *os << c.name; }

class QuitDuringStart : public EngineFixture, public ::testing::WithParamInterface<QuitDuringStartCase> {};

TEST_P(QuitDuringStart, AnswersWhatItClosedAndStartsNothing) {
    const auto& c = GetParam();
    auto shell = std::make_shared<testing::FakeShell>();
    platform_.shell = shell;
    power_->schemes.push_back({kUltimate, "Desempenho maximo"});
    auto o = boost_options();
    o.launch = true;
    for (std::size_t i = 0; i < c.apps; ++i) {
        testing::FakeProcess p;
        p.pid = static_cast<std::uint32_t>(3000 + i);
        p.name = fmt::format("App{}.exe", i);
        p.exe = fmt::format("C:\\Apps\\App{}.exe", i);
        p.with_window();
        processes_->add(std::move(p));
        o.close.push_back({static_cast<std::uint32_t>(3000 + i), 1700000000});
    }
    // The quit comes while that application is being closed.
    processes_->on_session_query = [&](testing::FakeProcesses&, std::uint32_t pid) {
        if (pid == 3000 + c.quit_during) quit();
    };
    EngineOptions options;
    options.find_game = [&](std::string_view) -> Result<Game> {
        if (c.quit_during == c.apps) quit();
        return game_;
    };
    auto& e = engine(options);

    auto started = start_session(e, o, {});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().display(), c.answer);
    for (std::size_t i = 0; i < c.apps; ++i)
        EXPECT_EQ(processes_->procs[i].closes_received > 0, i < c.closed) << "App" << i;
    EXPECT_EQ(power_->active, kBalanced);
    EXPECT_FALSE(operation(*store_, "power").has_value());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(shell->starts.empty());
    EXPECT_FALSE(current_session(e).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Quits, QuitDuringStart,
    ::testing::Values(
        QuitDuringStartCase{"BetweenTwoCloses", 3, 0, 1,
                            "O Ardentwave está encerrando; a sessão não foi iniciada. Aplicativos fechados antes: "
                            "App0.exe; nada mais foi alterado."},
        QuitDuringStartCase{"DuringTheLastClose", 2, 1, 2,
                            "O Ardentwave está encerrando; a sessão não foi iniciada. Aplicativos fechados antes: "
                            "App0.exe, App1.exe; nada mais foi alterado."},
        QuitDuringStartCase{"WithNothingToClose", 0, 0, 0,
                            "O Ardentwave está encerrando; a sessão não foi iniciada e nada foi alterado."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aw::gaming
