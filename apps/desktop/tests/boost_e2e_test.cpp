// A game session of the real program on its simulated machine, driven over
// the transport: a modelled game launched by its store link, measured and
// ended by its own exit; a program killed during a session, whose next start
// restores what the session changed; a seeded game on a machine no one edited;
// sessions whose database another program holds locked; and the quit raced
// against the program's own starts and ends of sessions.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <set>
#include <stop_token>

#include "aw/common/util.hpp"
#include "aw/common/win_path.hpp"
#include "aw/store/snapshot_store.hpp"
#include "support/real_program.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;
using testing::cs2_process;
using testing::kCs2;
using testing::RealProgram;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kBalanced = "381B4222-F694-41F0-9685-FF5BB260DF2E";
const std::string kUltimate = "E9A42B02-D5DF-448D-AA00-03F14749EB61";

// Another program holding the database's write lock, until released.
class WriteLock {
public:
    explicit WriteLock(const fs::path& db_file) {
        EXPECT_EQ(sqlite3_open(db_file.string().c_str(), &db_), SQLITE_OK);
        sqlite3_busy_timeout(db_, 30000);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    ~WriteLock() {
        timer_ = {};
        release();
    }

    // Lets go after `hold` (sooner when released by hand).
    void release_after(std::chrono::milliseconds hold) {
        timer_ = std::jthread([this, hold](std::stop_token stop) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            (void)cv.wait_for(lock, stop, hold, [] { return false; });
            release();
        });
    }
    void release() {
        std::lock_guard lock(mutex_);
        if (db_ == nullptr) return;
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    bool released() {
        std::lock_guard lock(mutex_);
        return db_ == nullptr;
    }

private:
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::jthread timer_;
};

class BoostSession : public RealProgram {
protected:
    // The machine runs elevated (as an accepted relaunch makes it) and models
    // Counter-Strike at 60 fps with a 30 ms stutter every 50 frames.
    void prepare(double lifetime_s) {
        aw::json games = {{"games",
                           {{{"title", "Counter-Strike 2"},
                             {"exe", kCs2},
                             {"links", {"steam://rungameid/730"}},
                             {"fps", 60},
                             {"jitter_ms", 1.5},
                             {"stutter_every", 50},
                             {"stutter_ms", 30},
                             {"stutter_recover", 10},
                             {"lifetime_s", lifetime_s},
                             {"seed", 11}}}}};
        std::ofstream(machine() / "games.json") << games.dump(1);
        aw::json system = doc("system");
        system["elevated"] = true;
        std::ofstream(machine() / "system.json") << system.dump(1);
    }
    aw::json doc(std::string_view name) {
        return aw::json::parse(testing::read_file(machine() / (std::string(name) + ".json")));
    }
    aw::json process(std::uint32_t pid) {
        const aw::json procs = doc("processes");
        for (const auto& e : procs["processes"])
            if (e["pid"] == pid) return e;
        return nullptr;
    }
    std::string start_body(const aw::ordered_json& chrome) {
        aw::json options = {{"game_id", "steam:730"},
                            {"close", {{{"pid", 7320}, {"start_time", chrome["start_time"]}}}},
                            {"power", true},
                            {"priority", true},
                            {"launch", true},
                            {"reduce", {"Discord.exe"}}};
        return aw::json{{"options", options}}.dump();
    }
    // Starts a boost that closes Chrome, switches the plan and lowers Discord,
    // and waits until the four Discord processes are lowered: the started
    // record, or null when they never were.
    aw::ordered_json boost_until_lowered() {
        const auto started = ok("boost_start", start_body(row_of(process_rows(), 7320)));
        auto lowered = [&] {
            for (std::uint32_t pid : {8112u, 8156u, 8204u, 8248u})
                if (process(pid).value("priority", 0x20u) != 0x4000u) return false;
            return true;
        };
        return aw::test_support::eventually(lowered, 30s) ? started : aw::ordered_json(nullptr);
    }
    // The live record once `done` holds for it; null when it never did.
    template <class Pred>
    aw::ordered_json status_when(Pred done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        aw::ordered_json status;
        if (aw::test_support::eventually([&] { return done(status = ok("boost_status")); }, limit)) return status;
        ADD_FAILURE() << "the session never reached the awaited state";
        return nullptr;
    }
    bool run_listed(const aw::ordered_json& id) {
        for (const auto& run : ok("history_runs", R"({"limit": 50})"))
            if (run["id"] == id) return true;
        return false;
    }
    // A quit (SIGTERM) while another program holds the database through it:
    // the session's end sets the machine back and can write none of it.
    // `kill`: the program is killed once the machine is back, before its
    // quit has ended.
    void quit_with_database_held(bool kill) {
        WriteLock lock(data_dir() / "ardentwave.db");
        // Held through the quit; the bound only keeps a hung program from
        // holding the test forever.
        lock.release_after(std::chrono::seconds(120));
        ::kill(program_->pid(), SIGTERM);
        if (kill) {
            // The plan back, and the end past every process it set back: it
            // notes the rows it could not delete once it has.
            const bool back = aw::test_support::eventually(
                [&] { return doc("power")["active"] == kBalanced && fs::exists(data_dir() / "set_back.json"); },
                30s);
            EXPECT_TRUE(back) << "the end did not set the machine back";
            ::kill(program_->pid(), SIGKILL);
            program_->wait();
        } else {
            const auto status = program_->wait(40s);
            ASSERT_TRUE(status);
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        }
        EXPECT_FALSE(lock.released());
    }
    std::vector<std::pair<std::string, std::string>> table(const std::string& sql) {
        std::vector<std::pair<std::string, std::string>> rows;
        each_row(sql, {}, [&](sqlite3_stmt* st) { rows.emplace_back(column_text(st, 0), column_text(st, 1)); });
        return rows;
    }
};

TEST_F(BoostSession, AWholeSessionEndsWithItsGameAndRestoresEverything) {
    prepare(14);
    start();
    const auto chrome = row_of(process_rows(), 7320);
    EXPECT_EQ(ok("boost_status"), nullptr);

    const auto started = ok("boost_start", start_body(chrome));
    EXPECT_EQ(started["closed_apps"], aw::ordered_json::array({"chrome.exe"}));
    EXPECT_EQ(started["power_applied"], "Desempenho Máximo");
    EXPECT_EQ(started["fps_reason"], nullptr);
    EXPECT_EQ(doc("power")["active"], kUltimate);
    EXPECT_EQ(call("boost_start", start_body(chrome)).body, R"("Ocupado: já existe uma sessão de boost ativa")");

    std::vector<double> live;
    bool reduced = false;
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end) {
        const auto status = ok("boost_status");
        if (status.is_null()) break;
        if (status["fps_live"].is_number() && status["fps_live"].get<double>() > 0)
            live.push_back(status["fps_live"].get<double>());
        reduced = reduced || !status["reduced_apps"].empty();
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_EQ(ok("boost_status"), nullptr) << "the session did not end with its game";
    // The live rate is the frames a tick received over the tick's time, and
    // the simulated game delivers its frames every 100 ms or later on a busy
    // machine, which moves frames from one tick to the next: only that the
    // game's rate is shown live, not a multiple or a fraction of it, is
    // judged here. The rate itself is judged from the frames' own time
    // stamps, in the stored average below.
    ASSERT_FALSE(live.empty());
    std::sort(live.begin(), live.end());
    EXPECT_GT(live[live.size() / 2], 30);
    EXPECT_LT(live[live.size() / 2], 90);
    EXPECT_TRUE(reduced);

    // The session is shown until its run is stored.
    const auto runs = table("SELECT id, report_json FROM runs WHERE kind = 'boost'");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, started["id"]);
    const auto report = aw::json::parse(runs[0].second);
    EXPECT_EQ(report["restore_notes"].back(), "Sessão encerrada: Jogo encerrado.");
    EXPECT_EQ(report["reduced_apps"], aw::json::array({"Discord.exe"}));
    EXPECT_TRUE(report["priority_applied"].get<bool>());
    const auto& fps = report["stats"]["fps"];
    ASSERT_TRUE(fps.is_object()) << report.dump();
    EXPECT_NEAR(fps["fps_avg"].get<double>(), 60.0, 0.6);
    EXPECT_LT(fps["fps_low1"].get<double>(), 25.0);

