// The real program (its Linux test configuration) started on a fresh home
// folder and a fresh simulated machine, driven over its loopback transport the
// way a script or a browser test drives it.
#include <fmt/format.h>

#include "aw/win/file_walk.hpp"
#include "support/real_program.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using testing::HttpClient;
using testing::HttpReply;
using testing::parse_url_line;
using testing::Program;
using testing::read_file;
using testing::RealProgram;
using testing::utc_date;
using Clock = std::chrono::steady_clock;

TEST_F(RealProgram, AFreshHomeGetsItsFoldersLogAndStoreAndOneStdoutLine) {
    start();
    EXPECT_TRUE(fs::is_directory(data_dir()));
    EXPECT_TRUE(fs::is_regular_file(data_dir() / "ardentwave.db"));
    const auto status = ok("app_status");
    std::vector<std::string> keys;
    for (auto it = status.begin(); it != status.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "elevated", "data_dir", "logs_dir", "reports_dir", "self_usage",
                                              "recovery_notes"}));
    EXPECT_EQ(status["version"], "0.1.0");
    EXPECT_EQ(status["elevated"], false);
    EXPECT_EQ(status["data_dir"], data_dir().string());
    EXPECT_EQ(status["logs_dir"], (data_dir() / "logs").string());
    // No user-dirs.dirs in a fresh home: the reports go under the data folder.
    EXPECT_EQ(status["reports_dir"], (data_dir() / "Ardentwave/Relatorios").string());
    EXPECT_FALSE(fs::exists(data_dir() / "Ardentwave"));
    EXPECT_EQ(status["recovery_notes"], aw::ordered_json::array());

    ::kill(program_->pid(), SIGTERM);
    const auto exit = program_->wait();
    ASSERT_TRUE(exit);
    EXPECT_TRUE(WIFEXITED(*exit));
    EXPECT_EQ(WEXITSTATUS(*exit), 0);
    EXPECT_EQ(program_->stdout_rest(), "");

    const std::string log = read_file(data_dir() / "logs" / ("ardentwave." + utc_date() + ".log"));
    EXPECT_NE(log.find(R"("fields":{"message":"Ardentwave iniciado","version":"0.1.0","elevated":false})"),
              std::string::npos)
        << log;
}

