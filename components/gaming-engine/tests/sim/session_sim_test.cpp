// Whole sessions on the simulated machine: a modelled game launched, sampled,
// measured and ended; and a program killed at each pending-restore write,
// whose next start restores everything.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "aw/common/win_path.hpp"
#include "aw/gaming/engine.hpp"
#include "aw/gaming/launch.hpp"
#include "aw/gaming/library.hpp"
#include "aw/gaming/sampler.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/power_settings.hpp"
#include "aw/win/processes.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::gaming {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kExe = "C:\\Games\\Aurora Rush\\AuroraRush.exe";

// The game of these tests: 60 fps with a 30 ms stutter every 50 frames,
// paid back over the next 10 frames so that the mean rate stays 60.
aw::json game_models(double lifetime_s) {
    return {{"games",
             {{{"title", "Aurora Rush"},
               {"exe", kExe},
               {"links", {"steam://rungameid/4242"}},
               {"fps", 60},
               {"jitter_ms", 1.5},
               {"stutter_every", 50},
               {"stutter_ms", 30},
               {"stutter_recover", 10},
               {"second_fps", 20},
               {"lifetime_s", lifetime_s},
               {"seed", 7}}}}};
}

Game aurora() {
    Game g;
    g.id = "steam:4242";
    g.name = "Aurora Rush";
    g.source = GameSource::Steam;
    g.install_dir = "C:\\Games\\Aurora Rush";
    g.launch_key = "4242";
    return g;
}

class SimSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::sim::seed_default_machine(root_ / "machine"));
        fs::create_directories(root_ / "machine/drive_c/Games/Aurora Rush");
        std::ofstream(root_ / "machine/drive_c/Games/Aurora Rush/AuroraRush.exe") << "MZ";
    }
    void write_machine(std::string_view name, const aw::json& doc) {
        std::ofstream(root_ / "machine" / (std::string(name) + ".json")) << doc.dump(1);
    }
    void elevate() {
        auto m = win::sim::Machine::open(root_ / "machine");
        ASSERT_TRUE(m.has_value());
        ASSERT_TRUE((*m)->update("system", [](aw::json& d) { d["elevated"] = true; }));
    }
    std::shared_ptr<GamingEngine> make_engine(const win::Platform& p, std::shared_ptr<monitor::MonitorShared> mon,
                                              std::shared_ptr<store::SnapshotStore> store, EngineOptions o = {}) {
        o.find_game = [](std::string_view) -> Result<Game> { return aurora(); };
        o.learn_exes = [this](std::string_view, const std::vector<std::string>& exes) { learned_ = exes; };
        return std::make_shared<GamingEngine>(std::move(store), std::move(mon), p, std::move(o));
    }
    aw::json machine_doc(std::string_view name) {
        return aw::json::parse(std::ifstream(root_ / "machine" / (std::string(name) + ".json")));
    }

    test_support::TempFolder folder_{"aw-gaming-sim"};
    fs::path root_ = folder_.path();
    std::vector<std::string> learned_;
};

