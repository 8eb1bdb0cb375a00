// The automation in the real program (its Linux test configuration) on a
// simulated machine, its clock moved forward by the test hook.
#include <regex>

#include "aw/common/util.hpp"

#include "support/real_program.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;
using testing::HttpClient;
using testing::cs2_process;
using testing::RealProgram;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class AutomationProgram : public RealProgram {
protected:
    // The data drive nearly full: the diagnostic's low-disk rule warns about it.
    void fill_data_drive() {
        const fs::path host = machine() / "host.json";
        auto doc = aw::ordered_json::parse(testing::read_file(host));
        for (auto& disk : doc["disks"])
            if (disk["mount"] == "D:\\") disk["free"] = 1'000'000'000;
        std::ofstream(host, std::ios::trunc) << doc.dump(1);
    }

    // Stored runs of `kind`, oldest first: {id, report}.
    std::vector<std::pair<std::string, aw::json>> runs(const std::string& kind) {
        std::vector<std::pair<std::string, aw::json>> out;
        each_row("SELECT id, report_json FROM runs WHERE kind = ?1 ORDER BY created_at, rowid", {kind},
                 [&](sqlite3_stmt* st) { out.emplace_back(column_text(st, 0), aw::json::parse(column_text(st, 1))); });
        return out;
    }

    std::int64_t tick(std::int64_t ms) {
        const auto r = hook("automation_tick", aw::json{{"ms", ms}}.dump());
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.status == 200u ? aw::json::parse(r.body).get<std::int64_t>() : 0;
    }
};

TEST_F(AutomationProgram, ADueDailyDiagnosticNotifiesAndStoresItsRun) {
    fill_data_drive();
    start();
    ok("automation_set", R"({"config": {"daily_diagnostic": true}})");
    HttpClient events(url_.port);
    events.open_events(url_.token);

    const std::int64_t first = tick(0);
    auto e = events.next_event();
    while (e.first == "metrics") e = events.next_event();
    ASSERT_EQ(e.first, "notify");
    const auto note = aw::ordered_json::parse(e.second);
    EXPECT_EQ(note.begin().key(), "title");
    EXPECT_EQ(note["title"], "Diagnóstico diário");
    EXPECT_TRUE(std::regex_match(note["body"].get<std::string>(),
                                 std::regex(R"([1-9][0-9]* ponto\(s\) de atenção encontrados\. Veja o Dashboard\.)")))
        << note["body"];

    auto stored = runs("diagnostic");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].first.rfind("diag-", 0), 0u);
    bool low_disk = false;
    for (const auto& f : stored[0].second) low_disk |= f["rule"] == "low_disk" && f["component"] == "D:\\";
    EXPECT_TRUE(low_disk) << stored[0].second;
    EXPECT_EQ(ok("automation_get")["last_diagnostic"], first);

    // The hook's clock is the real one moved forward: a minute short of a day
    // nothing runs; a day after, it runs again.
    tick(86'340'000);
    EXPECT_EQ(runs("diagnostic").size(), 1u);
    const std::int64_t second = tick(60'000);
    EXPECT_GE(second, first + 86'400'000);
    EXPECT_EQ(runs("diagnostic").size(), 2u);
    EXPECT_EQ(ok("automation_get")["last_diagnostic"], second);
}

// ---- the automatic game session ------------------------------------------------------------

const std::string kStarted = "Counter-Strike 2 detectado. Sessão iniciada; será restaurada ao fechar o jogo.";
// The seeded machine's 14 games, ids sorted.
const std::vector<std::string> kSeededGames = {
    "battlenet:Overwatch", "ea:{D3B0F1E2-7A6C-4B5D-8E9F-0A1B2C3D4E5F}", "epic:Fortnite", "epic:Sugar",
    "gog:1207664643_is1", "riot:Riot Game valorant.live", "rockstar:{5EFC6C07-6B87-43FC-9524-F9E967241741}",
    "steam:1086940", "steam:1091500", "steam:1245620", "steam:570", "steam:730", "ubisoft:Uplay Install 635",
    "xbox:Forza Horizon 5"};

using Notes = std::vector<std::pair<std::string, std::string>>;

class AutomaticSessionProgram : public AutomationProgram {
protected:
    void SetUp() override {
        AutomationProgram::SetUp();
        start();
        ok("automation_set", R"({"config": {"auto_boost": true}})");
        // The game's own choices: Discord lowered, Chrome closed, no power
        // plan. An automatic session closes nothing.
        ok("game_profile_save",
           R"({"gameId": "steam:730", "profile": {"close_apps": ["chrome.exe"], "reduce_apps": ["Discord.exe"],)"
           R"( "power_boost": false}})");
        events_ = std::make_unique<HttpClient>(url_.port);
        events_->open_events(url_.token);
        // The program lays the machine's processes out for this boot when it
        // first reads them, rewriting the document: a change written before
        // that could be lost.
        process_rows();
    }