TEST_F(RealProgram, TheReportsFolderFollowsTheXdgDocumentsFolder) {
    fs::create_directories(home_.path() / ".config");
    std::ofstream(home_.path() / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n";
    start();
    EXPECT_EQ(ok("app_status")["reports_dir"], (home_.path() / "Documentos/Ardentwave/Relatorios").string());
}

// Documents moved to another disk and linked back: the export goes into the
// link's target, and that file is shown.
TEST_F(RealProgram, AReportIsExportedIntoADocumentsFolderReachedThroughALink) {
    fs::create_directories(home_.path() / ".config");
    std::ofstream(home_.path() / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n";
    fs::create_directories(home_.path() / "disco" / "Documentos");
    fs::create_directory_symlink(home_.path() / "disco" / "Documentos", home_.path() / "Documentos");
    start();
    const std::string file = ok("report_export", R"({"format": "csv"})").get<std::string>();
    EXPECT_EQ(fs::path(file).parent_path(), fs::canonical(home_.path() / "disco/Documentos/Ardentwave/Relatorios"));
    EXPECT_EQ(call("reveal_report", aw::json({{"path", file}}).dump()).body, "null");
}

// Elevated, the Documents setting (a file of the user's) cannot take the
// export where its user could not write: the root and a system folder are
// refused with the reason and nothing is made there; a Documents on another
// disk still exports.
struct ElevatedDocuments {
    std::string name;
    std::string documents;  // absolute; "{other}" is a folder outside the home
    std::string refused_as;  // empty: exports
};

void PrintTo(const ElevatedDocuments& c, std::ostream* os) { *os << c.name; }

class ElevatedExport : public RealProgram, public ::testing::WithParamInterface<ElevatedDocuments> {
protected:
    test_support::TempFolder other_{"aw-other-disk"};
};

TEST_P(ElevatedExport, GoesOnlyWhereTheUserCouldWrite) {
    const ElevatedDocuments& c = GetParam();
    const fs::path documents = c.documents == "{other}" ? other_.path() / "Documentos" : fs::path(c.documents);
    fs::create_directories(home_.path() / ".config");
    std::ofstream(home_.path() / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << documents.string() << "\"\n";
    auto m = win::sim::Machine::open(machine());
    ASSERT_TRUE(m);
    ASSERT_TRUE((*m)->update("system", [](aw::json& doc) { doc["elevated"] = true; }));
    const fs::path ours = documents / "Ardentwave";
    const bool had_ours = fs::exists(ours);
    start();
    ASSERT_EQ(ok("app_status")["elevated"], true);

    const HttpReply r = call("report_export", R"({"format": "csv"})");
    if (c.refused_as.empty()) {
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(fs::path(aw::json::parse(r.body).get<std::string>()).parent_path(),
                  fs::canonical(documents / "Ardentwave/Relatorios"));
        return;
    }
    const bool made = !had_ours && fs::exists(ours);
    if (made) fs::remove_all(ours);  // what a wrong export left in the host's own folders
    EXPECT_FALSE(made) << ours;
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(aw::json::parse(r.body).get<std::string>(),
              "Operação bloqueada: a pasta de relatórios ficaria " + c.refused_as + " (" + c.documents +
                  "); como administrador, o Ardentwave só grava relatórios nas pastas do próprio usuário");
}

INSTANTIATE_TEST_SUITE_P(Cases, ElevatedExport,
                         ::testing::Values(ElevatedDocuments{"TheRoot", "/", "na raiz de uma unidade"},
                                           ElevatedDocuments{"ASystemFolder", "/etc", "em uma pasta do sistema"},
                                           ElevatedDocuments{"AnotherDisk", "{other}", ""}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RealProgram, ArgumentsAreReadByTheConventions) {
    start();
    HttpReply r = call("history", R"({"secs": "60"})");
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"("invalid args `secs` for command `history`: invalid type: string \"60\", expected u32")");
    EXPECT_EQ(call("history").body, R"("command history missing required key secs")");
    EXPECT_EQ(call("history", R"({"secs": 120})").body,
              R"("Parâmetro inválido: intervalo deve ser 60, 300, 900 ou 3600 s")");
    EXPECT_EQ(call("list_set", R"({"name": "a.exe", "list": "optimize", "member": null})").body,
              R"("invalid args `member` for command `list_set`: invalid type: null, expected a boolean")");
    EXPECT_EQ(call("process_close", R"({"target": {"pid": 4294967296, "start_time": 1}})").body,
              R"("invalid args `target` for command `process_close`: invalid value: integer `4294967296`, expected u32")");
    EXPECT_EQ(call("settings_get", R"({"unknown": [1, 2]})").status, 200u);
    EXPECT_EQ(call("History").status, 404u);
    EXPECT_EQ(call("no_such_command").status, 404u);
}

TEST_F(RealProgram, RequestsWithoutTheSecretOrFromAnotherOriginAreRefused) {
    start();
    HttpClient c(url_.port);
    EXPECT_EQ(c.send(http::verb::post, "/ipc/app_status", {}, "{}").status, 401u);
    EXPECT_EQ(c.send(http::verb::post, "/ipc/app_status", {{"X-Ardentwave-Token", url_.token}, {"Host", "attacker.test"}},
                     "{}")
                  .status,
              403u);
    EXPECT_EQ(c.send(http::verb::post, "/ipc/app_status",
                     {{"X-Ardentwave-Token", url_.token}, {"Origin", "http://attacker.test"}}, "{}")
                  .status,
              403u);
    const std::string log = read_file(data_dir() / "logs" / ("ardentwave." + utc_date() + ".log"));
    EXPECT_EQ(log.find(url_.token), std::string::npos);
}

TEST_F(RealProgram, ClosingAndEndingAProcessAreJournalledOnceEach) {
    start();
    const auto rows = process_rows();
    const auto chrome = row_of(rows, 7320);  // answers WM_CLOSE by exiting
    const auto helper = row_of(rows, 7840);  // no window
    const std::string close_args = aw::json{{"target", {{"pid", 7320}, {"start_time", chrome["start_time"]}}}}.dump();
    auto closed = ok("process_close", close_args);
    EXPECT_EQ(closed["kind"], "closed");
    EXPECT_EQ(closed["graceful"], true);
    // Recorded: the answer has nothing to add about the history.
    EXPECT_TRUE(closed["unrecorded"].is_null());
    closed.erase("unrecorded");

    // Without confirmation nothing happens and nothing is journalled.
    const std::string force_target = aw::json{{"pid", 7840}, {"start_time", helper["start_time"]}}.dump();
    EXPECT_EQ(call("process_force", R"({"confirm": false, "target": )" + force_target + "}").body,
              R"("Parâmetro inválido: encerramento forçado exige confirmação")");
    EXPECT_EQ(journal().size(), 1u);

    const auto forced = ok("process_force", R"({"confirm": true, "target": )" + force_target + "}");
    EXPECT_EQ(forced["kind"], "closed");
    EXPECT_EQ(forced["graceful"], false);

    const auto ops = journal();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].at("category"), "process");
    EXPECT_EQ(ops[0].at("description"), "Fechar chrome.exe (PID 7320)");
    EXPECT_EQ(ops[0].at("risk"), "medium");
    EXPECT_EQ(ops[0].at("status"), "succeeded");
    EXPECT_EQ(ops[0].at("reversible"), "0");
    EXPECT_EQ(aw::json::parse(ops[0].at("before_json")),
              (aw::json{{"name", "chrome.exe"}, {"pid", 7320}, {"start_time", chrome["start_time"]}}));
    EXPECT_EQ(aw::ordered_json::parse(ops[0].at("after_json")), closed);
    EXPECT_EQ(ops[1].at("description"), "Forçar encerramento de msedge.exe (PID 7840)");
    EXPECT_EQ(ops[1].at("risk"), "high");
    EXPECT_EQ(ops[1].at("status"), "succeeded");

    // A protected process is refused, and the refusal is journalled as failed.
    const auto system = row_of(rows, 4);
    const HttpReply refused = call(
        "process_force", aw::json{{"confirm", true}, {"target", {4, system["start_time"]}}}.dump());
    EXPECT_EQ(refused.status, 400u);
    EXPECT_TRUE(aw::json::parse(refused.body).get<std::string>().starts_with("Operação bloqueada: ")) << refused.body;
    const auto after = journal();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].at("status"), "failed");
    EXPECT_EQ(after[2].at("message"), aw::json::parse(refused.body).get<std::string>());
}