TEST_F(SimSession, ALaunchedGameIsMeasuredAndTheSessionEndsWithIt) {
    write_machine("games", game_models(12));
    elevate();
    const win::Platform p = win::make_platform({root_ / "machine"});
    auto sampling = monitor::start_monitor_thread(p, nullptr);
    ASSERT_TRUE(sampling.has_value());
    const std::shared_ptr<monitor::MonitorShared> sampled = sampling->shared();
    auto store = store::open_store(root_ / "ardentwave.db");
    ASSERT_TRUE(store.has_value());
    auto engine = make_engine(p, sampled, *store);

    StartOptions o;
    o.game_id = "steam:4242";
    o.power = true;
    o.priority = true;
    o.launch = true;
    auto started = start_session(*engine, o, {});
    ASSERT_TRUE(started.has_value()) << started.error().display();
    EXPECT_FALSE(started->fps_reason.has_value()) << *started->fps_reason;
    EXPECT_EQ(started->power_applied, "Desempenho Máximo");
    EXPECT_EQ(win::active_power_scheme(*p.power), std::string(win::kSchemeUltimatePerformance));
    EXPECT_TRUE(sampled->slow.load());

    // The launch started the game's process in its folder.
    std::optional<aw::json> game_proc;
    const aw::json procs = machine_doc("processes");
    for (const auto& e : procs["processes"])
        if (e["exe"] == kExe) game_proc = e;
    ASSERT_TRUE(game_proc.has_value());
    EXPECT_EQ((*game_proc)["cwd"], "C:\\Games\\Aurora Rush");

    // Until the game's modelled lifetime ends it; a session that never ends
    // is caught by the test run's own timeout, however busy the machine.
    std::vector<double> live;
    while (auto now = current_session(*engine)) {
        if (now->fps_live && *now->fps_live > 0) live.push_back(*now->fps_live);
        std::this_thread::sleep_for(200ms);
    }
    // The live rate is the frames a tick received over the tick's time; the
    // simulated game delivers its frames every 100 ms, later on a busy
    // machine, which moves frames from one tick to the next. So the median
    // live rate only says that the game's rate is shown, not a multiple or a
    // fraction of it; the rate itself is judged from the frames' own time
    // stamps, in the stored average below.
    ASSERT_FALSE(live.empty());
    std::sort(live.begin(), live.end());
    EXPECT_GT(live[live.size() / 2], 30);
    EXPECT_LT(live[live.size() / 2], 90);

    // The session stays in the slot until its run is stored.
    auto runs = (*store)->list_runs(5);
    ASSERT_TRUE(runs && runs->size() == 1);
    const auto& report = (*runs)[0].report;
    EXPECT_EQ(report["id"], started->id);
    EXPECT_TRUE(report["game_seen"].get<bool>());
    EXPECT_EQ(report["game_pid"], (*game_proc)["pid"]);
    EXPECT_TRUE(report["priority_applied"].get<bool>());
    const auto& fps = report["stats"]["fps"];
    ASSERT_TRUE(fps.is_object()) << report.dump();
    EXPECT_NEAR(fps["fps_avg"].get<double>(), 60.0, 0.6);
    // The stutters (2 % of the frames, 30 ms longer) make the 1 % low.
    EXPECT_GT(fps["frametime_p99_ms"].get<double>(), 40.0);
    EXPECT_LT(fps["fps_low1"].get<double>(), 25.0);
    const auto notes = report["restore_notes"];
    EXPECT_EQ(notes.back(), "Sessão encerrada: Jogo encerrado.");
    EXPECT_EQ(notes[0], "Configuração de energia anterior restaurada.");
    EXPECT_EQ(win::active_power_scheme(*p.power), std::string(win::kSchemeBalanced));
    EXPECT_FALSE(sampled->slow.load());
    auto rows = (*store)->list_pending_restores();
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(rows->empty());
    EXPECT_EQ(learned_, std::vector<std::string>{kExe});
    sampling->join();
}

// The process list of the simulated machine, as the monitor would give it.
std::vector<process::ProcessEntry> entries(win::ProcessApi& api) {
    std::vector<process::ProcessEntry> out;
    for (const auto& r : api.snapshot()) {
        process::ProcessEntry e;
        e.pid = r.pid;
        e.name = r.name;
        e.exe = r.exe;
        e.start_time = r.creation_time ? win::filetime_to_unix_seconds(*r.creation_time) : 0;
        e.mem = r.memory ? r.memory->working_set : 0;
        e.has_window = true;
        out.push_back(std::move(e));
    }
    return out;
}

// Starts a session and samples it twice; each pending-restore write is
// counted, and the write numbered `kill_at` is followed by SIGKILL.
[[noreturn]] void run_session_child(const fs::path& root, int kill_at) {
    const win::Platform p = win::make_platform({root / "machine"});
    auto store = store::open_store(root / "ardentwave.db");
    if (!store) ::_exit(3);
    int writes = 0;
    EngineOptions o;
    o.find_game = [](std::string_view) -> Result<Game> { return aurora(); };
    o.learn_exes = [](std::string_view, const std::vector<std::string>&) {};
    o.start_thread = [](std::function<void(std::stop_token)>) { return std::jthread(); };
    o.after_pending_write = [&] {
        if (++writes == kill_at) ::kill(::getpid(), SIGKILL);
    };
    auto engine = std::make_shared<GamingEngine>(*store, nullptr, p, o);
    StartOptions opts;
    opts.game_id = "steam:4242";
    opts.power = true;
    opts.priority = true;
    opts.launch = true;
    opts.reduce = {"chrome.exe", "spotify.exe"};
    if (!start_session(*engine, opts, {})) ::_exit(4);
    SamplerConfig config;
    config.priority = true;
    config.reduce_set = {"chrome.exe", "spotify.exe"};
    int absent = 0;
    for (int i = 0; i < 2; ++i) {
        TickInput in;
        in.processes = entries(*p.processes);
        in.elapsed_s = 2;
        // No sampler runs: this child alone reaches the session.
        auto slot = engine->slot().lock();
        sampler_tick(*engine, *slot->live, config, absent, in);
    }
    ::_exit(writes < kill_at ? 0 : 5);
}

