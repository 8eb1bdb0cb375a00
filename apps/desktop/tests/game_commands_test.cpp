// The game library's commands over the loopback transport, on the simulated
// default machine: its library, manual games, profiles, the boost preview and
// the per-game graphics settings with their journal rows and undo.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "aw/common/unicode.hpp"
#include "aw/gaming/profiles.hpp"
#include "aw/monitor/monitor_loop.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/startup/startup.hpp"
#include "aw/test_support/start_gate.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/power_settings.hpp"
#include "aw/win/sim/machine.hpp"
#include "commands/game_commands.hpp"
#include "commands/optimization_commands.hpp"
#include "lib/runtime.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"
#include "lib/transport.hpp"

namespace aw::app {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// The answer to one command: its HTTP status and its body parsed as JSON, which stays null when
// the body does not parse.
struct Reply {
    unsigned status = 0;
    aw::json body;
};

// The seeded machine already holds "GpuPreference=2;" for this path, as the graphics test asserts
// before turning it off.
constexpr const char* kCyberpunk = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Cyberpunk 2077\\bin\\x64\\Cyberpunk2077.exe";
// These are two executables of one game, so one graphics change writes a preference for each and
// journals one row for each.
constexpr const char* kBg3 = "D:\\SteamLibrary\\steamapps\\common\\Baldurs Gate 3\\bin\\bg3.exe";
constexpr const char* kBg3Dx11 = "D:\\SteamLibrary\\steamapps\\common\\Baldurs Gate 3\\bin\\bg3_dx11.exe";

// Each test gets a freshly seeded simulated machine in its own temporary folder, a store, a
// monitor and a loopback HTTP server, all reached through post().
class GameCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The machine must be seeded before the platform is made from the same folder.
        ASSERT_TRUE(win::sim::seed_default_machine(root_ / "machine"));
        platform_ = win::make_platform({root_ / "machine"});
        state_ = std::make_shared<AppState>();
        state_->platform = platform_;
        auto store = store::open_store(root_ / "ardentwave.db");
        ASSERT_TRUE(store.has_value());
        state_->store = *store;
        state_->monitor = monitor::create_monitor(platform_);
        loop_ = monitor::open_monitor_loop(state_->monitor, platform_, nullptr, &cache_);
        ASSERT_NE(loop_, nullptr);
        monitor::raise_process_deadline(*state_->monitor, 600000);
        // Two ticks run before the server starts, so commands answer from a monitor that has
        // already run.
        monitor::run_tick(*loop_, 1000);
        monitor::run_tick(*loop_, 1000);

        auto runtime = std::make_unique<AsioRuntime>(1, 2);
        // runtime_ is a raw pointer: the shell takes ownership of the runtime below, so the
        // pointer stays valid only while shell_ lives.
        runtime_ = runtime.get();
        shell_ = std::make_shared<AppShell>(AppContext{}, native::make_headless_shell(), std::move(runtime));
        shell_->set_platform(platform_);
        shell_->manage(state_);
        auto server = HttpServer::start(runtime_->io(), shell_);
        // If the server cannot start, SetUp stops here and shows the error text.
        ASSERT_TRUE(server.has_value()) << server.error().display();
        server_ = *server;
    }
    void TearDown() override {
        // The server and the runtime are stopped before the shell and the state are released.
        if (server_) server_->stop();
        if (runtime_) runtime_->stop();
        server_.reset();
        shell_.reset();
        state_.reset();
    }

    // Opens a new loopback connection for each command and sends an HTTP/1.1 POST to
    // "/ipc/<command>" with the server's access secret in the token header and the arguments as a
    // JSON body. A body that is not JSON fails the test but still returns the status.
    Reply post(const std::string& command, const aw::json& args) {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
        http::request<http::string_body> req{http::verb::post, "/ipc/" + command, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(server_->port()));
        req.set(beast::string_view(kTokenHeader.data(), kTokenHeader.size()), server_->access().secret());
        req.set(http::field::content_type, "application/json");
        req.body() = args.dump();
        req.prepare_payload();
        http::write(socket, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(socket, buffer, res);
        Reply r;
        r.status = res.result_int();
        auto parsed = aw::parse_json_strict(res.body());
        EXPECT_TRUE(parsed.has_value()) << res.body();
        if (parsed) r.body = std::move(*parsed);
        return r;
    }

    // Reads the preference string for exe from the simulated registry; nullopt means no value is
    // stored.
    std::optional<std::string> pref(std::string_view exe) { return win::get_gpu_preference(*platform_.registry, exe); }
    // Keeps only the journal rows of category "graphics" among the at most 100 rows listed.
    std::vector<store::OperationRecord> graphics_ops() {
        std::vector<store::OperationRecord> out;
        auto all = state_->store->list_operations(100).value();
        for (auto& r : all)
            if (r.category == "graphics") out.push_back(std::move(r));
        return out;
    }

    test_support::TempFolder folder_{"aw-game-commands"};
    std::filesystem::path root_ = folder_.path();
    win::Platform platform_;
    process::ClassificationCache cache_;
    std::unique_ptr<monitor::MonitorLoop> loop_;
    std::shared_ptr<AppState> state_;
    AsioRuntime* runtime_ = nullptr;
    std::shared_ptr<AppShell> shell_;
    std::shared_ptr<HttpServer> server_;
};