// A close that closed nothing is a skip in the journal, with what happened;
// the idle process is the kernel's and refused as such.
TEST_F(RealProgram, ACloseThatClosedNothingIsSkippedAndPidZeroIsTheKernels) {
    start();
    const auto rows = process_rows();
    const auto helper = row_of(rows, 7840);  // no window
    const auto answer =
        ok("process_close", aw::json{{"target", {{"pid", 7840}, {"start_time", helper["start_time"]}}}}.dump());
    EXPECT_EQ(answer["kind"], "no_window");
    const auto ops = journal();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].at("status"), "skipped");
    EXPECT_EQ(ops[0].at("message"), "Sem janela para fechamento gracioso; nada foi fechado.");

    for (const char* command : {"process_close", "process_force"}) {
        const HttpReply idle = call(command, R"({"confirm": true, "target": [0, 0]})");
        EXPECT_EQ(idle.status, 400u);
        const std::string text = aw::json::parse(idle.body).get<std::string>();
        EXPECT_TRUE(text.starts_with("Operação bloqueada: ")) << text;
        EXPECT_TRUE(text.ends_with(": Núcleo do Windows")) << text;
    }
}

TEST_F(RealProgram, ASettingsPageOpenedIsRecordedOnTheMachine) {
    start();
    EXPECT_EQ(call("open_settings_page", R"({"page": "gaming-gamemode"})").body, "null");
    const auto shell = aw::json::parse(read_file(machine() / "shell.json"));
    ASSERT_FALSE(shell["log"].empty());
    EXPECT_EQ(shell["log"].back()["args"], aw::json({"ms-settings:gaming-gamemode"}));
}

TEST_F(RealProgram, AnExportedReportIsShownInExplorerAndTheHookReadsTheRequestBack) {
    start();
    const std::string file = ok("report_export", R"({"format": "csv"})").get<std::string>();
    EXPECT_EQ(fs::path(file).parent_path(), data_dir() / "Ardentwave/Relatorios");
    EXPECT_EQ(call("reveal_report", aw::json({{"path", file}}).dump()).body, "null");
    const HttpReply log = hook("shell_log", "{}");
    ASSERT_EQ(log.status, 200u) << log.body;
    const auto entries = aw::json::parse(log.body);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back()["program"], "C:\\Windows\\explorer.exe");
    EXPECT_EQ(entries.back()["args"], aw::json({"/select,", fs::canonical(file).string()}));
}

TEST_F(RealProgram, TheEndProcessHookEndsAProgramOfTheMachineAsItsUserWould) {
    start();
    auto spotify = [&] {
        const auto doc = aw::json::parse(read_file(machine() / "processes.json"));
        for (const auto& e : doc["processes"])
            if (e["pid"] == 8420) return e;
        return aw::json();
    };
    ASSERT_EQ(spotify()["name"], "Spotify.exe");
    EXPECT_FALSE(spotify().contains("exit_at_ms"));
    EXPECT_EQ(hook("end_process", R"({"pid": 8420})").status, 200u);
    EXPECT_TRUE(spotify().contains("exit_at_ms"));
    EXPECT_EQ(spotify()["exit_code"], 0);

    EXPECT_EQ(hook("end_process", R"({"pid": 123457})").status, 404u);
    for (const char* bad : {R"({})", R"({"pid": -1})", R"({"pid": "8420"})", R"({"pid": 4294967296})"})
        EXPECT_EQ(hook("end_process", bad).status, 400u) << bad;
}

TEST_F(RealProgram, TheTrayQuitItemEndsTheProgramWithZero) {
    start();
    EXPECT_EQ(hook("tray", R"({"item": "quit"})").status, 200u);
    const auto exit = program_->wait();
    ASSERT_TRUE(exit);
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << *exit;
}

TEST_F(RealProgram, EventsReachTheEventStream) {
    start();
    HttpClient events(url_.port);
    events.open_events(url_.token);
    EXPECT_EQ(hook("notify", R"({"title": "Diagnóstico", "body": "2 pontos de atenção"})").status, 200u);
    auto e = events.next_event();
    while (e.first == "metrics") e = events.next_event();
    EXPECT_EQ(e, (std::pair<std::string, std::string>{"notify", R"({"title":"Diagnóstico","body":"2 pontos de atenção"})"}));

    EXPECT_EQ(hook("tray", R"({"item": "background"})").status, 200u);
    e = events.next_event();
    while (e.first == "metrics") e = events.next_event();
    EXPECT_EQ(e, (std::pair<std::string, std::string>{"navigate", R"({"intent":"background","page":"processes"})"}));

    // The window stands visible in a headless program: samples flow.
    e = events.next_event();
    while (e.first != "metrics") e = events.next_event();
    EXPECT_TRUE(aw::json::parse(e.second).contains("cpu"));
}

