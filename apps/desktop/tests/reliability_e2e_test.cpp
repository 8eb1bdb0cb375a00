// The real program (its Linux test configuration) ended in the middle of a
// change, asked to quit in the middle of a cleanup, and held down by silent
// connections: what the next start and the user find.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "aw/common/util.hpp"
#include "aw/win/file_walk.hpp"
#include "support/real_program.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;
using testing::HttpClient;
using testing::Program;
using testing::RealProgram;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kInterrupted =
    "Interrompida: o Ardentwave foi encerrado durante esta alteração. Se for reversível, pode ser desfeita pelo "
    "histórico.";
// A change that cannot be undone (a close, a cleanup) is not pointed to the undo.
constexpr std::string_view kInterruptedForGood = "Interrompida: o Ardentwave foi encerrado durante esta alteração.";

// Until the program holds a change at its pause point (the file it writes then).
bool wait_paused(const fs::path& data_dir) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
        if (fs::exists(data_dir / "paused")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A command (or, given as "/test/<hook>", a test hook) sent on its own
// thread, since its answer comes late or never.
class PendingCall {
public:
    PendingCall(std::uint16_t port, std::string token, std::string command, std::string body)
        : thread_([=, this] {
              try {
                  HttpClient c(port);
                  const auto r = c.post(command.starts_with('/') ? command : "/ipc/" + command, token, body);
                  status_ = r.status;
                  body_ = r.body;
              } catch (const std::exception&) {
                  // The program ended before answering.
              }
          }) {}
    ~PendingCall() {
        if (thread_.joinable()) thread_.join();
    }
    // Waits for the answer or the end of the connection.
    std::pair<unsigned, std::string> result() {
        thread_.join();
        return {status_, body_};
    }

private:
    unsigned status_ = 0;
    std::string body_;
    std::thread thread_;
};

// startup_list as {id: enabled}.
std::map<std::string, bool> enabled_by_id(const aw::ordered_json& entries) {
    std::map<std::string, bool> out;
    for (const auto& e : entries) out[e["id"].get<std::string>()] = e["enabled"].get<bool>();
    return out;
}

// A program started to hold the first change that reaches a pause point.
class HeldAtPause : public RealProgram {
protected:
    void start_held_at(const char* point) {
        env_["ARDENTWAVE_TEST_PAUSE"] = point;
        start();
    }
    // Sends the command, kills the program once the change is held, and starts
    // it again without the pause point (after `before_start`).
    void kill_when_held_and_restart(const std::string& command, const std::string& body,
                                    const std::function<void()>& before_start = {}) {
        {
            PendingCall call(url_.port, url_.token, command, body);
            ASSERT_TRUE(wait_paused(data_dir())) << "never reached " << env_["ARDENTWAVE_TEST_PAUSE"];
            ::kill(program_->pid(), SIGKILL);
            const auto status = program_->wait();
            ASSERT_TRUE(status);
            EXPECT_TRUE(WIFSIGNALED(*status));
            EXPECT_EQ(call.result().first, 0u) << "no answer from a killed program";
        }
        env_.erase("ARDENTWAVE_TEST_PAUSE");
        fs::remove(data_dir() / "paused");
        if (before_start) before_start();
        start();
    }
};

// Another program holding the database's write lock until released.
class HeldDatabase {
public:
    explicit HeldDatabase(const fs::path& file) {
        EXPECT_EQ(sqlite3_open(file.string().c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    HeldDatabase(const HeldDatabase&) = delete;
    HeldDatabase& operator=(const HeldDatabase&) = delete;
    ~HeldDatabase() { release(); }
    void release() {
        if (db_ == nullptr) return;
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

// ---- a plan execution ended at each step of its change --------------------------------------

struct KillCase {
    const char* name;
    const char* point;   // where the startup change is held when the process is killed
    bool changed;        // whether the machine was changed by then
    const char* status;  // the journal row's status after the restart
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KilledExecution : public HeldAtPause, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledExecution, LeavesEveryChangeAbsentOrUndoableFromTheHistory) {
    start_held_at(GetParam().point);
    const auto before = enabled_by_id(ok("startup_list"));
    const auto plan = ok("optimize_plan");
    std::vector<std::string> startup_actions;
    for (const auto& a : plan["actions"])
        if (a["kind"]["type"] == "disable_startup") startup_actions.push_back(a["id"].get<std::string>());
    ASSERT_FALSE(startup_actions.empty()) << "the default machine has startup entries to disable: " << plan.dump();

    kill_when_held_and_restart("optimize_execute",
                               aw::json{{"planId", plan["id"]}, {"actionIds", startup_actions}}.dump());
    if (HasFatalFailure()) return;

    // Only the held change was begun; the others are absent.
    std::vector<std::map<std::string, std::string>> rows;
    for (auto& row : journal())
        if (row["category"] == "startup") rows.push_back(std::move(row));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["status"], GetParam().status);
    if (rows[0]["status"] == "planned") {
        EXPECT_EQ(rows[0]["message"], kInterrupted);
    }

    auto now = enabled_by_id(ok("startup_list"));
    std::size_t differing = 0;
    for (const auto& [id, enabled] : before) differing += now[id] != enabled;
    EXPECT_EQ(differing, GetParam().changed ? 1u : 0u);

    // Whatever was reached, the history undoes it.
    const auto undo = call("op_rollback", aw::json{{"id", rows[0]["id"]}}.dump());
    EXPECT_EQ(undo.status, 200u) << undo.body;
    EXPECT_EQ(enabled_by_id(ok("startup_list")), before);
    EXPECT_EQ(journal().back()["status"], "rolled_back");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KilledExecution,
    ::testing::Values(KillCase{"AfterThePlannedRow", "startup:planned", false, "planned"},
                      KillCase{"AfterTheChange", "startup:changed", true, "planned"},
                      KillCase{"AfterTheFinishedRow", "startup:finished", true, "succeeded"}),
    [](const ::testing::TestParamInfo<KillCase>& i) { return std::string(i.param.name); });

// ---- an undo ended at each step --------------------------------------------------------------

struct UndoKillCase {
    const char* name;
    const char* point;  // where the undo is held when the process is killed
    bool undone;        // whether the item was back by then
    bool held = false;  // another program holds the database through the next start
};
void PrintTo(const UndoKillCase& c, std::ostream* os) { *os << c.name; }

class KilledUndo : public HeldAtPause, public ::testing::WithParamInterface<UndoKillCase> {};

// The history never says undone while the change stands, and an undo that
// was not made is made after the next start.
TEST_P(KilledUndo, LeavesAHistoryThatAgreesWithTheMachine) {
    start_held_at(GetParam().point);
    const auto op = ok("startup_set", R"({"id": "user_run|Steam", "enabled": false})");
    ASSERT_FALSE(enabled_by_id(ok("startup_list")).at("user_run|Steam"));

    std::optional<HeldDatabase> held;
    kill_when_held_and_restart("op_rollback", aw::json{{"id", op["id"]}}.dump(), [&] {
        if (GetParam().held) held.emplace(data_dir() / "ardentwave.db");
    });
    if (HasFatalFailure()) return;

    if (GetParam().held) {
        // The start could not end the undo: it says it waits, and the undo
        // asked again ends it (made, or made now) once the database is free.
        EXPECT_EQ(ok("app_status")["recovery_notes"],
                  aw::ordered_json::array({"A reversão de \"" + op["description"].get<std::string>() +
                                           "\" ficou pendente: o histórico não pôde ser atualizado agora; use "
                                           "\"Reverter\" em Histórico para concluí-la."}));
        EXPECT_EQ(journal().at(0).at("status"), "rolling_back");
        held->release();
        const auto undo = call("op_rollback", aw::json{{"id", op["id"]}}.dump());
        EXPECT_EQ(undo.status, 200u) << undo.body;
        EXPECT_TRUE(enabled_by_id(ok("startup_list")).at("user_run|Steam"));
        EXPECT_EQ(journal().at(0).at("status"), "rolled_back");
        return;
    }
    // The start tells what it made of the undo.
    const std::string told = GetParam().undone ? "foi concluída" : "pode ser feita de novo";
    const auto notes = ok("app_status")["recovery_notes"];
    ASSERT_EQ(notes.size(), 1u) << notes.dump();
    EXPECT_NE(notes[0].get<std::string>().find(told), std::string::npos) << notes.dump();

    const auto rows = journal();
    ASSERT_EQ(rows.size(), 1u);
    const bool enabled = enabled_by_id(ok("startup_list")).at("user_run|Steam");
    EXPECT_EQ(enabled, GetParam().undone);
    EXPECT_EQ(rows[0].at("status"), enabled ? "rolled_back" : "succeeded");
    if (!enabled) {
        const auto undo = call("op_rollback", aw::json{{"id", op["id"]}}.dump());
        EXPECT_EQ(undo.status, 200u) << undo.body;
        EXPECT_TRUE(enabled_by_id(ok("startup_list")).at("user_run|Steam"));
        EXPECT_EQ(journal().at(0).at("status"), "rolled_back");
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledUndo,
                         ::testing::Values(UndoKillCase{"BeforeTheRestore", "rollback:marked", false},
                                           UndoKillCase{"AfterTheRestore", "rollback:restored", true},
                                           UndoKillCase{"BeforeTheRestoreThenADatabaseHeld", "rollback:marked", false, true},
                                           UndoKillCase{"AfterTheRestoreThenADatabaseHeld", "rollback:restored", true, true}),
                         [](const ::testing::TestParamInfo<UndoKillCase>& i) { return std::string(i.param.name); });

// ---- a work profile's closes ended at each step ----------------------------------------------

struct ProfileKillCase {
    const char* name;
    const char* point;   // where the apply is held when the process is killed
    const char* status;  // the closes' row after the restart
};
void PrintTo(const ProfileKillCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint32_t kExplorerPid = 4460;

class KilledProfileApply : public HeldAtPause, public ::testing::WithParamInterface<ProfileKillCase> {};

TEST_P(KilledProfileApply, LeavesNoCloseWithoutItsRow) {
    start_held_at(GetParam().point);
    const auto preview = ok("work_profile_preview", R"({"id": "performance"})");
    // The application that closes when asked goes first, so that a close has
    // been made at the first "closed" step.
    aw::json targets = aw::json::array();
    std::vector<std::uint32_t> pids;
    for (const auto& row : preview["to_close"]) {
        const aw::json t = {{"pid", row["pid"]}, {"start_time", row["start_time"]}};
        if (row["name"] == "EpicGamesLauncher.exe") targets.insert(targets.begin(), t);
        else targets.push_back(t);
    }
    ASSERT_GE(targets.size(), 2u) << preview.dump();
    ASSERT_EQ(preview["to_close"].size(), targets.size());
    const auto running = [this] {
        std::set<std::uint32_t> out;
        for (const auto& row : ok("processes")) out.insert(row["pid"].get<std::uint32_t>());
        return out;
    };
    const auto before = running();

    kill_when_held_and_restart("work_profile_apply",
                               aw::json{{"id", "performance"}, {"targets", targets}, {"power", false}}.dump());
    if (HasFatalFailure()) return;
    std::vector<std::map<std::string, std::string>> rows;
    for (auto& row : journal())
        if (row["category"] == "process") rows.push_back(std::move(row));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["status"], GetParam().status);
    EXPECT_EQ(aw::json::parse(rows[0]["before_json"]), aw::json({{"targets", targets.size()}}));
    if (rows[0]["status"] == "planned") {
        EXPECT_EQ(rows[0]["message"], kInterruptedForGood);
    }
    // What was closed by then is under that row; at the first "closed" the
    // launcher is gone.
    // A program just restarted answers from its first process sample: wait
    // for it (Explorer, which nothing here closes, is in every sample).
    std::set<std::uint32_t> after;
    for (const auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
        after = running();
        if (std::any_of(after.begin(), after.end(), [&](std::uint32_t pid) { return pid == kExplorerPid; })) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(after.contains(kExplorerPid)) << "the restarted program never listed its processes";
    const auto epic = targets[0]["pid"].get<std::uint32_t>();
    ASSERT_TRUE(before.contains(epic));
    EXPECT_EQ(after.contains(epic), std::string_view(GetParam().point) == "profile:planned");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KilledProfileApply,
    ::testing::Values(ProfileKillCase{"AfterThePlannedRow", "profile:planned", "planned"},
                      ProfileKillCase{"AfterTheFirstClose", "profile:closed", "planned"},
                      ProfileKillCase{"AfterTheFinishedRow", "profile:finished", "succeeded"}),
    [](const ::testing::TestParamInfo<ProfileKillCase>& i) { return std::string(i.param.name); });

// ---- a quit during a work profile's closes --------------------------------------------------

// The quit stops a work profile's closing of applications between two of
// them, as it stops a cleanup between files: nothing is asked to close after
// the quit began, the apply is answered with what it closed and what it left,
// its row is finished saying so, and its power step is not made. The time
// from the signal to the program's end is printed, not judged.
TEST_F(RealProgram, TheQuitStopsAWorkProfilesClosesBetweenTwoApplications) {
    const auto pids = add_slow_closing_apps(19, 1200);
    start();
    aw::json profile;
    for (const auto& p : ok("work_profiles"))
        if (p["id"] == "performance") profile = p;
    ASSERT_TRUE(profile.is_object());
    profile["close"] = aw::json::array();
    for (int i = 0; i < 19; ++i) profile["close"].push_back("tool" + std::to_string(i) + ".exe");
    profile["preserve"] = aw::json::array();
    profile["power"] = "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C";
    ok("work_profile_save", aw::json{{"profile", profile}}.dump());
    const auto rows = process_rows();
    aw::json targets = aw::json::array();
    for (const auto pid : pids) targets.push_back({{"pid", pid}, {"start_time", row_of(rows, pid)["start_time"]}});

    PendingCall apply(url_.port, url_.token, "work_profile_apply",
                      aw::json{{"id", "performance"}, {"targets", targets}, {"power", true}}.dump());
    // Once the second application is being closed.
    const auto status = quit_once_asked_to_close(pids[1], "during a work profile closing 19 applications");
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

    const auto [code, body] = apply.result();
    ASSERT_EQ(code, 200u) << body;
    const auto result = aw::json::parse(body);
    const auto closed = result["closed"].size();
    EXPECT_GE(closed, 1u) << body;
    EXPECT_LT(closed, 19u) << body;
    const std::string left = std::to_string(19 - closed) + " aplicativo(s) não foram fechados: o Ardentwave está encerrando.";
    EXPECT_EQ(result["not_closed"], aw::json::array({left})) << body;
    EXPECT_EQ(result["power"], "Plano de energia não alterado: o Ardentwave está encerrando.") << body;
    EXPECT_EQ(aw::json::parse(testing::read_file(machine() / "power.json"))["active"],
              "381B4222-F694-41F0-9685-FF5BB260DF2E");
    // Nothing was asked to close after the one under way when the quit began.
    for (std::size_t i = closed; i < pids.size(); ++i) EXPECT_FALSE(asked_to_close(pids[i])) << "Tool" << i;

    const auto journal_rows = journal();
    ASSERT_EQ(journal_rows.size(), 1u);
    EXPECT_EQ(journal_rows[0].at("status"), "succeeded");
    EXPECT_EQ(journal_rows[0].at("message"), left);
    bool stored = false;
    each_row("SELECT kind FROM runs", {}, [&](sqlite3_stmt* st) { stored = stored || column_text(st, 0) == "profile"; });
    EXPECT_TRUE(stored);
}

// ---- a quit during a cleanup ----------------------------------------------------------------

// Who runs the cleanup the quit lands in: the page's batch, the plan's clean
// action, the automation's weekly cleanup.
enum class Cleaner : std::uint8_t { Page, Plan, Weekly };

struct QuitCleanupCase {
    const char* name;
    Cleaner cleaner;
    const char* description;  // of its journal row
    std::size_t logs_left;    // of the five old logs
};
void PrintTo(const QuitCleanupCase& c, std::ostream* os) { *os << c.name; }

class QuitDuringCleanup : public RealProgram {
protected:
    // Old logs of the program's own, which its cleanup deletes.
    void old_logs(int count) {
        fs::create_directories(data_dir() / "logs");
        for (int i = 1; i <= count; ++i) {
            const fs::path p = data_dir() / "logs" / fmt::format("ardentwave.2020-01-{:02}.log", i);
            std::ofstream(p) << "old";
            ASSERT_TRUE(win::set_last_write_time(p, win::precise_system_time() - 30 * win::kFileTimeDay));
        }
    }
    std::size_t logs_left() {
        std::size_t left = 0;
        for (const auto& e : fs::directory_iterator(data_dir() / "logs"))
            left += e.path().filename().string().starts_with("ardentwave.2020-");
        return left;
    }
};

class QuitDuringEachCleanup : public QuitDuringCleanup, public ::testing::WithParamInterface<QuitCleanupCase> {};

// Whoever runs it, the quit stops a cleanup between two files: the walk ends
// after the file it was on, no category is begun after it, its row is
// finished saying what it removed and that the rest stays, and its caller
// answers with that (the weekly cleanup is neither announced nor counted as
// the week's).
TEST_P(QuitDuringEachCleanup, WaitsForTheCleanupToStopAndWriteItsRowAndCounts) {
    const auto& c = GetParam();
    old_logs(5);
    env_["ARDENTWAVE_TEST_PAUSE"] = "cleanup:deleted";
    start();
    std::unique_ptr<PendingCall> call;
    switch (c.cleaner) {
        case Cleaner::Page:
            call = std::make_unique<PendingCall>(url_.port, url_.token, "cleanup_run",
                                                 R"({"categories": ["own_logs"], "confirmPermanent": false})");
            break;
        case Cleaner::Plan: {
            const auto plan = ok("optimize_plan");
            std::string logs_action;
            for (const auto& a : plan["actions"])
                if (a["kind"]["type"] == "clean" && a["kind"]["category"] == "own_logs")
                    logs_action = a["id"].get<std::string>();
            ASSERT_FALSE(logs_action.empty()) << plan.dump();
            call = std::make_unique<PendingCall>(
                url_.port, url_.token, "optimize_execute",
                aw::json{{"planId", plan["id"]}, {"actionIds", {logs_action}}}.dump());
            break;
        }
        case Cleaner::Weekly:
            ok("automation_set", R"({"config": {"weekly_cleanup": true}})");
            call = std::make_unique<PendingCall>(url_.port, url_.token, "/test/automation_tick", R"({"ms": 0})");
            break;
    }
    ASSERT_TRUE(wait_paused(data_dir()));

    ::kill(program_->pid(), SIGTERM);
    const auto status = program_->wait(std::chrono::seconds(15));
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(logs_left(), c.logs_left);

    // The row says the cleanup was cut short, what it removed, and that the rest stays.
    const auto rows = journal();
    ASSERT_EQ(rows.size(), 1u) << "no category begun after the quit";
    EXPECT_EQ(rows[0].at("description"), c.description);
    EXPECT_EQ(rows[0].at("status"), "planned");
    const auto after = aw::json::parse(rows[0].at("after_json"));
    EXPECT_EQ(after["deleted_files"], 1) << after.dump();
    const std::string message = rows[0].at("message");
    EXPECT_EQ(message, fmt::format("Interrompida: o Ardentwave foi encerrado durante esta limpeza. 1 arquivo(s) "
                                   "removido(s) ({} liberados); os demais ficaram onde estavam.",
                                   format_bytes(after["freed_bytes"].get<std::uint64_t>())));
    EXPECT_NE(rows[0].at("duration_ms"), "0");

    // The caller answered, with what was done.
    const auto [code, body] = call->result();
    ASSERT_EQ(code, 200u) << body;
    const auto answer = aw::json::parse(body);
    switch (c.cleaner) {
        case Cleaner::Page:
            EXPECT_EQ(answer[0]["deleted_files"], 1) << body;
            EXPECT_EQ(answer[0]["errors"], aw::json::array({message})) << body;
            break;
        case Cleaner::Plan:
            EXPECT_EQ(answer["cancelled"], true) << body;
            ASSERT_EQ(answer["skipped"].size(), 1u) << body;
            EXPECT_EQ(answer["skipped"][0]["message"], message) << body;
            EXPECT_EQ(answer["skipped"][0]["op_id"], rows[0].at("id")) << body;
            break;
        case Cleaner::Weekly: {
            std::string doc;
            each_row("SELECT value_json FROM settings WHERE key = 'automation'", {},
                     [&](sqlite3_stmt* st) { doc = column_text(st, 0); });
            EXPECT_EQ(aw::json::parse(doc).value("last_cleanup", -1), 0) << "the week's cleanup stays due: " << doc;
            const auto log = testing::read_file(data_dir() / "logs" / ("ardentwave." + testing::utc_date() + ".log"));
            EXPECT_EQ(log.find("Limpeza semanal"), std::string::npos) << "no notice";
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cleaners, QuitDuringEachCleanup,
    ::testing::Values(QuitCleanupCase{"ThePagesCleanup", Cleaner::Page, "Limpeza: OwnLogs", 4},
                      QuitCleanupCase{"ThePlansClean", Cleaner::Plan, "Limpar: Logs antigos do Ardentwave", 4},
                      // It cleans the user's temporary files first: the logs are not begun.
                      QuitCleanupCase{"TheWeeklyCleanup", Cleaner::Weekly, "Limpeza agendada: UserTemp", 5}),
    [](const ::testing::TestParamInfo<QuitCleanupCase>& i) { return std::string(i.param.name); });

TEST_F(QuitDuringCleanup, TheReleaseProgramHasNoPausePoints) {
    old_logs(2);
    env_["ARDENTWAVE_TEST_PAUSE"] = "cleanup:deleted";
    start(AW_RELEASE_EXE);
    const auto reports = ok("cleanup_run", R"({"categories": ["own_logs"], "confirmPermanent": false})");
    EXPECT_EQ(reports[0]["deleted_files"], 2) << reports.dump();
    EXPECT_FALSE(fs::exists(data_dir() / "paused"));
}

// ---- silent connections ---------------------------------------------------------------------

// One call with the secret on a fresh connection: its status, or 0 when no
// answer came within `timeout`.
unsigned timed_call(std::uint16_t port, const std::string& token, std::chrono::milliseconds timeout) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    unsigned status = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string req = "POST /ipc/app_status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nX-Ardentwave-Token: " + token +
                                "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
            std::string got;
            const auto end = Clock::now() + timeout;
            while (got.find("\r\n") == std::string::npos && Clock::now() < end) {
                pollfd p{fd, POLLIN, 0};
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
                if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
                char chunk[512];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                got.append(chunk, static_cast<std::size_t>(n));
            }
            if (got.starts_with("HTTP/1.1 ") && got.size() >= 12) status = static_cast<unsigned>(std::stoi(got.substr(9, 3)));
        }
    }
    ::close(fd);
    return status;
}

TEST_F(RealProgram, MoreSilentConnectionsThanOpenFilesDoNotKeepRealCallsOut) {
    // A desktop session's usual limit of open files.
    program_ = std::make_unique<Program>(AW_TESTHOOKS_EXE, env_, false, 1024);
    const auto line = program_->stdout_line();
    ASSERT_TRUE(line) << program_->stderr_text();
    url_ = testing::parse_url_line(*line).value_or(testing::Url{});
    ASSERT_NE(url_.port, 0);

    // A few more than the program may have open at once.
    constexpr int kSilent = 1200;
    std::vector<int> silent;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(url_.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kSilent; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << i;
        // Half a request line, never finished.
        if (i % 2 == 0) ::send(fd, "POST /ipc/app_status HT", 23, MSG_NOSIGNAL);
    }

    int answered = 0;
    for (int i = 0; i < 20; ++i) answered += timed_call(url_.port, url_.token, std::chrono::seconds(5)) == 200u;
    for (const int fd : silent) ::close(fd);
    EXPECT_EQ(answered, 20) << "real calls answered among 20";
}

}  // namespace
}  // namespace aw::app