TEST_F(SimSession, AKillAtEachPendingRowWriteIsUndoneAtTheNextStart) {
    write_machine("games", game_models(0));
    const aw::json before = machine_doc("processes");
    const aw::json power_before = machine_doc("power");
    int rounds = 0;
    for (int kill_at = 1;; ++kill_at) {
        // A fresh machine state and store for each round.
        write_machine("processes", before);
        write_machine("power", power_before);
        fs::remove(root_ / "ardentwave.db");
        fs::remove(root_ / "ardentwave.db-wal");
        fs::remove(root_ / "ardentwave.db-shm");

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) run_session_child(root_, kill_at);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << kill_at;
            break;  // the session made fewer writes than this
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << kill_at;
        ++rounds;

        const win::Platform p = win::make_platform({root_ / "machine"});
        auto store = store::open_store(root_ / "ardentwave.db");
        ASSERT_TRUE(store.has_value());
        auto engine = make_engine(p, nullptr, *store);
        // Each row is written before its change: a change not made yet is
        // already as before, neither set back nor taken for the user's choice.
        const auto notes = recover_pending_restore(*engine);
        for (const auto& note : notes)
            EXPECT_EQ(note.find("mantida"), std::string::npos) << "round " << kill_at << ": " << note;
        auto rows = (*store)->list_pending_restores();
        ASSERT_TRUE(rows.has_value());
        EXPECT_TRUE(rows->empty()) << "round " << kill_at;
        EXPECT_EQ(win::active_power_scheme(*p.power), std::string(win::kSchemeBalanced)) << "round " << kill_at;
        const aw::json after = machine_doc("processes");
        int changed_back = 0;
        for (const auto& e : after["processes"]) {
            if (e.contains("power_throttling")) ++changed_back;
            for (const auto& b : before["processes"])
                if (b["pid"] == e["pid"]) {
                    EXPECT_EQ(e.value("priority", win::priority_class::normal),
                              b.value("priority", win::priority_class::normal))
                        << "round " << kill_at << ": " << e.dump();
                }
            if (e.contains("power_throttling")) {
                EXPECT_EQ(e["power_throttling"]["control"], 0) << "round " << kill_at << ": " << e.dump();
            }
        }
        // From the first process row on, the recovery has set throttling back.
        if (kill_at >= 2) {
            EXPECT_GE(changed_back, 1) << "round " << kill_at;
        }
    }
    // The power row, then one row per process about to change (the game and
    // the reduced apps).
    EXPECT_GE(rounds, 3);
}

// The machine seeded on first start models every game of its library that
// the booster can launch: launched as a session launches it, elevated or not,
// the game's process starts inside the game's folder.
TEST_F(SimSession, EveryLaunchableSeededGameStartsItsProcessInItsFolder) {
    const win::Platform p = win::make_platform({root_ / "machine"});
    const std::vector<Game> games = detect_games(p, {});
    ASSERT_FALSE(games.empty());
    std::size_t launchable = 0;
    for (const Game& g : games) {
        if (g.source == GameSource::Xbox || (!g.exe && !g.launch_key)) continue;
        ++launchable;
        for (const bool elevated : {false, true}) {
            const aw::json before = machine_doc("processes");
            ASSERT_TRUE(launch_game(p, g, elevated)) << g.id;
            const aw::json after = machine_doc("processes");
            ASSERT_EQ(after["processes"].size(), before["processes"].size() + 1) << g.id << " elevated " << elevated;
            const aw::json& started = after["processes"].back();
            EXPECT_TRUE(started.contains("game")) << g.id;
            EXPECT_TRUE(is_strictly_inside(g.install_dir, started["exe"].get<std::string>()))
                << g.id << ": " << started.dump();
        }
    }
    EXPECT_GE(launchable, 8u);
}

}  // namespace
}  // namespace aw::gaming