TEST_F(RealProgram, ADeclinedElevationPromptKeepsThisInstance) {
    auto m = win::sim::Machine::open(machine());
    ASSERT_TRUE(m);
    ASSERT_TRUE((*m)->update("system", [](aw::json& doc) { doc["uac_prompt"] = "decline"; }));
    start();
    EXPECT_EQ(call("relaunch_elevated").body, R"("Elevação cancelada ou negada")");
    EXPECT_EQ(call("app_status").status, 200u);
}

// On the machine seeded in a fresh data folder, with no file edited, the
// prompt is accepted: the elevated copy takes over the same data folder and
// the first instance ends with 0. The copy is elevated for its own life only:
// the machine is not changed.
TEST_F(RealProgram, AnAcceptedElevationStartsAnElevatedCopyAndEndsThisOne) {
    env_.erase("ARDENTWAVE_MACHINE");
    start();
    ok("list_set", R"({"name": "obs64.exe", "list": "protected", "member": true})");
    const auto entries = ok("startup_list");
    std::string id;
    for (const auto& e : entries)
        if (e["enabled"] == true && id.empty()) id = e["id"].get<std::string>();
    ASSERT_FALSE(id.empty()) << entries.dump();
    ok("startup_set", aw::json{{"id", id}, {"enabled", false}}.dump());
    const auto lists = ok("lists_get");
    const auto ops = ok("history_ops", R"({"limit": 50})");
    ASSERT_FALSE(ops.empty());
    const auto status = ok("app_status");
    EXPECT_EQ(status["elevated"], false);

    // The process ends without waiting for its answer to go out: null, or the
    // connection closes first.
    try {
        EXPECT_EQ(call("relaunch_elevated").body, "null");
    } catch (const std::exception&) {
    }
    const auto exit = program_->wait();
    ASSERT_TRUE(exit);
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << *exit;

    // The copy shares the output of the instance that started it.
    const auto line = program_->stdout_line();
    ASSERT_TRUE(line) << program_->stderr_text();
    const auto copy = parse_url_line(*line);
    ASSERT_TRUE(copy) << *line;
    url_ = *copy;
    const auto elevated = ok("app_status");
    EXPECT_EQ(elevated["elevated"], true);
    EXPECT_EQ(elevated["data_dir"], status["data_dir"]);
    // Started headless, the copy was asked to stay headless.
    const aw::json shell = aw::json::parse(read_file(data_dir() / "machine" / "shell.json"));
    std::vector<std::string> asked;
    for (const auto& e : shell["log"])
        if (e.value("verb", "") == "runas") asked.push_back(e.value("parameters", ""));
    EXPECT_EQ(asked, std::vector<std::string>{"--relaunched --headless"});
    EXPECT_EQ(ok("lists_get"), lists);
    EXPECT_EQ(ok("history_ops", R"({"limit": 50})"), ops);
    EXPECT_EQ(aw::json::parse(read_file(data_dir() / "machine" / "system.json")).value("elevated", true), false);
    EXPECT_EQ(call("relaunch_elevated").body, R"("Parâmetro inválido: já está em execução como administrador")");
    hook("tray", R"({"item": "quit"})");
}

// Two ways to end at once: the program quits once, with 0 and without a
// panic, and no more than one elevated copy is left (none when the system's
// request to end came first).
enum class Rival { Relaunch, Sigterm };
struct QuitRace {
    const char* name;
    Rival rival;
};
void PrintTo(const QuitRace& c, std::ostream* os) { *os << c.name; }

class RelaunchRace : public RealProgram, public ::testing::WithParamInterface<QuitRace> {
protected:
    // How often this instance asked the simulated shell to start it elevated.
    std::size_t elevated_starts() {
        // The machine writes the document at its first record.
        const fs::path log = data_dir() / "machine" / "shell.json";
        if (!fs::exists(log)) return 0;
        const aw::json shell = aw::json::parse(read_file(log));
        std::size_t n = 0;
        for (const auto& e : shell.value("log", aw::json::array()))
            if (e.value("kind", "") == "shell_execute" && e.value("verb", "") == "runas") ++n;
        return n;
    }
};