    void change_processes(const std::function<void(aw::json&)>& change) {
        auto m = win::sim::Machine::open(machine());
        ASSERT_TRUE(m) << m.error().display();
        ASSERT_TRUE((*m)->update("processes", [&](aw::json& doc) { change(doc["processes"]); }));
    }
    // The game starts as a new process instance.
    void launch_game(std::uint32_t pid) {
        change_processes([&](aw::json& list) { list.push_back(cs2_process(pid)); });
    }
    // The game exits as a process does: its entry stays, ended.
    void end_game(std::uint32_t pid) {
        change_processes([&](aw::json& list) {
            for (auto& e : list)
                if (e["pid"] == pid && !e.contains("exit_at_ms")) e["exit_at_ms"] = aw::now_ms();
        });
    }
    // Waits until the monitor's list does (or no longer does) hold the pid.
    void await_listed(std::uint32_t pid, bool listed) {
        for (const auto end = Clock::now() + 20s; Clock::now() < end;) {
            const auto rows = ok("processes");
            const bool there = std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r["pid"] == pid; });
            if (there == listed && !rows.empty()) return;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "pid " << pid << (listed ? " never listed" : " still listed");
    }
    // The live session once its sampler has seen the game.
    // The session once its game is seen and the apps it lowers are listed
    // (a tick's changes are recorded after it saw the game).
    aw::ordered_json await_seen() {
        for (const auto end = Clock::now() + 20s; Clock::now() < end;) {
            auto status = ok("boost_status");
            if (status.is_null() || (status["game_seen"] == true && !status["reduced_apps"].empty())) return status;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the session never saw its game";
        return ok("boost_status");
    }
    // The notifications sent before a marker the test sends itself.
    Notes notes() {
        EXPECT_EQ(hook("notify", R"({"title": "marca", "body": "fim"})").status, 200u);
        Notes out;
        for (;;) {
            const auto e = events_->next_event_within(20s);
            if (!e) {
                ADD_FAILURE() << "the marker never came";
                return out;
            }
            if (e->first != "notify") continue;
            const auto note = aw::json::parse(e->second);
            if (note["title"] == "marca") return out;
            out.emplace_back(note["title"], note["body"]);
        }
    }
    std::size_t boost_runs() { return runs("boost").size(); }

    std::unique_ptr<HttpClient> events_;
};

TEST_F(AutomaticSessionProgram, ARunningLibraryGameStartsASessionThatEndsWithIt) {
    launch_game(12001);
    await_listed(12001, true);
    tick(0);
    const auto started = ok("boost_status");
    ASSERT_FALSE(started.is_null()) << "no session";
    EXPECT_EQ(started["game"]["id"], "steam:730");
    EXPECT_EQ(started["mode"], "boost");
    EXPECT_EQ(started["closed_apps"], aw::ordered_json::array());
    EXPECT_EQ(started["power_applied"], nullptr);
    EXPECT_EQ(notes(), (Notes{{"Boost automático", kStarted}}));
    // The game's profile chose what the session lowers.
    const auto seen = await_seen();
    ASSERT_FALSE(seen.is_null());
    EXPECT_EQ(seen["game_pid"], 12001);
    EXPECT_EQ(seen["reduced_apps"], aw::ordered_json::array({"Discord.exe"}));

    // While it runs, a tick starts nothing more.
    tick(10'000);
    EXPECT_EQ(ok("boost_status")["id"], started["id"]);

    end_game(12001);
    auto status = ok("boost_status");
    for (const auto end = Clock::now() + 30s; !status.is_null() && Clock::now() < end;) {
        std::this_thread::sleep_for(200ms);
        status = ok("boost_status");
    }
    ASSERT_TRUE(status.is_null()) << "the session outlived its game";
    auto stored = runs("boost");
    for (const auto end = Clock::now() + 15s; stored.empty() && Clock::now() < end;) {
        std::this_thread::sleep_for(100ms);
        stored = runs("boost");
    }
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].first, started["id"]);
    EXPECT_EQ(stored[0].second["restore_notes"].back(), "Sessão encerrada: Jogo encerrado.");

    // With the game gone a tick starts nothing.
    await_listed(12001, false);
    tick(10'000);
    EXPECT_TRUE(ok("boost_status").is_null());
    EXPECT_EQ(notes(), Notes{});
    EXPECT_EQ(boost_runs(), 1u);
}

// The player's saved choices cannot be read: no session starts on defaults in
// their place (the library and the preparation show the error and its way back).
TEST_F(AutomaticSessionProgram, UnreadableGameProfilesStartNoSessionOnDefaults) {
    {
        sqlite3* db = nullptr;
        const std::string path = (data_dir() / "ardentwave.db").string();
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        const int rc = sqlite3_exec(
            db, "INSERT OR REPLACE INTO settings VALUES ('game_profiles', '{\"steam:730\":')", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK);
    }
    launch_game(12001);
    await_listed(12001, true);
    tick(0);
    EXPECT_TRUE(ok("boost_status").is_null()) << ok("boost_status").dump(1);
    EXPECT_EQ(notes(), Notes{});
    end_game(12001);
}