// The seeded machine's library, in the list's order, as id | name | source |
// folder | exe | launch key.
TEST_F(GameCommands, TheSeededLibraryIsListed) {
    const Reply r = post("games_list", aw::json::object());
    ASSERT_EQ(r.status, 200u) << r.body.dump();
    EXPECT_TRUE(r.body["manual_games_error"].is_null());
    std::vector<std::string> rows;
    for (const auto& g : r.body["games"]) {
        std::string row;
        for (const char* k : {"id", "name", "source", "install_dir", "exe", "launch_key"})
            row += (row.empty() ? "" : " | ") + (g[k].is_null() ? std::string("-") : g[k].get<std::string>());
        rows.push_back(row);
    }
    const std::vector<std::string> want = {
        "ea:{D3B0F1E2-7A6C-4B5D-8E9F-0A1B2C3D4E5F} | Apex Legends | ea | C:\\Program Files\\EA Games\\Apex | - | -",
        "steam:1086940 | Baldur's Gate 3 | steam | D:\\SteamLibrary\\steamapps\\common\\Baldurs Gate 3 | - | 1086940",
        "steam:730 | Counter-Strike 2 | steam | C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike Global Offensive | - | 730",
        "steam:1091500 | Cyberpunk 2077 | steam | C:\\Program Files (x86)\\Steam\\steamapps\\common\\Cyberpunk 2077 | - | 1091500",
        "steam:570 | Dota 2 | steam | C:\\SteamLibrary\\steamapps\\common\\dota 2 beta | - | 570",
        "steam:1245620 | ELDEN RING | steam | C:\\SteamLibrary\\steamapps\\common\\ELDEN RING | - | 1245620",
        "epic:Fortnite | Fortnite | epic | C:\\Program Files\\Epic Games\\Fortnite | C:\\Program Files\\Epic Games\\Fortnite\\FortniteGame/Binaries/Win64/FortniteClient-Win64-Shipping.exe | Fortnite",
        "xbox:Forza Horizon 5 | Forza Horizon 5 | xbox | C:\\XboxGames\\Forza Horizon 5\\Content | C:\\XboxGames\\Forza Horizon 5\\Content\\ForzaHorizon5.exe | -",
        "rockstar:{5EFC6C07-6B87-43FC-9524-F9E967241741} | Grand Theft Auto V | rockstar | C:\\Program Files\\Rockstar Games\\Grand Theft Auto V | - | -",
        "battlenet:Overwatch | Overwatch | battlenet | C:\\Program Files (x86)\\Overwatch | - | -",
        "epic:Sugar | Rocket League® | epic | C:\\Program Files\\Epic Games\\rocketleague | C:\\Program Files\\Epic Games\\rocketleague\\Binaries/Win64/RocketLeague.exe | Sugar",
        "gog:1207664643_is1 | The Witcher 3: Wild Hunt - Game of the Year Edition | gog | C:\\GOG Games\\The Witcher 3 Wild Hunt GOTY | - | -",
        "ubisoft:Uplay Install 635 | Tom Clancy's Rainbow Six Siege | ubisoft | C:\\Program Files (x86)\\Ubisoft\\Ubisoft Game Launcher\\games\\Tom Clancy's Rainbow Six Siege | - | 635",
        "riot:Riot Game valorant.live | VALORANT | riot | C:\\Riot Games\\VALORANT\\live | - | -",
    };
    // Comparing the whole list checks the order, the ids and each launch key at once, for all 14
    // seeded games.
    EXPECT_EQ(rows, want);
}