TEST_P(RelaunchRace, OneQuitAndAtMostOneCopy) {
    env_.erase("ARDENTWAVE_MACHINE");
    start();
    auto relaunch = [this] {
        // The process may end before its answer goes out.
        try {
            (void)call("relaunch_elevated");
        } catch (const std::exception&) {
        }
    };
    std::thread first(relaunch);
    std::thread second;
    if (GetParam().rival == Rival::Relaunch) {
        second = std::thread(relaunch);
    } else {
        ::kill(program_->pid(), SIGTERM);
    }
    first.join();
    if (second.joinable()) second.join();

    const auto exit = program_->wait(std::chrono::seconds(30));
    ASSERT_TRUE(exit);
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << *exit;
    EXPECT_EQ(program_->stderr_text().find("pânico"), std::string::npos) << program_->stderr_text();

    const std::size_t copies = elevated_starts();
    if (GetParam().rival == Rival::Relaunch) {
        EXPECT_EQ(copies, 1u);
    }
    ASSERT_LE(copies, 1u);
    if (copies == 0) return;
    const auto line = program_->stdout_line();
    ASSERT_TRUE(line) << program_->stderr_text();
    const auto copy = parse_url_line(*line);
    ASSERT_TRUE(copy) << *line;
    url_ = *copy;
    EXPECT_EQ(ok("app_status")["elevated"], true);
    hook("tray", R"({"item": "quit"})");
}

INSTANTIATE_TEST_SUITE_P(Quits, RelaunchRace,
                         ::testing::Values(QuitRace{"TwoRelaunchesAtOnce", Rival::Relaunch},
                                           QuitRace{"ARelaunchMeetsSigterm", Rival::Sigterm}),
                         [](const auto& info) { return std::string(info.param.name); });

// A start-up that cannot go on says why in Portuguese and ends with a failure
// code, not an abort; a database it must not use is left as it was.
struct RefusedStart {
    const char* name;
    void (*prepare)(const fs::path& data_dir);
    const char* why;
};
void PrintTo(const RefusedStart& c, std::ostream* os) { *os << c.name; }

// A program started to be refused: it ends with exit code 1 before its URL
// line; answers what it wrote on stderr.
class RefusedProgram : public RealProgram {
protected:
    std::string refused_start() {
        program_ = std::make_unique<Program>(AW_TESTHOOKS_EXE, env_);
        EXPECT_FALSE(program_->stdout_line(std::chrono::seconds(15)));
        const auto exit = program_->wait();
        EXPECT_TRUE(exit);
        if (!exit) return {};
        EXPECT_TRUE(WIFEXITED(*exit)) << "ended by a signal: " << *exit;
        EXPECT_EQ(WEXITSTATUS(*exit), 1);
        return program_->stderr_text();
    }
};