    EXPECT_EQ(doc("power")["active"], kBalanced);
    for (std::uint32_t pid : {8112u, 8156u, 8204u, 8248u}) {
        EXPECT_EQ(process(pid).value("priority", 0x20u), 0x20u) << pid;
        EXPECT_EQ(process(pid)["power_throttling"]["control"], 0) << pid;
    }
    EXPECT_TRUE(table("SELECT kind, payload_json FROM pending_restore").empty());
}

TEST_F(BoostSession, AKilledProgramRestoresTheSessionsChangesAtTheNextStart) {
    prepare(0);
    start();
    const auto chrome = row_of(process_rows(), 7320);
    ok("boost_start", start_body(chrome));
    // Killed once the game is raised and the four Discord processes lowered.
    auto lowered = [&] {
        for (std::uint32_t pid : {8112u, 8156u, 8204u, 8248u})
            if (process(pid).value("priority", 0x20u) != 0x4000u) return false;
        return true;
    };
    const auto end = Clock::now() + 30s;
    while (Clock::now() < end && !lowered()) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(lowered()) << "Discord was not lowered";
    EXPECT_EQ(doc("power")["active"], kUltimate);

    ::kill(program_->pid(), SIGKILL);
    program_->wait();
    EXPECT_FALSE(table("SELECT kind, payload_json FROM pending_restore").empty());

    start();
    const auto notes = ok("app_status")["recovery_notes"];
    ASSERT_EQ(notes.size(), 2u) << notes.dump();
    EXPECT_EQ(notes[0], "Prioridade e energia de 5 processo(s) restauradas após encerramento inesperado.");
    EXPECT_EQ(notes[1], "Configuração de energia anterior restaurada após encerramento inesperado.");
    EXPECT_EQ(doc("power")["active"], kBalanced);
    for (std::uint32_t pid : {8112u, 8156u, 8204u, 8248u}) EXPECT_EQ(process(pid).value("priority", 0x20u), 0x20u);
    EXPECT_TRUE(table("SELECT kind, payload_json FROM pending_restore").empty());
}

// ---- how a session's program ends, and what the next start puts back -------------------

const std::string kHighPerformance = "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C";

// The quit stops a boost start's closing of applications between two of
// them: nothing is asked to close after the quit began, the start is
// answered with what it closed, and the session does not go in, so nothing
// is boosted and nothing is left to restore. The time from the signal to the
// program's end is printed, not judged.
TEST_F(BoostSession, TheQuitStopsABoostStartsClosesAndLeavesNothingBoosted) {
    prepare(0);
    const auto pids = add_slow_closing_apps(19, 1200);
    start();
    const auto rows = process_rows();
    aw::json close = aw::json::array();
    for (const auto pid : pids) close.push_back({{"pid", pid}, {"start_time", row_of(rows, pid)["start_time"]}});
    const aw::json options = {{"game_id", "steam:730"}, {"close", close},       {"power", true},
                              {"priority", true},       {"launch", true},       {"reduce", {"Discord.exe"}}};
    std::optional<testing::HttpReply> reply;
    std::jthread starting([&] {
        try {
            reply = call("boost_start", aw::json{{"options", options}}.dump());
        } catch (const std::exception&) {
            // The program ended before answering: the check below says so.
        }
    });
    // Once the second application is being closed.
    const auto status = quit_once_asked_to_close(pids[1], "during a boost start closing 19 applications");
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    starting = {};

    ASSERT_TRUE(reply) << "the start was never answered";
    EXPECT_EQ(reply->status, 400u);
    const std::string text = aw::json::parse(reply->body).get<std::string>();
    EXPECT_TRUE(text.starts_with("O Ardentwave está encerrando; a sessão não foi iniciada. Aplicativos fechados antes: "
                                 "Tool0.exe, Tool1.exe"))
        << text;
    for (std::size_t i = 2; i < pids.size(); ++i) EXPECT_FALSE(asked_to_close(pids[i])) << "Tool" << i;
    EXPECT_EQ(doc("power")["active"], kBalanced);
    for (std::uint32_t pid : {8112u, 8156u, 8204u, 8248u}) EXPECT_EQ(process(pid).value("priority", 0x20u), 0x20u);
    EXPECT_TRUE(table("SELECT kind, payload_json FROM pending_restore").empty());
    const auto journal_rows = journal();
    ASSERT_EQ(journal_rows.size(), 1u);
    EXPECT_EQ(journal_rows[0].at("category"), "process");
    EXPECT_EQ(journal_rows[0].at("status"), "succeeded");
    EXPECT_EQ(journal_rows[0].at("message"), "17 aplicativo(s) não foram fechados: o Ardentwave está encerrando.");
}

// A session its program did not end (a kill; on Windows the Task Manager's
// end of task), then the user chose another power plan and raised one of the
// lowered processes: the next start sets back only what still holds what the
// session set, and says what it left and why.
TEST_F(BoostSession, TheNextStartKeepsThePlanAndThePriorityChosenSince) {
    prepare(0);
    start();
    ASSERT_TRUE(boost_until_lowered().is_object()) << "Discord was not lowered";
    ::kill(program_->pid(), SIGKILL);
    program_->wait();

    // The user's own choices while the program was not running.
    aw::json power = doc("power");
    power["active"] = kHighPerformance;
    std::ofstream(machine() / "power.json") << power.dump(1);
    aw::json procs = doc("processes");
    for (auto& e : procs["processes"])
        if (e["pid"] == 8112) e["priority"] = 0x80;
    std::ofstream(machine() / "processes.json") << procs.dump(1);

    start();
    const auto notes = ok("app_status")["recovery_notes"];
    EXPECT_EQ(notes, aw::ordered_json::array(
                         {"Prioridade e energia de 4 processo(s) restauradas após encerramento inesperado.",
                          "Prioridade de 1 processo(s) mantida: foi alterada depois da sessão de jogo interrompida e "
                          "ficou como escolhida.",
                          "Configuração de energia mantida: o plano foi trocado depois da sessão de jogo interrompida "
                          "e ficou como escolhido."}))
        << notes.dump();
    EXPECT_EQ(doc("power")["active"], kHighPerformance);
    EXPECT_EQ(process(8112).value("priority", 0x20u), 0x80u);
    for (std::uint32_t pid : {8156u, 8204u, 8248u}) EXPECT_EQ(process(pid).value("priority", 0x20u), 0x20u) << pid;
    EXPECT_TRUE(table("SELECT kind, payload_json FROM pending_restore").empty());
}

