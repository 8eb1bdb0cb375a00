// A game session of the real program on its simulated machine, driven over
// the transport: a modelled game launched by its store link, measured and
// ended by its own exit; and a program killed during a session, whose next
// start restores what the session changed.
#include "support/real_program.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;
using testing::RealProgram;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kCs2 =
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike Global Offensive\\game\\bin\\win64\\cs2.exe";
const std::string kBalanced = "381B4222-F694-41F0-9685-FF5BB260DF2E";
const std::string kUltimate = "E9A42B02-D5DF-448D-AA00-03F14749EB61";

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
    std::vector<std::pair<std::string, std::string>> table(const std::string& sql) {
        std::vector<std::pair<std::string, std::string>> rows;
        sqlite3* db = nullptr;
        const std::string path = (data_dir() / "ardentwave.db").string();
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
            while (st != nullptr && sqlite3_step(st) == SQLITE_ROW)
                rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                  reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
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
    ASSERT_FALSE(live.empty());
    std::sort(live.begin(), live.end());
    EXPECT_NEAR(live[live.size() / 2], 60, 3);
    EXPECT_TRUE(reduced);

    // The session leaves the slot first; its run is stored once it is undone.
    auto runs = table("SELECT id, report_json FROM runs WHERE kind = 'boost'");
    for (const auto until = Clock::now() + 15s; runs.empty() && Clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
        runs = table("SELECT id, report_json FROM runs WHERE kind = 'boost'");
    }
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

}  // namespace
}  // namespace aw::app