class StartRefused : public RefusedProgram, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(StartRefused, SaysWhyAndEndsWithAFailureCode) {
    fs::create_directories(data_dir());
    GetParam().prepare(data_dir());
    const fs::path db = data_dir() / "ardentwave.db";
    const std::string before = fs::is_regular_file(db) ? read_file(db) : std::string();
    const std::string err = refused_start();
    EXPECT_NE(err.find("Ardentwave: O Ardentwave não pôde iniciar: Banco de dados: "), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().why), std::string::npos) << err;
    EXPECT_EQ(err.find("Failed"), std::string::npos) << err;
    if (fs::is_regular_file(db)) {
        EXPECT_EQ(read_file(db), before);
    }
    const std::string log = read_file(data_dir() / "logs" / ("ardentwave." + utc_date() + ".log"));
    EXPECT_NE(log.find(R"("message":"início recusado")"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartRefused,
    ::testing::Values(
        RefusedStart{"DatabaseIsAFolder",
                     [](const fs::path& data) { fs::create_directories(data / "ardentwave.db"); }, "Banco de dados: "},
        RefusedStart{"DatabaseOfANewerProgram",
                     [](const fs::path& data) {
                         sqlite3* db = nullptr;
                         sqlite3_open((data / "ardentwave.db").string().c_str(), &db);
                         sqlite3_exec(db, "CREATE TABLE future (x); PRAGMA user_version = 9;", nullptr, nullptr, nullptr);
                         sqlite3_close(db);
                     },
                     "versão mais nova do Ardentwave"}),
    [](const ::testing::TestParamInfo<RefusedStart>& i) { return std::string(i.param.name); });

// A file (a plain one, or a second hard link to one elsewhere) where the
// `logs` folder goes stops the start with a text that names it: a program
// that ran without its log would hide that from a user who never sees stderr.
struct LogsEntry {
    const char* name;
    void (*plant)(const fs::path& logs, const fs::path& elsewhere);
};
void PrintTo(const LogsEntry& c, std::ostream* os) { *os << c.name; }

class LogsNotAFolder : public RefusedProgram, public ::testing::WithParamInterface<LogsEntry> {};

TEST_P(LogsNotAFolder, StopsTheStartNamingTheEntry) {
    fs::create_directories(data_dir());
    const fs::path elsewhere = data_dir().parent_path() / "outro-arquivo";
    std::ofstream(elsewhere) << "original";
    GetParam().plant(data_dir() / "logs", elsewhere);
    const std::string err = refused_start();
    EXPECT_NE(err.find("Ardentwave: O Ardentwave não pôde iniciar: E/S: a pasta de logs " +
                       (data_dir() / "logs").string() + " é um arquivo, não uma pasta; nada foi gravado nela"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file(elsewhere), "original");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, LogsNotAFolder,
    ::testing::Values(LogsEntry{"PlainFile", [](const fs::path& logs, const fs::path&) { std::ofstream(logs) << "x"; }},
                      LogsEntry{"HardLink",
                                [](const fs::path& logs, const fs::path& elsewhere) {
                                    fs::create_hard_link(elsewhere, logs);
                                }}),
    [](const ::testing::TestParamInfo<LogsEntry>& i) { return std::string(i.param.name); });

// A dangling link planted at the lock's name stops the start: its target is
// not created, and the log says where.
TEST_F(RealProgram, ALinkAtTheLocksNameStopsTheStartAndTheLogSaysWhere) {
    fs::create_directories(data_dir());
    const fs::path target = data_dir().parent_path() / "alvo-do-link";
    std::error_code ec;
    fs::create_symlink(target, data_dir() / "ardentwave.lock", ec);
    ASSERT_FALSE(ec) << ec.message();
    program_ = std::make_unique<Program>(AW_TESTHOOKS_EXE, env_);
    EXPECT_FALSE(program_->stdout_line(std::chrono::seconds(15)));
    const auto exit = program_->wait();
    ASSERT_TRUE(exit);
    ASSERT_TRUE(WIFEXITED(*exit)) << "ended by a signal: " << *exit;
    EXPECT_EQ(WEXITSTATUS(*exit), 1);
    const std::string where = (fs::canonical(data_dir()) / "ardentwave.lock").string();
    const std::string err = program_->stderr_text();
    EXPECT_NE(err.find("O Ardentwave não pôde iniciar: E/S: " + where + " é um link que leva a outro lugar"),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    const std::string log = read_file(data_dir() / "logs" / ("ardentwave." + utc_date() + ".log"));
    EXPECT_NE(log.find(R"("message":"início recusado")"), std::string::npos) << log;
    EXPECT_NE(log.find(where), std::string::npos) << log;
}

// The data folder's own name a link another program put there: to a folder
// holding what a data folder holds (an instance file and twenty old logs), or
// dangling. Elevated (by the machine, or as the copy a relaunch starts, its
// machine outside the data folder or seeded in it), the start is refused with
// a text naming the folder, and nothing there is made, replaced or deleted.
// Unelevated it is a profile moved elsewhere: the program starts and works
// through it (a dangling link's folder is made), and "Reabrir como
// administrador" says why the copy could not run, this one running on.
enum class Elevation { None, ByTheMachine, AsTheRelaunchedCopy };
struct LinkedDataFolder {
    const char* name;
    bool dangling;
    Elevation elevation;
    bool machine_in_the_data_folder;
};
void PrintTo(const LinkedDataFolder& c, std::ostream* os) { *os << c.name; }

// Every entry below a folder, a file with its bytes.
std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out[fs::relative(it->path(), root).generic_string()] =
            it->is_regular_file() ? read_file(it->path()) : std::string("/");
    return out;
}

class DataFolderItselfALink : public RealProgram, public ::testing::WithParamInterface<LinkedDataFolder> {
protected:
    fs::path target() const { return home_.path() / "D" / "dados"; }
};

TEST_P(DataFolderItselfALink, IsRefusedElevatedAndAMovedProfileUnelevated) {
    const LinkedDataFolder& c = GetParam();
    if (c.machine_in_the_data_folder) env_.erase("ARDENTWAVE_MACHINE");
    if (!c.dangling) {
        fs::create_directories(target() / "logs");
        std::ofstream(target() / "instance.json") << "original";
        for (int day = 1; day <= 20; ++day)
            std::ofstream(target() / "logs" / fmt::format("ardentwave.2030-01-{:02}.log", day)) << "linha antiga\n";
    }
    const auto before = contents(home_.path() / "D");
    fs::create_directories(data_dir().parent_path());
    fs::create_directory_symlink(target(), data_dir());
    if (c.elevation == Elevation::ByTheMachine) {
        auto m = win::sim::Machine::open(machine());
        ASSERT_TRUE(m);
        ASSERT_TRUE((*m)->update("system", [](aw::json& doc) { doc["elevated"] = true; }));
    }
    if (c.elevation == Elevation::AsTheRelaunchedCopy) env_[win::sim::kSimElevatedEnv] = "1";

    if (c.elevation != Elevation::None) {
        program_ = std::make_unique<Program>(AW_TESTHOOKS_EXE, env_);
        EXPECT_FALSE(program_->stdout_line(std::chrono::seconds(15)));
        const auto exit = program_->wait();
        ASSERT_TRUE(exit);
        ASSERT_TRUE(WIFEXITED(*exit)) << "ended by a signal: " << *exit;
        EXPECT_EQ(WEXITSTATUS(*exit), 1);
        EXPECT_NE(program_->stderr_text().find(
                      "O Ardentwave não pôde iniciar: E/S: a pasta de dados " + data_dir().string() +
                      " é um link ou junção que leva a outro lugar; como administrador, o Ardentwave não grava nada "
                      "através dela"),
                  std::string::npos)
            << program_->stderr_text();
        EXPECT_EQ(contents(home_.path() / "D"), before);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(data_dir())));
        return;
    }

    start();
    const auto status = ok("app_status");
    EXPECT_EQ(status["elevated"], false);
    EXPECT_EQ(status["data_dir"], data_dir().string());
    EXPECT_TRUE(fs::is_regular_file(target() / "ardentwave.db"));
    EXPECT_EQ(aw::json::parse(read_file(target() / "instance.json")).value("port", 0), url_.port);
    EXPECT_NE(read_file(target() / "logs" / ("ardentwave." + utc_date() + ".log")).find("Ardentwave iniciado"),
              std::string::npos);
    ok("list_set", R"({"name": "a.exe", "list": "protected", "member": true})");
    EXPECT_EQ(ok("lists_get")["protected"], aw::ordered_json::array({"a.exe"}));
    // The elevated copy would refuse this data folder: the relaunch says so.
    const HttpReply relaunch = call("relaunch_elevated");
    EXPECT_EQ(relaunch.status, 400u);
    EXPECT_NE(relaunch.body.find("a pasta de dados"), std::string::npos) << relaunch.body;
    EXPECT_EQ(ok("app_status")["elevated"], false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolderItselfALink,
    ::testing::Values(LinkedDataFolder{"FolderLinkElevatedByTheMachine", false, Elevation::ByTheMachine, false},
                      LinkedDataFolder{"DanglingLinkElevatedByTheMachine", true, Elevation::ByTheMachine, false},
                      LinkedDataFolder{"FolderLinkElevatedCopy", false, Elevation::AsTheRelaunchedCopy, false},
                      LinkedDataFolder{"FolderLinkElevatedCopyMachineInside", false, Elevation::AsTheRelaunchedCopy,
                                       true},
                      LinkedDataFolder{"DanglingLinkElevatedCopyMachineInside", true, Elevation::AsTheRelaunchedCopy,
                                       true},
                      LinkedDataFolder{"FolderLinkUnelevated", false, Elevation::None, false},
                      LinkedDataFolder{"DanglingLinkUnelevated", true, Elevation::None, false},
                      LinkedDataFolder{"FolderLinkUnelevatedMachineInside", false, Elevation::None, true},
                      LinkedDataFolder{"DanglingLinkUnelevatedMachineInside", true, Elevation::None, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Elevated, the data folder is opened once at the start and everything the
// program later writes or deletes in it is reached from what was opened then:
// the folder above it (a profile moved elsewhere and linked back) swapped for
// another while the program runs changes nothing it writes. Each writer runs
// once the link above leads to a second data folder, made to look like the
// first.
enum class LaterWrite { DamagedCopy, ReportExport, OwnLogsCleanup, MachineChange };
struct SwappedAbove {
    const char* name;
    LaterWrite write;
    // The link's new target holds no data folder: what is looked for by name
    // there is not found, and nothing may be made there either.
    bool second_bare = false;
};
void PrintTo(const SwappedAbove& c, std::ostream* os) { *os << c.name; }

class LinkAboveSwapped : public RealProgram, public ::testing::WithParamInterface<SwappedAbove> {
protected:
    fs::path profile() const { return home_.path() / "perfil"; }  // the link above the data folder
    fs::path first() const { return home_.path() / "disco-1" / "com.ardentwave.app"; }
    fs::path second() const { return home_.path() / "disco-2" / "com.ardentwave.app"; }
    static void old_logs(const fs::path& data) {
        fs::create_directories(data / "logs");
        for (int day = 1; day <= 3; ++day) {
            const fs::path p = data / "logs" / fmt::format("ardentwave.2020-01-{:02}.log", day);
            std::ofstream(p) << "linha antiga\n";
            ASSERT_TRUE(win::set_last_write_time(p, win::precise_system_time() - 30 * win::kFileTimeDay));
        }
    }
};

TEST_P(LinkAboveSwapped, ChangesNothingTheElevatedProgramWrites) {
    const SwappedAbove& c = GetParam();
    fs::create_directories(first());
    fs::create_directory_symlink(home_.path() / "disco-1", profile());
    env_["XDG_DATA_HOME"] = profile().string();
    env_.erase("ARDENTWAVE_MACHINE");  // the machine seeded in the data folder
    env_[win::sim::kSimElevatedEnv] = "1";
    old_logs(first());
    start();
    ASSERT_EQ(ok("app_status")["elevated"], true);
    const auto machine_before = contents(first() / "machine");

    // The second data folder: the first one's files, and old logs of its own.
    fs::create_directories(c.second_bare ? second().parent_path() : second());
    if (!c.second_bare) {
        fs::copy(first() / "machine", second() / "machine", fs::copy_options::recursive);
        fs::create_directories(second() / "damaged");
        fs::create_directories(second() / "Ardentwave" / "Relatorios");
        old_logs(second());
    }
    const auto second_before = contents(second().parent_path());
    // Swapped as a program of the user would: a new link renamed over the old.
    fs::create_directory_symlink(home_.path() / "disco-2", home_.path() / "perfil.novo");
    fs::rename(home_.path() / "perfil.novo", profile());
    ASSERT_EQ(fs::canonical(profile()), fs::canonical(home_.path() / "disco-2"));

    switch (c.write) {
        case LaterWrite::DamagedCopy: {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((first() / "ardentwave.db").string().c_str(), &db), SQLITE_OK);
            sqlite3_busy_timeout(db, 30000);
            ASSERT_EQ(sqlite3_exec(db, R"(INSERT OR REPLACE INTO settings VALUES ('ui', '{"theme":'))", nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
            const auto kept = ok("stored_document_reset", R"({"name": "ui"})")["kept"];
            ASSERT_TRUE(kept.is_string()) << kept.dump();
            EXPECT_EQ(fs::path(kept.get<std::string>()).parent_path(), fs::canonical(first() / "damaged"));
            EXPECT_EQ(read_file(kept.get<std::string>()), R"({"theme":)");
            break;
        }
        case LaterWrite::ReportExport: {
            const fs::path file = ok("report_export", R"({"format": "csv"})").get<std::string>();
            EXPECT_EQ(file.parent_path(), fs::canonical(first() / "Ardentwave" / "Relatorios"));
            EXPECT_TRUE(fs::is_regular_file(first() / "Ardentwave" / "Relatorios" / file.filename()));
            break;
        }
        case LaterWrite::OwnLogsCleanup: {
            const auto reports = ok("cleanup_run", R"({"categories": ["own_logs"], "confirmPermanent": false})");
            EXPECT_EQ(reports[0]["deleted_files"], 3) << reports.dump();
            EXPECT_FALSE(fs::exists(first() / "logs" / "ardentwave.2020-01-01.log"));
            break;
        }
        case LaterWrite::MachineChange: {
            std::string id;
            for (const auto& e : ok("startup_list"))
                if (e["enabled"] == true && id.empty()) id = e["id"].get<std::string>();
            ASSERT_FALSE(id.empty());
            ok("startup_set", aw::json{{"id", id}, {"enabled", false}}.dump());
            EXPECT_NE(contents(first() / "machine"), machine_before);
            break;
        }
    }
    EXPECT_EQ(contents(second().parent_path()), second_before);
}

INSTANTIATE_TEST_SUITE_P(Writers, LinkAboveSwapped,
                         ::testing::Values(SwappedAbove{"DamagedDocumentsCopy", LaterWrite::DamagedCopy},
                                           SwappedAbove{"ReportExportedIntoTheDataFolder", LaterWrite::ReportExport},
                                           SwappedAbove{"ReportExportedWhereNoDataFolderIsNamed",
                                                        LaterWrite::ReportExport, true},
                                           SwappedAbove{"CleanupOfTheProgramsOwnLogs", LaterWrite::OwnLogsCleanup},
                                           SwappedAbove{"ChangeOfTheSimulatedMachine", LaterWrite::MachineChange}),
                         [](const auto& info) { return std::string(info.param.name); });

// One program per data folder: a second one started headless says so and
// ends; the first keeps serving, and only a launch that read its instance
// file may have its window shown.
TEST_F(RealProgram, ASecondProgramOnTheSameDataFolderDoesNotRun) {
    start();
    ok("list_set", R"({"name": "a.exe", "list": "protected", "member": true})");

    Program second(AW_TESTHOOKS_EXE, env_);
    EXPECT_FALSE(second.stdout_line(std::chrono::seconds(15)));
    const auto exit = second.wait();
    ASSERT_TRUE(exit);
    ASSERT_TRUE(WIFEXITED(*exit));
    EXPECT_EQ(WEXITSTATUS(*exit), 1);
    EXPECT_NE(second.stderr_text().find("já está em execução"), std::string::npos) << second.stderr_text();

    EXPECT_EQ(ok("lists_get")["protected"], aw::ordered_json::array({"a.exe"}));
    const auto instance = aw::json::parse(read_file(data_dir() / "instance.json"));
    EXPECT_EQ(instance["port"].get<std::uint16_t>(), url_.port);
    const std::string token = instance["token"].get<std::string>();
    HttpClient shown(url_.port);
    EXPECT_EQ(shown.send(http::verb::post, "/instance/show", {{"X-Ardentwave-Instance", token}}).status,
              204u);
    HttpClient refused(url_.port);
    EXPECT_EQ(refused.send(http::verb::post, "/instance/show", {{"X-Ardentwave-Instance", "0000"}}).status, 401u);
    EXPECT_NE(token, url_.token) << "the instance file never holds the secret";
}

TEST_F(RealProgram, TheReleaseProgramHasNoTestHooks) {
    start(AW_RELEASE_EXE);
    EXPECT_EQ(ok("app_status")["version"], "0.1.0");
    EXPECT_EQ(hook("notify", R"({"title": "x", "body": "y"})").status, 404u);
    EXPECT_EQ(hook("tray", R"({"item": "quit"})").status, 404u);
    EXPECT_EQ(hook("end_process", R"({"pid": 8420})").status, 404u);
    // Still serving after the refused quit.
    EXPECT_EQ(ok("app_status")["version"], "0.1.0");
}

}  // namespace
}  // namespace aw::app