// An orderly quit while another program holds the database through it: the
// session's end sets the machine back, and its restore rows, which it cannot
// delete, are noted where the lock does not reach. The next start still looks
// at the machine: a plan the user picked since that is the one the session
// had switched to reads as the session's own, and is set back.
TEST_F(BoostSession, AnOrderlyQuitWithTheDatabaseHeldLeavesTheNextStartOnlyWhatTheMachineHolds) {
    prepare(0);
    start();
    ASSERT_TRUE(boost_until_lowered().is_object()) << "Discord was not lowered";
    quit_with_database_held(false);
    EXPECT_EQ(doc("power")["active"], kBalanced);
    EXPECT_FALSE(table("SELECT kind, payload_json FROM pending_restore").empty());
    EXPECT_TRUE(fs::exists(data_dir() / "set_back.json"));
    // The user then picks the plan the session had used.
    aw::json power = doc("power");
    power["active"] = kUltimate;
    std::ofstream(machine() / "power.json") << power.dump(1);

    start();
    EXPECT_EQ(ok("app_status")["recovery_notes"],
              aw::ordered_json::array({"Configuração de energia anterior restaurada após encerramento inesperado."}));
    EXPECT_EQ(doc("power")["active"], kBalanced);
    EXPECT_TRUE(table("SELECT kind, payload_json FROM pending_restore").empty());
    EXPECT_FALSE(fs::exists(data_dir() / "set_back.json"));
}

// How a session's end is cut short, and what the next start meets: the
// machine already set back with nothing written (the database held through
// the quit, then a kill; or no set_back.json to be had: a folder at its name,
// or one damaged since), or a session killed mid-way whose rows a
// set_back.json planted by hand names (a file, or a link to one).
enum class Cut : std::uint8_t { HeldThenKill, SetBackUnwritable, SetBackDamaged, SetBackPlanted, SetBackPlantedLink };
struct EndCutCase {
    const char* name;
    Cut cut;
};
void PrintTo(const EndCutCase& c, std::ostream* os) { *os << c.name; }

class EndCut : public BoostSession, public ::testing::WithParamInterface<EndCutCase> {};

TEST_P(EndCut, TheNextStartSaysAndRecordsWhatTheMachineHolds) {
    const Cut cut = GetParam().cut;
    const bool set_back_already = cut == Cut::HeldThenKill || cut == Cut::SetBackUnwritable || cut == Cut::SetBackDamaged;
    prepare(0);
    if (cut == Cut::SetBackUnwritable) fs::create_directories(data_dir() / "set_back.json");
    start();
    ASSERT_TRUE(boost_until_lowered().is_object()) << "Discord was not lowered";
    const fs::path elsewhere = data_dir().parent_path() / "rows.json";
    if (set_back_already) {
        quit_with_database_held(cut == Cut::HeldThenKill);
        if (cut == Cut::SetBackDamaged) {
            ASSERT_TRUE(fs::is_regular_file(data_dir() / "set_back.json"));
            std::ofstream(data_dir() / "set_back.json", std::ios::trunc) << "{\"rows\": [";
        }
    } else {
        ::kill(program_->pid(), SIGKILL);
        program_->wait();
        aw::json rows = aw::json::array();
        each_row("SELECT id, kind, payload_json FROM pending_restore", {}, [&](sqlite3_stmt* st) {
            rows.push_back({{"id", sqlite3_column_int64(st, 0)},
                            {"kind", column_text(st, 1)},
                            {"payload", aw::json::parse(column_text(st, 2))}});
        });
        ASSERT_FALSE(rows.empty());
        const std::string text = aw::json{{"rows", rows}}.dump();
        if (cut == Cut::SetBackPlanted) {
            std::ofstream(data_dir() / "set_back.json") << text;
        } else {
            std::ofstream(elsewhere) << text;
            fs::create_symlink(elsewhere, data_dir() / "set_back.json");
        }
        EXPECT_EQ(doc("power")["active"], kUltimate);
    }

    start();
    const auto notes = ok("app_status")["recovery_notes"];
    if (set_back_already) {
        // Nothing was set back at this start: nothing is called unexpected,
        // nor kept as the user's choice.
        EXPECT_EQ(notes, aw::ordered_json::array()) << notes.dump();
    } else {
        EXPECT_EQ(notes, aw::ordered_json::array(
                             {"Prioridade e energia de 5 processo(s) restauradas após encerramento inesperado.",
                              "Configuração de energia anterior restaurada após encerramento inesperado."}))
            << notes.dump();
    }
    EXPECT_EQ(doc("power")["active"], kBalanced);
    for (std::uint32_t pid : {8112u, 8156u, 8204u, 8248u}) EXPECT_EQ(process(pid).value("priority", 0x20u), 0x20u) << pid;
    EXPECT_TRUE(table("SELECT kind, payload_json FROM pending_restore").empty());
    // The power switch is no longer in effect, and the history says so.
    const auto power_rows = table("SELECT status, message FROM operations WHERE category = 'power'");
    ASSERT_EQ(power_rows.size(), 1u);
    EXPECT_EQ(power_rows[0].first, "rolled_back");
    EXPECT_EQ(power_rows[0].second, set_back_already ? "Restaurado ao encerrar a sessão"
                                                     : "Restaurado na recuperação após encerramento inesperado");
    // A file the start could not use is gone (a folder is left), a link
    // without its target touched.
    if (cut != Cut::SetBackUnwritable) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(data_dir() / "set_back.json")));
    }
    if (cut == Cut::SetBackPlantedLink) {
        EXPECT_TRUE(fs::is_regular_file(elsewhere));
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, EndCut,
                         ::testing::Values(EndCutCase{"DatabaseHeldThenKilled", Cut::HeldThenKill},
                                           EndCutCase{"SetBackUnwritable", Cut::SetBackUnwritable},
                                           EndCutCase{"SetBackDamaged", Cut::SetBackDamaged},
                                           EndCutCase{"SetBackPlanted", Cut::SetBackPlanted},
                                           EndCutCase{"SetBackPlantedAsALink", Cut::SetBackPlantedLink}),
                         [](const ::testing::TestParamInfo<EndCutCase>& i) { return std::string(i.param.name); });

// Every signal whose default ends a process and that asks it to stop ends
// the program as its quit does, a session's changes set back and its run
// stored, with exit code 0.
struct SignalCase {
    const char* name;
    int signal;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalEnd : public BoostSession, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalEnd, QuitsAsSigtermDoes) {
    prepare(0);
    start();
    const auto started = boost_until_lowered();
    ASSERT_TRUE(started.is_object()) << "Discord was not lowered";
    const auto id = started["id"];

    ::kill(program_->pid(), GetParam().signal);
    const auto status = program_->wait(40s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(doc("power")["active"], kBalanced);
    for (std::uint32_t pid : {8112u, 8156u, 8204u, 8248u}) EXPECT_EQ(process(pid).value("priority", 0x20u), 0x20u);
    EXPECT_TRUE(table("SELECT kind, payload_json FROM pending_restore").empty());
    bool stored = false;
    for (const auto& [run, kind] : table("SELECT id, kind FROM runs")) stored = stored || run == id;
    EXPECT_TRUE(stored);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalEnd,
    ::testing::Values(SignalCase{"Sigterm", SIGTERM}, SignalCase{"Sigint", SIGINT}, SignalCase{"Sighup", SIGHUP},
                      SignalCase{"Sigquit", SIGQUIT}, SignalCase{"Sigusr1", SIGUSR1}, SignalCase{"Sigusr2", SIGUSR2},
                      SignalCase{"Sigalrm", SIGALRM}, SignalCase{"Sigvtalrm", SIGVTALRM},
                      SignalCase{"Sigprof", SIGPROF}, SignalCase{"Sigpwr", SIGPWR}, SignalCase{"Sigxcpu", SIGXCPU},
                      SignalCase{"Sigxfsz", SIGXFSZ}),
    [](const auto& info) { return std::string(info.param.name); });

// The signals a program has ignored and caught, from /proc/<pid>/status.
std::pair<std::uint64_t, std::uint64_t> signal_masks(pid_t pid) {
    std::istringstream status(testing::read_file("/proc/" + std::to_string(pid) + "/status"));
    std::uint64_t ignored = 0, caught = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigIgn:")) ignored = std::stoull(line.substr(7), nullptr, 16);
        if (line.starts_with("SigCgt:")) caught = std::stoull(line.substr(7), nullptr, 16);
    }
    return {ignored, caught};
}
constexpr std::uint64_t bit(int signal) { return std::uint64_t{1} << (signal - 1); }