TEST_F(GameCommands, GraphicsChangesAreJournalledAndUndoneThroughTheTransport) {
    // Graphics changes need the game's executables to be known; without this step the command is
    // refused, as the NoKnownExecutable case shows.
    ASSERT_TRUE(gaming::learn_known_exes(*state_->store, "steam:1086940", {kBg3, kBg3Dx11}));
    const Reply on = post("game_graphics_set", {{"gameId", "steam:1086940"}, {"setting", "gpu"}, {"on", true}});
    ASSERT_EQ(on.status, 200u) << on.body.dump();
    EXPECT_EQ(on.body.dump(),
              R"({"dedicated_name":"NVIDIA GeForce RTX 4060 Laptop GPU","exes":["D:\\SteamLibrary\\steamapps\\common\\Baldurs Gate 3\\bin\\bg3.exe","D:\\SteamLibrary\\steamapps\\common\\Baldurs Gate 3\\bin\\bg3_dx11.exe"],"gpu_high":true,"hybrid":true,"unrecorded":null,"windowed_on":true,"windowed_supported":true})");
    EXPECT_EQ(pref(kBg3), "GpuPreference=2;");
    EXPECT_EQ(pref(kBg3Dx11), "GpuPreference=2;");
    auto ops = graphics_ops();
    // Two rows, one per executable, each undone on its own below.
    ASSERT_EQ(ops.size(), 2u);
    for (const auto& op : ops) {
        EXPECT_EQ(op.description, "Baldur's Gate 3: GPU de alto desempenho");
        // No value existed before the change, so each row's "before" is null and its undo removes
        // the value.
        EXPECT_TRUE(op.before["value"].is_null());
        const Reply undo = post("op_rollback", {{"id", op.id}});
        ASSERT_EQ(undo.status, 200u) << undo.body.dump();
        EXPECT_EQ((*state_->store->get_operation(op.id))->status, store::OperationStatus::RolledBack);
    }
    EXPECT_EQ(pref(kBg3), std::nullopt) << "no value before, none after the undo";
    EXPECT_EQ(pref(kBg3Dx11), std::nullopt);

    // A value that existed comes back exactly.
    ASSERT_TRUE(gaming::learn_known_exes(*state_->store, "steam:1091500", {kCyberpunk}));
    ASSERT_EQ(pref(kCyberpunk), "GpuPreference=2;");
    // Turning the GPU setting off takes the stored preference away rather than writing a default.
    const Reply off = post("game_graphics_set", {{"gameId", "steam:1091500"}, {"setting", "gpu"}, {"on", false}});
    ASSERT_EQ(off.status, 200u) << off.body.dump();
    EXPECT_EQ(pref(kCyberpunk), std::nullopt);
    const Reply windowed = post("game_graphics_set", {{"gameId", "steam:1091500"}, {"setting", "windowed"}, {"on", false}});
    ASSERT_EQ(windowed.status, 200u) << windowed.body.dump();
    // With windowed optimisation turned off, the value holds only the swap-effect entry, because
    // the GPU entry was just removed.
    EXPECT_EQ(pref(kCyberpunk), "SwapEffectUpgradeEnable=0;") << "the system-wide setting is on";
    EXPECT_FALSE(windowed.body["windowed_on"].get<bool>());
    ops = graphics_ops();
    // Four rows: the two for Baldur's Gate 3, the GPU change and the windowed change.
    ASSERT_EQ(ops.size(), 4u);
    // Undo newest first: the windowed change, then the GPU change.
    std::ranges::stable_sort(ops, std::greater<>{}, &store::OperationRecord::started_at);
    const auto windowed_op = std::ranges::find(ops, "Cyberpunk 2077: otimização para jogos em janela desativada",
                                               &store::OperationRecord::description);
    const auto gpu_op = std::ranges::find(ops, "Cyberpunk 2077: GPU padrão do Windows", &store::OperationRecord::description);
    ASSERT_NE(windowed_op, ops.end());
    ASSERT_NE(gpu_op, ops.end());
    // The row keeps the executable and its earlier value, which is exactly what the undo writes
    // back.
    EXPECT_EQ(gpu_op->before.dump(), aw::ordered_json({{"exe", kCyberpunk}, {"value", "GpuPreference=2;"}}).dump());
    // Undoing the windowed change returns the value to none, which is the state right after GPU
    // off; undoing the GPU change then restores "GpuPreference=2;".
    ASSERT_EQ(post("op_rollback", {{"id", windowed_op->id}}).status, 200u);
    EXPECT_EQ(pref(kCyberpunk), std::nullopt);
    ASSERT_EQ(post("op_rollback", {{"id", gpu_op->id}}).status, 200u);
    EXPECT_EQ(pref(kCyberpunk), "GpuPreference=2;");
}