TEST_F(AutomaticSessionProgram, ASessionTheUserStoppedIsNotRestartedWhileItsGameRuns) {
    launch_game(12001);
    await_listed(12001, true);
    tick(0);
    ASSERT_FALSE(ok("boost_status").is_null());
    ASSERT_FALSE(await_seen().is_null());
    ok("boost_stop");
    EXPECT_TRUE(ok("boost_status").is_null());

    for (int i = 0; i < 3; ++i) tick(10'000);
    EXPECT_TRUE(ok("boost_status").is_null()) << "restarted while the same game runs";
    EXPECT_EQ(notes(), (Notes{{"Boost automático", kStarted}}));
    ASSERT_EQ(boost_runs(), 1u);
    EXPECT_EQ(runs("boost")[0].second["restore_notes"].back(), "Sessão encerrada: Encerrada pelo usuário.");

    // The game closes and is started again: a new run, a new session.
    end_game(12001);
    launch_game(12002);
    await_listed(12001, false);
    await_listed(12002, true);
    tick(10'000);
    const auto again = ok("boost_status");
    ASSERT_FALSE(again.is_null()) << "a new run of the game was not boosted";
    EXPECT_EQ(notes(), (Notes{{"Boost automático", kStarted}}));
    ok("boost_stop");
}

// An uninstall entry the user's own programs can write, naming under a game
// maker the folder of a program that runs on the machine (or one holding
// it): that program is never the game of an automatic session.
struct ClaimedFolder {
    std::string name;
    std::string folder;
    std::string program;  // the process that runs there
};
void PrintTo(const ClaimedFolder& c, std::ostream* os) { *os << c.name; }

class ProgramFolderClaims : public AutomaticSessionProgram, public ::testing::WithParamInterface<ClaimedFolder> {};

TEST_P(ProgramFolderClaims, StartNothingAndDropNoGame) {
    const ClaimedFolder& c = GetParam();
    auto m = win::sim::Machine::open(machine());
    ASSERT_TRUE(m) << m.error().display();
    ASSERT_TRUE((*m)->update("registry", [&](aw::json& doc) {
        doc["HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Riot Game claimed"] = {
            {"DisplayName", "REG_SZ", "Claimed"},
            {"Publisher", "REG_SZ", "Riot Games, Inc"},
            {"InstallLocation", "REG_SZ", c.folder}};
    }));
    const auto rows = ok("processes");
    ASSERT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r["name"] == c.program; }));
    std::vector<std::string> ids;
    const auto library = ok("games_list");
    for (const auto& g : library["games"]) ids.push_back(g["id"].get<std::string>());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, kSeededGames);

    tick(0);
    EXPECT_TRUE(ok("boost_status").is_null()) << ok("boost_status").dump(1);
    EXPECT_EQ(notes(), Notes{});
    EXPECT_EQ(boost_runs(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ProgramFolderClaims,
    ::testing::Values(
        ClaimedFolder{"Discord", "C:\\Users\\lucas\\AppData\\Local\\Discord", "Discord.exe"},
        ClaimedFolder{"Word", "C:\\Program Files\\Microsoft Office\\root\\Office16", "WINWORD.EXE"},
        ClaimedFolder{"Spotify", "C:\\Users\\lucas\\AppData\\Roaming\\Spotify", "Spotify.exe"},
        ClaimedFolder{"OneDrive", "C:\\Users\\lucas\\AppData\\Local\\Microsoft\\OneDrive", "OneDrive.exe"},
        ClaimedFolder{"LocalMicrosoft", "C:\\Users\\lucas\\AppData\\Local\\Microsoft", "OneDrive.exe"},
        ClaimedFolder{"Obs", "C:\\Program Files\\obs-studio", "obs64.exe"},
        ClaimedFolder{"NvidiaX86", "C:\\Program Files (x86)\\NVIDIA Corporation", "NvBackend.exe"},
        ClaimedFolder{"LogitechGHub", "C:\\Program Files\\LGHUB", "lghub_system_tray.exe"},
        ClaimedFolder{"Touchpad", "C:\\Program Files\\Elantech", "ETDCtrl.exe"}),
    [](const ::testing::TestParamInfo<ClaimedFolder>& i) { return i.param.name; });

TEST_F(AutomationProgram, TheTickHookRefusesABadAdvance) {
    start();
    EXPECT_EQ(hook("automation_tick", R"({"ms": -1})").status, 400u);
    EXPECT_EQ(hook("automation_tick", R"({"ms": "1"})").status, 400u);
    EXPECT_EQ(hook("automation_tick", R"({})").status, 400u);
}

}  // namespace
}  // namespace aw::app