// A program started with SIGHUP ignored (under nohup) keeps it ignored when
// it watches the other exit signals, and quits on SIGTERM.
TEST_F(BoostSession, ASignalIgnoredAtTheStartStaysIgnored) {
    ignored_signals_ = {SIGHUP};
    start();
    const auto [ignored, caught] = signal_masks(program_->pid());
    EXPECT_NE(ignored & bit(SIGHUP), 0u);
    EXPECT_EQ(caught & bit(SIGHUP), 0u);
    for (const int signal : {SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGPWR}) EXPECT_NE(caught & bit(signal), 0u) << signal;
    ::kill(program_->pid(), SIGHUP);
    EXPECT_TRUE(program_state().is_object());
    ::kill(program_->pid(), SIGTERM);
    const auto status = program_->wait(40s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// What a newcomer does on the machine seeded on first start, no file edited:
// the elevated relaunch, then a boost of a seeded Steam game launched by the
// program, closed by its player.
TEST_F(BoostSession, ASeededGameRunsMeasuredAndEndsTheSessionWhenClosed) {
    start();
    try {
        call("relaunch_elevated");
    } catch (const std::exception&) {
    }
    ASSERT_TRUE(program_->wait());
    const auto line = program_->stdout_line();
    ASSERT_TRUE(line) << program_->stderr_text();
    url_ = testing::parse_url_line(*line).value_or(testing::Url{});
    ASSERT_EQ(ok("app_status")["elevated"], true);

    aw::json seeded;
    const aw::json models = doc("games");
    for (const auto& g : models["games"])
        if (g["exe"] == kCs2) seeded = g;
    ASSERT_TRUE(seeded.is_object()) << "the seeded machine does not model Counter-Strike 2";
    // The boost's power plan is High performance or better: the rate of a
    // CPU-bound game on it.
    const double rate = seeded["performance_fps"].get<double>();

    const aw::json options = {{"game_id", "steam:730"}, {"close", aw::json::array()}, {"reduce", aw::json::array()},
                              {"power", true},          {"priority", true},            {"launch", true}};
    const auto started = ok("boost_start", aw::json{{"options", options}}.dump());
    EXPECT_EQ(started["fps_reason"], nullptr);
    const std::string folder = started["game"]["install_dir"].get<std::string>();

    // The launch has started the game's process, in its own folder, by the
    // time the start answers; the sampler then takes it as the session's game.
    std::vector<aw::json> launched;
    const aw::json procs = doc("processes");
    for (const auto& e : procs["processes"])
        if (e.contains("game") && !e.contains("exit_at_ms")) launched.push_back(e);
    ASSERT_EQ(launched.size(), 1u);
    const auto pid = launched[0]["pid"].get<std::uint32_t>();
    EXPECT_TRUE(is_strictly_inside(folder, launched[0]["exe"].get<std::string>())) << launched[0].dump();
    EXPECT_EQ(launched[0]["cwd"], kCs2.substr(0, kCs2.rfind('\\')));
    EXPECT_GE(launched[0]["start_ms"].get<std::int64_t>(), started["started_at"].get<std::int64_t>());
    aw::ordered_json status;
    for (const auto end = Clock::now() + 60s; Clock::now() < end; std::this_thread::sleep_for(200ms)) {
        status = ok("boost_status");
        if (status.is_null() || !status["game_pid"].is_null()) break;
    }
    ASSERT_TRUE(status.is_object()) << "the session ended before it saw its game";
    EXPECT_EQ(status["game_pid"], pid) << status.dump();

    // The live view shows the game's rate, and the session has measured the
    // game on its adapter, before the game is closed (on a slow machine the
    // first live figures lag and the samples come late).
    const auto near_rate = [rate](const aw::ordered_json& s) {
        return s["fps_live"].is_number() && std::abs(s["fps_live"].get<double>() - rate) <= 0.06 * rate;
    };
    status = status_when([&](const aw::ordered_json& s) {
        return s.is_null() || (near_rate(s) && s["stats"]["game_gpu_avg"].is_number() && s["stats"]["gpu_adapter"].is_string());
    });
    ASSERT_TRUE(status.is_object()) << "the session ended before it measured its game";

    EXPECT_EQ(hook("end_process", aw::json{{"pid", pid}}.dump()).status, 200u);
    for (const auto end = Clock::now() + 60s; Clock::now() < end && !ok("boost_status").is_null();)
        std::this_thread::sleep_for(200ms);
    ASSERT_EQ(ok("boost_status"), nullptr) << "the session did not end with its game";
    auto runs = table("SELECT id, report_json FROM runs WHERE kind = 'boost'");
    for (const auto until = Clock::now() + 15s; runs.empty() && Clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
        runs = table("SELECT id, report_json FROM runs WHERE kind = 'boost'");
    }
    ASSERT_EQ(runs.size(), 1u);
    const auto report = aw::json::parse(runs[0].second);
    EXPECT_EQ(report["restore_notes"].back(), "Sessão encerrada: Jogo encerrado.");
    const auto& stats = report["stats"];
    EXPECT_NEAR(stats["fps"]["fps_avg"].get<double>(), rate, 0.06 * rate) << stats.dump();
    EXPECT_TRUE(stats["game_gpu_avg"].is_number()) << stats.dump();
    EXPECT_EQ(stats["gpu_adapter"], "NVIDIA GeForce RTX 4060 Laptop GPU") << stats.dump();
    EXPECT_EQ(stats["gpu_on_integrated"], false);
}

// Sessions ended by their game's exit while the page polls as fast as it can:
// whenever the live view has no session, the ended one's run is readable,
// also when another program holds the database during the end (until the end
// waits for it, or past the wait of the end's bookkeeping, as a lock held
// seven seconds is), and when the stored game profiles cannot be read (the
// learning of the game's executable then fails and the document stays as it
// is).
enum class Hold : std::uint8_t { None, UntilTheEndWaits, PastOneWait };
struct EndCase {
    const char* name;
    Hold hold;
    bool damaged_profiles;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class SessionEnd : public BoostSession, public ::testing::WithParamInterface<EndCase> {
protected:
    static constexpr std::string_view kDamagedProfiles = R"({"steam:730": {"known_exes": [)";
    static constexpr std::string_view kBookkeepingFailed = "registro do fim da sessão não gravado";

    void write_profiles(std::string_view text) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((data_dir() / "ardentwave.db").string().c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 30000);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO settings VALUES ('game_profiles', ?1)", -1, &st, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    // How many times the program has logged a bookkeeping write of a session
    // end that failed.
    std::size_t bookkeeping_failures() {
        const fs::path file = data_dir() / "logs" / ("ardentwave." + testing::utc_date() + ".log");
        if (!fs::exists(file)) return 0;
        const std::string log = testing::read_file(file);
        std::size_t n = 0;
        for (auto at = log.find(kBookkeepingFailed); at != std::string::npos; at = log.find(kBookkeepingFailed, at + 1))
            ++n;
        return n;
    }
};

TEST_P(SessionEnd, TheLiveViewKeepsTheSessionUntilItsRunIsReadable) {
    prepare(0);
    start();
    if (GetParam().damaged_profiles) write_profiles(kDamagedProfiles);
    const std::string options =
        R"({"options": {"game_id": "steam:730", "close": [], "power": true, "priority": true, "launch": true}})";
    for (int round = 0; round < 2; ++round) {
        const auto started = ok("boost_start", options);
        const auto measured = status_when([](const aw::ordered_json& s) {
            return s.is_object() && s["game_seen"] == true && s["fps_live"].is_number();
        });
        ASSERT_TRUE(measured.is_object()) << "round " << round;
        // The lock is taken before the game goes. Held until the end is seen
        // waiting for it (after it has set the machine back: no write comes
        // before that), or until the end's bookkeeping has waited for it in
        // vain, so that only the run's own write can still be made.
        std::optional<WriteLock> lock;
        const Hold hold = GetParam().hold;
        bool lock_timed = hold == Hold::None;
        const std::size_t failures_before = bookkeeping_failures();
        const std::uint64_t waits_before = lock_waits();
        if (hold != Hold::None) {
            lock.emplace(data_dir() / "ardentwave.db");
            // Released by hand below; the bound only keeps a hung program
            // from holding the test forever.
            lock->release_after(std::chrono::seconds(120));
        }
        ASSERT_EQ(hook("end_process", aw::json{{"pid", measured["game_pid"]}}.dump()).status, 200u);
        bool ended = false;
        for (const auto end = Clock::now() + std::chrono::seconds(60); !ended && Clock::now() < end;) {
            // A wait is seen (the end's, or a write the session made before
            // it): the lock is let go once the power plan is back. An end
            // whose write gave up on the lock before the plan came back set
            // the machine back only after the database.
            if (!lock_timed && hold == Hold::UntilTheEndWaits && lock_waits() > waits_before) {
                const std::size_t failures = bookkeeping_failures();
                if (doc("power")["active"] == kBalanced) {
                    lock->release();
                    lock_timed = true;
                } else if (failures > failures_before) {
                    ADD_FAILURE() << "round " << round << ": the end waited before the power";
                    lock->release();
                    lock_timed = true;
                }
            }
            if (!lock_timed && hold == Hold::PastOneWait && bookkeeping_failures() > failures_before) {
                lock->release();
                lock_timed = true;
            }
            const auto status = ok("boost_status");
            if (status.is_object()) {
                ASSERT_EQ(status["id"], started["id"]);
                continue;
            }
            ended = true;
            EXPECT_TRUE(run_listed(started["id"])) << "round " << round << ": no session shown and no run stored";
        }
        ASSERT_TRUE(ended) << "round " << round << ": the session did not end with its game";
        EXPECT_TRUE(lock_timed) << "round " << round << ": the end never waited for the lock";
        // A stop after the end finds nothing to end.
        EXPECT_EQ(call("boost_stop").body, R"("Não encontrado: nenhuma sessão ativa")");
        // What the end restored is recorded, the lock's wait notwithstanding:
        // the next start has nothing to replay.
        EXPECT_TRUE(table("SELECT kind, payload_json FROM pending_restore").empty()) << "round " << round;
        if (GetParam().damaged_profiles) {
            const auto stored = table("SELECT key, value_json FROM settings WHERE key = 'game_profiles'");
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(stored[0].second, kDamagedProfiles) << "round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEnd,
                         ::testing::Values(EndCase{"DatabaseFree", Hold::None, false},
                                           EndCase{"DatabaseLockedDuringTheEnd", Hold::UntilTheEndWaits, false},
                                           EndCase{"LockHeldPastTheBookkeepingsWait", Hold::PastOneWait, false},
                                           EndCase{"UnreadableGameProfiles", Hold::None, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A session whose restore rows cannot be written: the live view and the
// program's status still answer while the database is held, and the program
// still quits.
TEST_F(BoostSession, ALockedDatabaseHoldsNeitherTheLiveViewNorTheExit) {
    prepare(0);
    start();
    WriteLock lock(data_dir() / "ardentwave.db");
    // Released by hand below; the bound only keeps a hung program from
    // holding the test forever.
    lock.release_after(std::chrono::seconds(120));
    ok("boost_start",
       R"({"options": {"game_id": "steam:730", "close": [], "power": false, "priority": true, "launch": true, "reduce": ["Discord.exe"]}})");
    // Seen by the sampler, which now tries to record its changes.
    ASSERT_TRUE(status_when([](const aw::ordered_json& s) { return s.is_object() && s["game_seen"] == true; })
                    .is_object());

    std::vector<std::jthread> polls;
    std::atomic<int> answered{0};
    for (int i = 0; i < 3; ++i)
        polls.emplace_back([&] {
            if (call("boost_status").status == 200u) ++answered;
        });
    EXPECT_EQ(call("app_status").status, 200u);
    EXPECT_FALSE(lock.released()) << "the program's status waited for the database";
    polls.clear();
    EXPECT_EQ(answered.load(), 3);
    EXPECT_FALSE(lock.released()) << "the live view waited for the database";

    // Nothing was changed that could not be recorded.
    const auto status = ok("boost_status");
    EXPECT_FALSE(status["priority_applied"].get<bool>());
    EXPECT_EQ(status["reduced_apps"], aw::ordered_json::array());
    for (std::uint32_t pid : {8112u, 8156u, 8204u, 8248u}) EXPECT_EQ(process(pid).value("priority", 0x20u), 0x20u);

    ::kill(program_->pid(), SIGTERM);
    const auto exit = program_->wait(std::chrono::seconds(40));
    EXPECT_TRUE(exit.has_value()) << "the program did not quit while the database was held";
    EXPECT_FALSE(lock.released());
}

// ---- the quit raced against the program's own commands -----------------------------

// Each race is run several times on the real program; afterwards no session
// is left: the power plan and the lowered processes are as before the
// session, no restore row is left, every session that started has its run
// stored (or, when the database stays locked, its summary in the log), and
// app_status was answered throughout (its slowest answer is printed, not
// judged: the time is the machine's). A race that ends the program with a
// signal is run with each of the signals that end it: SIGTERM, SIGINT, SIGHUP
// (the terminal closed) and a SIGHUP 5 ms after a SIGTERM, during the quit.
enum class Race : std::uint8_t {
    SignalWhileClientsStartSessions,
    TrayQuitWhileAnAutomaticSessionStarts,
    StopThenSignalWithTheDatabaseHeld,
    StopThenSignalWithTheDatabaseKeptLocked,
    TwoRelaunchesWithTheDatabaseHeld,
    ChangesRaceTheQuit,
};
enum class Signal : std::uint8_t { None, Sigterm, Sigint, Sighup, SigtermThenSighup };
struct RaceCase {
    std::string name;
    Race race;
    Signal signal;
    int rounds;
};
void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

const std::string kRaceStart =
    R"({"options": {"game_id": "steam:730", "close": [], "power": true, "priority": true, "launch": true,)"
    R"( "reduce": ["Discord.exe"]}})";
constexpr std::uint32_t kDiscordPids[] = {8112, 8156, 8204, 8248};
constexpr std::string_view kQuittingText = "O Ardentwave está encerrando; nada foi alterado.";

class QuitRace : public BoostSession, public ::testing::WithParamInterface<RaceCase> {
protected:
    std::set<std::string> checked_;
    // The game's "high-performance GPU" setting as the last change left it.
    bool gpu_on_ = false;

    // Asks app_status again and again on a connection of its own until the
    // program is gone: the answers that were not 200, and the slowest one.
    class StatusPoll {
    public:
        explicit StatusPoll(testing::Url url)
            : thread_([this, url](std::stop_token stop) {
                  std::optional<testing::HttpClient> client;
                  while (!stop.stop_requested()) {
                      try {
                          if (!client) client.emplace(url.port);
                          const auto asked = Clock::now();
                          const auto reply = client->post("/ipc/app_status", url.token);
                          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
                          slowest_ms_.store(std::max<std::int64_t>(slowest_ms_.load(), ms.count()));
                          if (reply.status != 200u) ++refused_;
                          note_answer();
                      } catch (const std::exception&) {
                          // The program has ended (or is ending): nothing more to ask.
                          note_answer(true);
                          return;
                      }
                  }
              }) {}
        ~StatusPoll() { thread_.request_stop(); }
        // Until the first answer came (false: the poll ended without one), so
        // that the race begins with the poll under way.
        bool first_answer() {
            std::unique_lock lock(mutex_);
            return answered_cv_.wait_for(lock, std::chrono::seconds(30), [this] { return answered_ > 0 || ended_; }) &&
                   answered_ > 0;
        }
        // Waits for the poll to end (the program is gone).
        void finish() {
            thread_.request_stop();
            if (thread_.joinable()) thread_.join();
        }
        std::int64_t slowest_ms() const { return slowest_ms_.load(); }
        int answered() {
            std::lock_guard lock(mutex_);
            return answered_;
        }
        int refused() const { return refused_.load(); }

    private:
        void note_answer(bool ended = false) {
            {
                std::lock_guard lock(mutex_);
                if (ended) ended_ = true;
                else ++answered_;
            }
            answered_cv_.notify_all();
        }
        std::atomic<std::int64_t> slowest_ms_{0};
        std::atomic<int> refused_{0};
        std::mutex mutex_;
        std::condition_variable answered_cv_;
        int answered_ = 0;
        bool ended_ = false;
        std::jthread thread_;
    };

    // Until `done` holds for the program's state; false once the program no
    // longer answers.
    template <class Pred>
    bool state_when(Pred done) {
        for (const auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
            const aw::json state = program_state();
            if (state.is_null()) return false;
            if (done(state)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Ends the program with the case's signal.
    void send_signal() {
        switch (GetParam().signal) {
            case Signal::None: ADD_FAILURE() << "this race sends no signal"; break;
            case Signal::Sigterm: ::kill(program_->pid(), SIGTERM); break;
            case Signal::Sigint: ::kill(program_->pid(), SIGINT); break;
            case Signal::Sighup: ::kill(program_->pid(), SIGHUP); break;
            case Signal::SigtermThenSighup:
                ::kill(program_->pid(), SIGTERM);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ::kill(program_->pid(), SIGHUP);
                break;
        }
    }

    // The sessions whose power step was journalled.
    std::set<std::string> journalled_sessions() {
        std::set<std::string> ids;
        for (const auto& [batch, category] :
             table("SELECT batch_id, category FROM operations WHERE batch_id LIKE 'boost-%' AND category = 'power'"))
            ids.insert(batch);
        return ids;
    }
    bool run_stored(const std::string& id) {
        for (const auto& [stored, kind] : table("SELECT id, kind FROM runs"))
            if (stored == id && kind == "boost") return true;
        return false;
    }
    // Today's log of the program, as a failure shows it.
    std::string log_text() {
        const fs::path file = data_dir() / "logs" / ("ardentwave." + testing::utc_date() + ".log");
        return fs::exists(file) ? testing::read_file(file) : std::string();
    }
    // The whole summary of a session whose run could not be stored.
    bool summary_logged(const std::string& id) {
        std::istringstream log(log_text());
        for (std::string line; std::getline(log, line);)
            if (line.find("sessão de jogo não gravada") != std::string::npos && line.find(id) != std::string::npos &&
                line.find("restore_notes") != std::string::npos)
                return true;
        return false;
    }

    // What every race leaves: checked once the program has ended. The
    // sessions of earlier rounds were checked with their round.
    void expect_machine_as_before(const std::set<std::string>& sessions, bool restore_rows_writable,
                                  const std::string& round) {
        std::set<std::string> all = sessions;
        for (const auto& id : journalled_sessions())
            if (checked_.insert(id).second) all.insert(id);
        checked_.insert(sessions.begin(), sessions.end());
        EXPECT_EQ(doc("power")["active"], kBalanced) << round << ": the session's power plan outlived the program";
        for (const std::uint32_t pid : kDiscordPids)
            EXPECT_EQ(process(pid).value("priority", 0x20u), 0x20u) << round << ": pid " << pid << " still lowered";
        if (restore_rows_writable) {
            EXPECT_TRUE(table("SELECT kind, payload_json FROM pending_restore").empty())
                << round << ": a session was left for the next start to undo";
        }
        for (const auto& id : all)
            EXPECT_TRUE(run_stored(id) || summary_logged(id)) << round << ": session " << id << " left no run";
    }
    void expect_clean_exit(const std::string& round) {
        const auto exit = program_->wait(std::chrono::seconds(40));
        ASSERT_TRUE(exit) << round << ": the program did not quit";
        EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << round << ": " << *exit;
        EXPECT_EQ(program_->stderr_text().find("pânico"), std::string::npos) << program_->stderr_text();
    }
    // The poll under way before the race begins.
    void expect_poll_answering(StatusPoll& poll) { ASSERT_TRUE(poll.first_answer()) << "app_status never answered"; }
    void report(StatusPoll& poll, const std::string& round) {
        EXPECT_EQ(poll.refused(), 0) << round;
        EXPECT_GT(poll.answered(), 0) << round;
        std::cout << "[race] " << GetParam().name << " " << round << ": app_status slowest " << poll.slowest_ms()
                  << " ms over " << poll.answered() << " answers\n";
        std::string key = "app_status_slowest_ms_" + round;
        std::replace(key.begin(), key.end(), ' ', '_');
        RecordProperty(key, std::to_string(poll.slowest_ms()));
    }

    // A session runs and two clients keep asking for another while a signal
    // ends the program: none may start after the quit's end.
    void signal_while_clients_start_sessions(int round) {
        start();
        std::set<std::string> sessions;
        std::mutex m;
        sessions.insert(ok("boost_start", kRaceStart)["id"].get<std::string>());
        StatusPoll poll(url_);
        expect_poll_answering(poll);
        if (HasFatalFailure()) return;
        std::vector<std::jthread> clients;
        for (int i = 0; i < 2; ++i)
            clients.emplace_back([&](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    try {
                        const auto r = call("boost_start", kRaceStart);
                        if (r.status == 200u) {
                            std::lock_guard lock(m);
                            sessions.insert(aw::json::parse(r.body)["id"].get<std::string>());
                        }
                    } catch (const std::exception&) {
                        return;
                    }
                }
            });
        // The signal comes a little later each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + 150 * round));
        send_signal();
        const std::string name = "round " + std::to_string(round);
        expect_clean_exit(name);
        clients.clear();
        poll.finish();
        report(poll, name);
        expect_machine_as_before(sessions, true, name);
    }

    // The tray's quit and the automation's tick that finds the game running,
    // in either order and at once: a session the tick starts is ended by the
    // quit, or none starts.
    void tray_quit_while_an_automatic_session_starts(int round) {
        start();
        process_rows();
        ok("automation_set", R"({"config": {"auto_boost": true}})");
        ok("game_profile_save",
           R"({"gameId": "steam:730", "profile": {"reduce_apps": ["Discord.exe"], "power_boost": true}})");
        const std::uint32_t pid = 12001 + static_cast<std::uint32_t>(round);
        auto m = win::sim::Machine::open(machine());
        ASSERT_TRUE(m);
        ASSERT_TRUE((*m)->update("processes", [&](aw::json& doc) {
            doc["processes"].push_back(cs2_process(pid));
        }));
        for (const auto end = Clock::now() + 20s; Clock::now() < end;) {
            const auto rows = ok("processes");
            if (std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r["pid"] == pid; })) break;
            std::this_thread::sleep_for(100ms);
        }
        StatusPoll poll(url_);
        expect_poll_answering(poll);
        if (HasFatalFailure()) return;
        const std::function<void()> tick = [this] {
            try {
                (void)hook("automation_tick", R"({"ms": 0})");
            } catch (const std::exception&) {
            }
        };
        const std::function<void()> quit = [this] {
            try {
                (void)hook("tray", R"({"item": "quit"})");
            } catch (const std::exception&) {
            }
        };
        // The tick first, the quit first, both at once.
        std::jthread first(round % 3 == 1 ? quit : tick);
        if (round % 3 != 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::jthread second(round % 3 == 1 ? tick : quit);
        const std::string name = "round " + std::to_string(round);
        expect_clean_exit(name);
        first = {};
        second = {};
        poll.finish();
        report(poll, name);
        expect_machine_as_before({}, true, name);
    }

    // The user's stop is under way, its first write waiting for a database
    // another program holds, when the signal comes: the quit waits for that
    // end, and the stop is answered before the program ends. The lock is let
    // go once the quit is seen under way, or kept until the program has
    // ended: then the stop answers what happened and the run is in the log.
    void stop_then_signal(int round, bool kept_locked) {
        start();
        const auto started = ok("boost_start", kRaceStart);
        ASSERT_TRUE(status_when([](const aw::ordered_json& s) {
                        return s.is_object() && s["game_seen"] == true && !s["reduced_apps"].empty();
                    }).is_object());
        StatusPoll poll(url_);
        expect_poll_answering(poll);
        if (HasFatalFailure()) return;
        WriteLock lock(data_dir() / "ardentwave.db");
        // Released by hand below; the bound only keeps a hung program from
        // holding the test forever.
        lock.release_after(std::chrono::seconds(120));
        const std::uint64_t waits = lock_waits();
        std::optional<testing::HttpReply> stopped;
        std::jthread stop([&] {
            try {
                stopped = call("boost_stop");
            } catch (const std::exception&) {
            }
        });
        // The end has set the machine back, which comes before its writes,
        // and one of them waits for the lock.
        ASSERT_TRUE(state_when([&](const aw::json& s) {
            return s["lock_waits"].get<std::uint64_t>() > waits && doc("power")["active"] == kBalanced;
        })) << "the stop's end never waited for the database";
        send_signal();
        if (!kept_locked) {
            ASSERT_TRUE(state_when([](const aw::json& s) { return s["quitting"] == true; })) << "no quit began";
            lock.release();
        }
        const std::string name = "round " + std::to_string(round);
        expect_clean_exit(name);
        stop = {};
        poll.finish();
        lock.release();
        report(poll, name);
        EXPECT_TRUE(stopped) << name << ": boost_stop was never answered";
        const std::string id = started["id"].get<std::string>();
        // Stored; or, when the database stays locked, the stop answers what
        // happened and the whole summary is logged.
        if (stopped) {
            EXPECT_EQ(stopped->status, kept_locked ? 400u : 200u) << stopped->body;
            if (kept_locked) {
                EXPECT_EQ(aw::json::parse(stopped->body),
                          "Sessão encerrada; o computador voltou a ser como antes dela. O Ardentwave está encerrando "
                          "e não pôde gravar o relatório da sessão no histórico (" +
                              std::string(store::kDatabaseInUseText) + "); ele ficou completo no log.");
            }
        }
        if (kept_locked) {
            EXPECT_TRUE(summary_logged(id)) << name << ": the run is neither stored nor logged";
        } else {
            EXPECT_TRUE(run_stored(id)) << name << ": the run was not stored";
        }
        expect_machine_as_before({id}, !kept_locked, name);
    }

    // Two relaunches at once while another program holds the database: the
    // quit they run holds none of the server's threads, so app_status is
    // answered while the quit waits for the database, and the lock let go
    // then lets the quit store the run.
    void two_relaunches_with_the_database_held(int round) {
        start();
        const std::string id = ok("boost_start", kRaceStart)["id"].get<std::string>();
        StatusPoll poll(url_);
        expect_poll_answering(poll);
        if (HasFatalFailure()) return;
        WriteLock lock(data_dir() / "ardentwave.db");
        lock.release_after(std::chrono::seconds(120));
        const std::uint64_t waits = lock_waits();
        auto relaunch = [this] {
            try {
                (void)call("relaunch_elevated");
            } catch (const std::exception&) {
            }
        };
        std::jthread first(relaunch);
        std::jthread second(relaunch);
        ASSERT_TRUE(state_when([&](const aw::json& s) {
            return s["quitting"] == true && s["lock_waits"].get<std::uint64_t>() > waits;
        })) << "the quit never waited for the database";
        try {
            EXPECT_EQ(call("app_status").status, 200u);
        } catch (const std::exception&) {
            ADD_FAILURE() << "app_status went unanswered";
        }
        EXPECT_FALSE(lock.released());
        lock.release();
        const std::string name = "round " + std::to_string(round);
        expect_clean_exit(name);
        first = {};
        second = {};
        poll.finish();
        report(poll, name);
        EXPECT_TRUE(run_stored(id)) << name << ": the quit did not wait for the database to be free\n" << log_text();

        // The elevated copy found nothing to undo.
        const auto line = program_->stdout_line();
        ASSERT_TRUE(line) << program_->stderr_text();
        const auto copy = testing::parse_url_line(*line);
        ASSERT_TRUE(copy) << *line;
        url_ = *copy;
        const auto status = ok("app_status");
        EXPECT_EQ(status["elevated"], true);
        EXPECT_EQ(status["recovery_notes"], aw::ordered_json::array()) << name;
        expect_machine_as_before({id}, true, name);
        (void)hook("tray", R"({"item": "quit"})");
    }

    // A startup entry switched, a window closed and a game's graphics setting
    // changed while SIGTERM ends a session's program: before the quit (the
    // startup change held at its step until the quit has begun, the window
    // taking its time to close), at once, and after it. Each is refused with
    // the quit's one text and changed nothing, or is done and answered with
    // its journal row complete; no row is left planned.
    void changes_race_the_quit(int round) {
        start();
        // The game's executable is known, as after its first session: its
        // graphics settings can be changed.
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((data_dir() / "ardentwave.db").string().c_str(), &db), SQLITE_OK);
            sqlite3_busy_timeout(db, 30000);
            const std::string profiles = aw::json{{"steam:730", {{"known_exes", {testing::kCs2}}}}}.dump();
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO settings VALUES ('game_profiles', ?1)", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, profiles.c_str(), -1, SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        const auto processes = process_rows();
        // A window that closes after a while: Chrome, Spotify, the Epic launcher.
        constexpr std::uint32_t kClosing[] = {7320, 8420, 9012};
        const auto closing = row_of(processes, kClosing[round % 3]);
        std::string entry;
        bool enabled = false;
        for (const auto& e : ok("startup_list"))
            if (e["requires_admin"] == false && entry.empty()) {
                entry = e["id"].get<std::string>();
                enabled = e["enabled"].get<bool>();
            }
        ASSERT_FALSE(entry.empty());
        const std::string id = ok("boost_start", kRaceStart)["id"].get<std::string>();
        StatusPoll poll(url_);
        expect_poll_answering(poll);
        if (HasFatalFailure()) return;
        std::set<std::string> rows_before;
        for (auto& row : journal()) rows_before.insert(row["id"]);

        struct Change {
            std::string command;
            std::string body;
            std::string category;
            std::optional<testing::HttpReply> reply;
        };
        std::vector<Change> changes = {
            {"startup_set", aw::json{{"id", entry}, {"enabled", !enabled}}.dump(), "startup", {}},
            {"process_close",
             aw::json{{"target", {{"pid", closing["pid"]}, {"start_time", closing["start_time"]}}}}.dump(), "process",
             {}},
            {"game_graphics_set", aw::json{{"gameId", "steam:730"}, {"setting", "gpu"}, {"on", !gpu_on_}}.dump(),
             "graphics", {}},
        };
        // Set by each sender once its answer (or the program's end) came.
        std::array<std::atomic<bool>, 3> came{};
        auto send_changes = [&] {
            std::vector<std::jthread> senders;
            for (std::size_t i = 0; i < changes.size(); ++i)
                senders.emplace_back([this, &c = changes[i], &done = came[i]] {
                    try {
                        c.reply = call(c.command, c.body);
                    } catch (const std::exception&) {
                        // The program ended before it read the request.
                    }
                    done.store(true);
                });
            return senders;
        };
        // Whether the close has journalled its row (it then waits for the window).
        auto close_under_way = [&] {
            for (auto& row : journal())
                if (!rows_before.contains(row["id"]) && row["category"] == "process") return true;
            return false;
        };
        std::vector<std::jthread> senders;
        switch (round % 3) {
            case 0: {
                // The changes first, each under way or done when the quit
                // begins: the startup change held at its step, the window
                // being closed, the graphics setting answered.
                senders = send_changes();
                bool under_way = false;
                for (const auto end = Clock::now() + 30s; !under_way && Clock::now() < end;) {
                    std::this_thread::sleep_for(5ms);
                    under_way = fs::exists(data_dir() / "paused") && came[2].load() && close_under_way();
                }
                ASSERT_TRUE(under_way) << "the changes were never all under way";
                send_signal();
                break;
            }
            case 1:
                // The quit first.
                send_signal();
                ASSERT_TRUE(state_when([](const aw::json& s) { return s["quitting"] == true; })) << "no quit began";
                senders = send_changes();
                break;
            default:
                senders = send_changes();
                send_signal();
                break;
        }
        const std::string name = "round " + std::to_string(round);
        expect_clean_exit(name);
        senders.clear();
        poll.finish();
        report(poll, name);
        fs::remove(data_dir() / "paused");

        std::vector<std::map<std::string, std::string>> added;
        for (auto& row : journal())
            if (!rows_before.contains(row["id"])) added.push_back(std::move(row));
        for (const auto& row : added)
            EXPECT_NE(row.at("status"), "planned") << name << ": " << row.at("description") << " was cut short";
        for (const auto& c : changes) {
            std::size_t rows = 0;
            for (const auto& row : added) rows += row.at("category") == c.category;
            if (!c.reply) {
                // Never read: nothing was done.
                EXPECT_EQ(rows, 0u) << name << ": " << c.command;
                continue;
            }
            if (c.reply->status == 200u) {
                EXPECT_EQ(rows, 1u) << name << ": " << c.command << " done without its row";
            } else {
                EXPECT_EQ(aw::json::parse(c.reply->body), kQuittingText) << name << ": " << c.command;
                EXPECT_EQ(rows, 0u) << name << ": " << c.command << " refused, yet journalled";
            }
        }
        if (changes[2].reply && changes[2].reply->status == 200u) gpu_on_ = !gpu_on_;
        if (round % 3 == 0) {
            // Begun before the quit: each was waited for.
            for (const auto& c : changes) {
                ASSERT_TRUE(c.reply) << name << ": " << c.command << " was never answered";
                EXPECT_EQ(c.reply->status, 200u) << name << ": " << c.command << ": " << c.reply->body;
            }
        }
        if (round % 3 == 1) {
            for (const auto& c : changes)
                if (c.reply) {
                    EXPECT_EQ(aw::json::parse(c.reply->body), kQuittingText) << name << ": " << c.command;
                }
        }
        expect_machine_as_before({id}, true, name);
    }
};

TEST_P(QuitRace, LeavesNoSessionAndKeepsEveryRun) {
    const RaceCase& c = GetParam();
    if (c.race == Race::TwoRelaunchesWithTheDatabaseHeld) {
        // Unelevated, so that the relaunch is allowed; the seeded machine's
        // user accepts the prompt.
        auto system = doc("system");
        system["uac_prompt"] = "accept";
        std::ofstream(machine() / "system.json") << system.dump(1);
    } else {
        prepare(0);
    }
    // The first startup change of each run is held at its step until the
    // program quits.
    if (c.race == Race::ChangesRaceTheQuit) env_["ARDENTWAVE_TEST_PAUSE"] = "startup:changed";
    for (int round = 0; round < c.rounds && !HasFatalFailure(); ++round) {
        switch (c.race) {
            case Race::SignalWhileClientsStartSessions: signal_while_clients_start_sessions(round); break;
            case Race::TrayQuitWhileAnAutomaticSessionStarts: tray_quit_while_an_automatic_session_starts(round); break;
            case Race::StopThenSignalWithTheDatabaseHeld: stop_then_signal(round, false); break;
            case Race::StopThenSignalWithTheDatabaseKeptLocked: stop_then_signal(round, true); break;
            case Race::TwoRelaunchesWithTheDatabaseHeld: two_relaunches_with_the_database_held(round); break;
            case Race::ChangesRaceTheQuit: changes_race_the_quit(round); break;
        }
    }
}

std::vector<RaceCase> race_cases() {
    struct Signalled {
        const char* name;
        Signal signal;
    };
    constexpr Signalled kSignals[] = {{"Sigterm", Signal::Sigterm},
                                      {"Sigint", Signal::Sigint},
                                      {"Sighup", Signal::Sighup},
                                      {"SigtermThenSighup", Signal::SigtermThenSighup}};
    std::vector<RaceCase> cases;
    for (const auto& s : kSignals) {
        cases.push_back({std::string("WhileClientsStartSessions_") + s.name, Race::SignalWhileClientsStartSessions,
                         s.signal, 3});
        cases.push_back({std::string("StopThenSignalWithTheDatabaseHeld_") + s.name,
                         Race::StopThenSignalWithTheDatabaseHeld, s.signal, 2});
        cases.push_back({std::string("StopThenSignalWithTheDatabaseKeptLocked_") + s.name,
                         Race::StopThenSignalWithTheDatabaseKeptLocked, s.signal, 1});
    }
    cases.push_back({"TrayQuitWhileAnAutomaticSessionStarts", Race::TrayQuitWhileAnAutomaticSessionStarts,
                     Signal::None, 3});
    cases.push_back({"TwoRelaunchesWithTheDatabaseHeld", Race::TwoRelaunchesWithTheDatabaseHeld, Signal::None, 1});
    cases.push_back({"ChangesRaceTheQuit", Race::ChangesRaceTheQuit, Signal::Sigterm, 3});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Races, QuitRace, ::testing::ValuesIn(race_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace aw::app