// The setting is an enumeration: its name, or an object whose single key is
// the name with null, as every enumeration argument is read.
TEST_F(GameCommands, TheSettingIsReadInEitherForm) {
    ASSERT_TRUE(gaming::learn_known_exes(*state_->store, "steam:1086940", {kBg3}));
    // Here the setting is written as the object {"gpu": null} rather than the bare name "gpu".
    const Reply on = post("game_graphics_set", {{"gameId", "steam:1086940"}, {"setting", {{"gpu", nullptr}}}, {"on", true}});
    ASSERT_EQ(on.status, 200u) << on.body.dump();
    EXPECT_EQ(pref(kBg3), "GpuPreference=2;");
}

// One refused call: name labels the test instance, args is JSON text, and text only has to appear
// somewhere in the error string.
struct Refusal {
    std::string name;
    std::string command;
    std::string args;
    std::string text;  // the answer's JSON string, or a part of it
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class GameCommandRefusals : public GameCommands, public ::testing::WithParamInterface<Refusal> {};

// Every refusal must answer 400 with a JSON string, journal no graphics row and store no manual
// game, so a refused call leaves nothing behind.
TEST_P(GameCommandRefusals, AnswerWithTheirText) {
    const Reply r = post(GetParam().command, aw::json::parse(GetParam().args));
    EXPECT_EQ(r.status, 400u);
    ASSERT_TRUE(r.body.is_string()) << r.body.dump();
    EXPECT_NE(r.body.get<std::string>().find(GetParam().text), std::string::npos) << r.body.get<std::string>();
    EXPECT_TRUE(graphics_ops().empty());
    EXPECT_FALSE(state_->store->get_setting<aw::json>("manual_games").has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, GameCommandRefusals,
    ::testing::Values(
        Refusal{"UnknownSetting", "game_graphics_set", R"({"gameId":"steam:730","setting":"turbo","on":true})",
                "unknown variant `turbo`, expected `gpu` or `windowed`"},
        Refusal{"SettingObjectWithAValue", "game_graphics_set",
                R"({"gameId":"steam:730","setting":{"gpu":true},"on":true})", "invalid type: boolean `true`, expected unit"},
        Refusal{"UnknownGame", "game_graphics_set", R"({"gameId":"steam:1","setting":"gpu","on":true})",
                "Não encontrado: jogo steam:1"},
        Refusal{"GameIdCaseMatters", "boost_preview", R"({"gameId":"STEAM:730"})", "Não encontrado: jogo STEAM:730"},
        Refusal{"NoKnownExecutable", "game_graphics_set", R"({"gameId":"steam:730","setting":"windowed","on":true})",
                "Parâmetro inválido: executável do jogo ainda desconhecido; inicie uma sessão com o jogo aberto"},
        Refusal{"ProfileMissing", "game_profile_save", R"({"gameId":"steam:730"})", "profile"},
        Refusal{"ProfileOfWrongType", "game_profile_save", R"({"gameId":"steam:730","profile":{"power_boost":1}})",
                "struct Profile"},
        Refusal{"AddInWindows", "game_add", R"({"name":"x","exe":"C:\\Windows\\explorer.exe"})",
                "Parâmetro inválido: o executável precisa estar na pasta própria do jogo"},
        Refusal{"AddNameMissing", "game_add", R"({"exe":"C:\\Games\\x.exe"})", "name"}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return i.param.name; });

TEST_F(GameCommands, ManualGamesProfilesAndThePreview) {
    // The name is only spaces, so the answer takes the name from the executable's file
    // description.
    const Reply added = post("game_add", {{"name", "  "}, {"exe", kCyberpunk}});
    ASSERT_EQ(added.status, 200u) << added.body.dump();
    EXPECT_EQ(added.body.dump(),
              aw::json({{"already_listed", false}, {"games", aw::json::array({{{"exe", kCyberpunk}, {"name", "Cyberpunk 2077"}}})}})
                  .dump())
        << "the executable's file description names it";
    // A manual game's id is "manual:" followed by its exe path in lower case.
    const std::string manual_id = "manual:c:\\program files (x86)\\steam\\steamapps\\common\\cyberpunk 2077\\bin\\x64\\cyberpunk2077.exe";
    const aw::json games = post("games_list", aw::json::object()).body["games"];
    EXPECT_EQ(std::ranges::count_if(games, [&](const aw::json& g) { return g["id"] == manual_id; }), 1);
    // Both ids are listed once each: the hand-added entry and the detected Steam entry of the same
    // executable.
    EXPECT_EQ(std::ranges::count_if(games, [&](const aw::json& g) { return g["id"] == "steam:1091500"; }), 1)
        << "a manual game hides no detected one";

    // The profile is saved with "Discord.exe"; the preview below shows it lowered to
    // "discord.exe", with priority_boost at its default of true.
    ASSERT_EQ(post("game_profile_save", {{"gameId", manual_id}, {"profile", {{"close_apps", {"Discord.exe"}}, {"power_boost", false}}}}).status, 200u);
    const Reply preview = post("boost_preview", {{"gameId", manual_id}});
    ASSERT_EQ(preview.status, 200u) << preview.body.dump();
    EXPECT_EQ(preview.body["profile"].dump(),
              R"({"close_apps":["discord.exe"],"known_exes":[],"power_boost":false,"priority_boost":true,"reduce_apps":[]})");
    EXPECT_TRUE(preview.body["launchable"].get<bool>());
    // The manual game's graphics list its one exe, and gpu_high is already true because the seeded
    // machine holds "GpuPreference=2;" for it.
    EXPECT_EQ(preview.body["graphics"]["exes"], aw::json::array({kCyberpunk}));
    EXPECT_TRUE(preview.body["graphics"]["gpu_high"].get<bool>());
    const auto& checks = preview.body["checks"];
    const auto gpu = std::ranges::find_if(checks, [](const aw::json& c) { return c["id"] == "gpu"; });
    ASSERT_NE(gpu, checks.end());
    EXPECT_EQ((*gpu)["title"], "Jogo configurado para NVIDIA GeForce RTX 4060 Laptop GPU");

    // The exe is given in a different case from when it was added; it still matches, the answer is
    // null and the stored list is left empty, not removed.
    const Reply removed = post("game_remove", {{"exe", "C:\\PROGRAM FILES (X86)\\Steam\\steamapps\\common\\Cyberpunk 2077\\bin\\x64\\CYBERPUNK2077.EXE"}});
    ASSERT_EQ(removed.status, 200u);
    EXPECT_TRUE(removed.body.is_null());
    EXPECT_EQ(state_->store->get_setting<aw::json>("manual_games"), aw::json::array());
}

// A game set up by its own installer, added by hand: its uninstall entry, in
// the user's hive or the machine's, names the game's own folder.
struct OwnInstaller {
    std::string name;
    std::string key;  // the entry's registry key
    std::string exe;
};
void PrintTo(const OwnInstaller& c, std::ostream* os) { *os << c.name; }

class HandAddedGames : public GameCommands, public ::testing::WithParamInterface<OwnInstaller> {};

// The executable is created as a small "MZ" file in the simulated machine's host folder. The
// installer's uninstall entry is written into the simulated registry before the game is added.
TEST_P(HandAddedGames, AreAcceptedAndListedWhateverTheirInstallersEntrySays) {
    const OwnInstaller& c = GetParam();
    auto machine = win::sim::Machine::open(root_ / "machine");
    ASSERT_TRUE(machine) << machine.error().display();
    const auto local = (*machine)->host_path(c.exe);
    ASSERT_TRUE(local);
    std::filesystem::create_directories(local->parent_path());
    std::ofstream(*local, std::ios::binary) << "MZ";
    // The folder keeps its trailing backslash, e.g. "C:\\Games\\Celeste\\" for
    // "C:\\Games\\Celeste\\Celeste.exe", and is used for InstallLocation and for the uninstaller's
    // path.
    const std::string folder = c.exe.substr(0, c.exe.rfind('\\') + 1);
    ASSERT_TRUE((*machine)->update("registry", [&](aw::json& doc) {
        doc[c.key] = {{"DisplayName", "REG_SZ", c.name},
                      {"InstallLocation", "REG_SZ", folder},
                      {"UninstallString", "REG_SZ", "\"" + folder + "unins000.exe\""}};
    }));

    const Reply added = post("game_add", {{"name", c.name}, {"exe", c.exe}});
    ASSERT_EQ(added.status, 200u) << added.body.dump();
    // The library is read anew from the store at every call, as after a restart.
    const Reply library = post("games_list", aw::json::object());
    ASSERT_EQ(library.status, 200u) << library.body.dump();
    // The id is built the way the command builds it: "manual:" plus the exe path in lower case.
    const std::string id = "manual:" + aw::unicode_lower(c.exe);
    EXPECT_EQ(std::ranges::count_if(library.body["games"], [&](const aw::json& g) { return g["id"] == id; }), 1)
        << library.body["games"].dump(1);
    EXPECT_TRUE(library.body["manual_games_error"].is_null());
    EXPECT_EQ(library.body["manual_games_refused"], aw::json::array());
}

INSTANTIATE_TEST_SUITE_P(
    Installers, HandAddedGames,
    ::testing::Values(OwnInstaller{"Celeste", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Celeste_is1",
                                   "C:\\Games\\Celeste\\Celeste.exe"},
                      OwnInstaller{"Dolphin", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Dolphin",
                                   "C:\\Program Files\\Dolphin\\Dolphin.exe"}),
    [](const ::testing::TestParamInfo<OwnInstaller>& i) { return i.param.name; });

// A stored hand-added game that a rule refuses is named with why, beside the
// detected games.
TEST_F(GameCommands, AStoredGameARuleRefusesIsNamedWithWhy) {
    // The game is put into the store directly, without passing game_add's check, so the listing
    // has to apply the rule itself.
    ASSERT_TRUE(state_->store->set_setting(
        "manual_games", aw::json::parse(R"([{"name":"Sistema","exe":"C:\\Windows\\System32\\cmd.exe"}])")));
    const Reply r = post("games_list", aw::json::object());
    ASSERT_EQ(r.status, 200u) << r.body.dump();
    EXPECT_EQ(r.body["manual_games_refused"],
              aw::json::parse(R"([{"name":"Sistema","exe":"C:\\Windows\\System32\\cmd.exe","reason":"o executável precisa estar na pasta própria do jogo"}])"));
    EXPECT_TRUE(r.body["manual_games_error"].is_null());
    // The refused game adds nothing: the list still holds the 14 seeded games.
    EXPECT_EQ(r.body["games"].size(), 14u);
}

TEST_F(GameCommands, PreviewOfAGameOnTheSecondDrive) {
    const Reply r = post("boost_preview", {{"gameId", "steam:1086940"}});
    ASSERT_EQ(r.status, 200u) << r.body.dump();
    std::vector<std::string> keys;
    for (auto it = r.body.begin(); it != r.body.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(r.body["game"]["name"], "Baldur's Gate 3");
    std::vector<std::string> checks;
    for (const auto& c : r.body["checks"]) checks.push_back(c["id"].get<std::string>() + ":" + c["level"].get<std::string>());
    // The checks must come in this order and at these levels for a Steam game on drive D.
    EXPECT_EQ(checks, (std::vector<std::string>{"power_source:ok", "game_mode:ok", "background_capture:warn", "gpu:info",
                                                "disk_kind:info", "fps:info"}))
        << r.body["checks"].dump(1);
    EXPECT_TRUE(r.body["launchable"].get<bool>());
    EXPECT_FALSE(r.body["fps_available"].get<bool>());
    EXPECT_EQ(r.body["fps_reason"],
              "Medir FPS exige executar o Ardentwave como administrador (captura dos eventos de apresentação do "
              "Windows, o mesmo método do PresentMon).");
    // Applications, once each, largest first; none of the system's.
    std::uint64_t last = UINT64_MAX;
    std::set<std::string> names;
    for (const auto& e : r.body["eligible"]) {
        EXPECT_EQ(e["category"], "user");
        EXPECT_TRUE(e["protected_reason"].is_null());
        EXPECT_LE(e["mem"].get<std::uint64_t>(), last);
        last = e["mem"].get<std::uint64_t>();
        // insert returns false for a name already seen, which catches a duplicate application.
        EXPECT_TRUE(names.insert(e["name"].get<std::string>()).second);
    }
    EXPECT_FALSE(names.empty());
}

// An undo and a second change of the same item, started together: whatever
// order they run in, the history's newest standing row of the item says what
// the machine holds (and none standing: the item is as before the first).
struct RaceCase {
    // Labels the test instance; category selects the journal rows the race reads.
    std::string name;
    std::string category;
    // Puts the item back as before the first change.
    std::function<void(GameCommands&)> reset;
    // The first change, and the second one raced against its undo.
    std::function<Result<aw::ordered_json>(AppState&)> change;
    std::function<Result<aw::ordered_json>(AppState&)> again;
    // What the machine holds, and what a row says the change left there.
    std::function<std::string(GameCommands&)> now;
    std::function<std::string(const store::OperationRecord&)> left;
    // The machine's state after reset, expected when no row of the round stands.
    std::string before;
};
void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

// The startup item raced on, in the id form that startup_set and the backup reader take.
constexpr std::string_view kSteam = "user_run|Steam";

std::string steam_now(GameCommands& f);

// Exposes the fixture's protected members, so the case lambdas, which receive GameCommands&, can
// cast to UndoRace and reach them.
class UndoRace : public GameCommands, public ::testing::WithParamInterface<RaceCase> {
public:
    std::optional<std::string> gpu(std::string_view exe) { return pref(exe); }
    const win::Platform& machine() const { return platform_; }
    std::shared_ptr<AppState> state() const { return state_; }
    // Like graphics_ops, but for any category and from up to 1000 listed rows.
    std::vector<store::OperationRecord> rows(std::string_view category) {
        std::vector<store::OperationRecord> out;
        auto listed = state_->store->list_operations(1000);
        for (auto& r : listed.value())
            if (r.category == category) out.push_back(std::move(r));
        return out;
    }
};

std::string steam_now(GameCommands& f) {
    // The cast holds because these functions are only called with the UndoRace fixture.
    auto& race = static_cast<UndoRace&>(f);
    auto backup = startup::read_startup_backup(startup::startup_context(race.machine()), kSteam);
    if (!backup) return "unreadable";
    // A backup without a value is passed as null to approval_enabled.
    return startup::approval_enabled(backup->value ? &*backup->value : nullptr) ? "enabled" : "disabled";
}

TEST_P(UndoRace, TheNewestStandingRowAgreesWithTheMachine) {
    const RaceCase& c = GetParam();
    ASSERT_TRUE(gaming::learn_known_exes(*state()->store, "steam:1086940", {kBg3}));
    int disagreeing = 0;
    // Thirty rounds give the two threads several chances to run in different orders; each round
    // starts from reset.
    for (int round = 0; round < 30; ++round) {
        c.reset(*this);
        std::set<std::string> earlier;
        // Ids that exist before the first change; the one new id after it is the first change's
        // row.
        for (const auto& r : rows(c.category)) earlier.insert(r.id);
        auto first = c.change(*state());
        ASSERT_TRUE(first) << first.error().display();
        std::string first_id;
        for (const auto& r : rows(c.category))
            if (!earlier.contains(r.id)) first_id = r.id;
        ASSERT_FALSE(first_id.empty());
        earlier.insert(first_id);

        // Both threads wait at the gate until both have arrived, so the undo and the second change
        // start together.
        test_support::StartGate gate(2);
        {
            std::jthread undo([&] {
                gate.arrive_and_wait();
                (void)op_rollback(*state(), first_id);
            });
            std::jthread again([&] {
                gate.arrive_and_wait();
                (void)c.again(*state());
            });
        }
        // The second change, when it was made, is journalled after the first.
        std::optional<store::OperationRecord> first_row, second_row;
        for (auto& r : rows(c.category)) {
            if (r.id == first_id) first_row = r;
            else if (!earlier.contains(r.id)) second_row = r;
        }
        ASSERT_TRUE(first_row);
        // The expected value is the newer standing row's, falling back to the first row's, then to
        // before. For example, if the undo ran first, the first row is rolled back and the second
        // succeeded, so its value is expected; if the second failed and the undo succeeded, before
        // is expected.
        std::string want = c.before;
        if (second_row && second_row->status == store::OperationStatus::Succeeded)
            want = c.left(*second_row);
        else if (first_row->status == store::OperationStatus::Succeeded)
            want = c.left(*first_row);
        const std::string now = c.now(*this);
        if (now != want) {
            ++disagreeing;
            // Disagreements are counted and the loop goes on, so one run reports every round that
            // failed.
            ADD_FAILURE() << "round " << round << ": the history says " << want << ", the machine holds " << now;
        }
    }
    EXPECT_EQ(disagreeing, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Items, UndoRace,
    ::testing::Values(
        RaceCase{"StartupEntry", "startup",
                 [](GameCommands& f) {
                     auto& race = static_cast<UndoRace&>(f);
                     // The Steam entry is put back to its enabled approval value before each
                     // round.
                     ASSERT_TRUE(startup::restore_startup_approved(
                         startup::startup_context(race.machine()),
                         {std::string(kSteam), startup::startup_approved_enabled_value()}));
                 },
                 [](AppState& s) { return startup_set(s, kSteam, false); },
                 [](AppState& s) { return startup_set(s, kSteam, false); }, steam_now,
                 [](const store::OperationRecord& r) {
                     // A row without an "enabled" key counts as enabled.
                     return r.after.value("enabled", true) ? std::string("enabled") : std::string("disabled");
                 },
                 "enabled"},
        RaceCase{"GraphicsSetting", "graphics",
                 [](GameCommands& f) {
                     auto& race = static_cast<UndoRace&>(f);
                     // Each round starts from the power-saving preference, which the undo of on
                     // must put back.
                     ASSERT_TRUE(win::set_gpu_preference(*race.machine().registry, kBg3, "GpuPreference=1;"));
                 },
                 // Off takes the preference away; the undo of on puts back
                 // the power-saving one it replaced.
                 [](AppState& s) { return game_graphics_set_task(s, "steam:1086940", "gpu", true); },
                 [](AppState& s) { return game_graphics_set_task(s, "steam:1086940", "gpu", false); },
                 [](GameCommands& f) { return static_cast<UndoRace&>(f).gpu(kBg3).value_or("<none>"); },
                 [](const store::OperationRecord& r) {
                     const auto it = r.after.find("value");
                     return it != r.after.end() && it->is_string() ? it->get<std::string>() : std::string("<none>");
                 },
                 "GpuPreference=1;"}),
    [](const ::testing::TestParamInfo<RaceCase>& i) { return i.param.name; });

}  // namespace
}  // namespace aw::app
