// The whole scan over a small machine holding the stores' edge cases.
#include <gtest/gtest.h>

#include "aw/common/unicode.hpp"
#include "aw/gaming/library.hpp"
#include "library_fixture.hpp"

namespace aw::gaming {
namespace {

namespace fs = std::filesystem;

// Writes a minimal quoted keyvalue manifest holding only appid, name and installdir, so steam()
// can vary just those.
std::string manifest(std::string_view appid, std::string_view name, std::string_view installdir) {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::string(appid) + "\"\n\t\"name\"\t\t\"" + std::string(name) +
           "\"\n\t\"installdir\"\t\t\"" + std::string(installdir) + "\"\n}\n";
}

using testing::kUninstall;
using testing::kUninstallUser;
using testing::kUninstallWow;

// Each helper below writes one store's data into LibraryMachine's fake machine through reg, file
// and dir. A test combines them and then runs detect_library or detect_games on platform().
class DetectGames : public testing::LibraryMachine {
protected:
    // The key's prefix picks where the entry lives; the cases below treat kUninstallUser as the
    // user's hive and kUninstallWow as the machine's.
    void uninstall(const std::string& key, const std::string& display, const std::string& publisher,
                   const std::string& location) {
        reg(key, "DisplayName", display);
        reg(key, "Publisher", publisher);
        reg(key, "InstallLocation", location);
    }

    void steam() {
        // A SteamPath in lower case with forward slashes still leads to the files under C:\Steam.
        reg("HKCU\\Software\\Valve\\Steam", "SteamPath", "c:/Steam");
        // Lists C:\Steam and D:\Library, the second under a capitalized "Path" key; backslashes
        // are doubled as the format's escape.
        file("C:\\Steam\\steamapps\\libraryfolders.vdf",
             "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Steam\"\n\t}\n\t\"1\"\n\t{\n\t\t\"Path\"\t\t\"D:\\\\Library\"\n\t}\n}\n");
        file("C:\\Steam\\steamapps\\appmanifest_730.acf", manifest("730", "Counter-Strike 2", "Counter-Strike Global Offensive"));
        dir("C:\\Steam\\steamapps\\common\\Counter-Strike Global Offensive");
        // Neither app 228980 nor app 99 appears in the golden list, though both folders exist.
        file("C:\\Steam\\steamapps\\appmanifest_228980.acf", manifest("228980", "Steamworks Common Redistributables", "Steamworks Shared"));
        dir("C:\\Steam\\steamapps\\common\\Steamworks Shared");
        file("C:\\Steam\\steamapps\\appmanifest_99.acf", manifest("99", "PROTON Next", "Proton Next"));
        dir("C:\\Steam\\steamapps\\common\\Proton Next");
        // Keys in any case, the later name wins; the file name in capitals.
        file("D:\\Library\\steamapps\\APPMANIFEST_1086940.ACF",
             "\"AppID\" \"1086940\"\n\"name\" \"BG\"\n\"name\" \"Baldur's Gate 3\"\n\"installdir\" \"Baldurs Gate 3\"\n");
        dir("D:\\Library\\steamapps\\common\\Baldurs Gate 3");
        // No folder is made for this app, and it is absent from the golden list.
        file("D:\\Library\\steamapps\\appmanifest_1174180.acf", manifest("1174180", "Red Dead Redemption 2", "RDR2"));
        // Outside input naming a folder outside the library never becomes a game.
        file("D:\\Library\\steamapps\\appmanifest_666.acf", manifest("666", "Escape", "..\\\\..\\\\..\\\\Games"));
        // Both bad installdirs reach an existing folder, C:\Games or C:\Windows, and neither is
        // listed.
        file("D:\\Library\\steamapps\\appmanifest_667.acf", manifest("667", "Absolute", "C:\\\\Windows"));
        dir("C:\\Games");
        // Not named like a manifest, so it is not read as one, even though it holds an appid.
        file("D:\\Library\\steamapps\\notes.txt", "\"appid\" \"1\"");
    }

    void epic() {
        // Every manifest here ends in .item, in either letter case.
        const std::string m = "C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests\\";
        // LaunchExecutable is joined under the folder with its forward slashes kept, as the golden
        // list shows.
        file(m + "a.item", R"({"DisplayName":"Fortnite","InstallLocation":"C:\\Program Files\\Epic Games\\Fortnite","AppName":"Fortnite","LaunchExecutable":"FortniteGame/Binaries/Win64/Fortnite.exe","AppCategories":["public","games"]})");
        dir("C:\\Program Files\\Epic Games\\Fortnite");
        // AppCategories as one string rather than an array still counts as a game.
        file(m + "B.ITEM", R"({"DisplayName":"Rocket League®","InstallLocation":"C:\\Program Files\\Epic Games\\rocketleague","AppName":"Sugar","AppCategories":"games"})");
        dir("C:\\Program Files\\Epic Games\\rocketleague");
        // An incomplete install gives no game. So does, below, a category list without "games" or
        // an empty list, while a missing list still gives one, as Climber and Hades II show.
        file(m + "incomplete.item", R"({"DisplayName":"Hogwarts","InstallLocation":"C:\\Program Files\\Epic Games\\Hogwarts","AppName":"Hog","bIsIncompleteInstall":true})");
        dir("C:\\Program Files\\Epic Games\\Hogwarts");
        file(m + "engine.item", R"({"DisplayName":"Unreal Engine","InstallLocation":"C:\\Program Files\\Epic Games\\UE_5.4","AppName":"UE_5.4","AppCategories":["engines"]})");
        dir("C:\\Program Files\\Epic Games\\UE_5.4");
        file(m + "empty.item", R"({"DisplayName":"Empty","InstallLocation":"C:\\Program Files\\Epic Games\\Empty","AppName":"Empty","AppCategories":[]})");
        dir("C:\\Program Files\\Epic Games\\Empty");
        // A launch executable climbing out of the folder leaves the game listed, but with no exe.
        file(m + "climb.item", R"({"DisplayName":"Climber","InstallLocation":"C:\\Games\\Climber","AppName":"Climb","LaunchExecutable":"..\\..\\Windows\\System32\\cmd.exe"})");
        dir("C:\\Games\\Climber");
        file(m + "system.item", R"({"DisplayName":"Sys","InstallLocation":"C:\\Windows","AppName":"Sys"})");
        dir("C:\\Windows");
        // Unparsable JSON is skipped without stopping the other manifests.
        file(m + "broken.item", "{not json");
        // The launcher may repeat a key: the manifest still counts, the last value wins.
        file(m + "repeated.item", R"({"DisplayName":"Hades","DisplayName":"Hades II","InstallLocation":"C:\\Games\\Hades II","AppName":"Hades2"})");
        dir("C:\\Games\\Hades II");
        // Folders that hold the user's own files are no game's folder.
        file(m + "users.item", R"({"DisplayName":"EvUsers","InstallLocation":"C:\\Users","AppName":"EvUsers"})");
        file(m + "appdata.item", R"({"DisplayName":"EvAppData","InstallLocation":"C:\\Users\\lucas\\AppData","AppName":"EvAppData"})");
        dir("C:\\Users\\lucas\\AppData");
    }

    void xbox() {
        // The expected exe is ForzaHorizon5.exe under the Content folder, which becomes the game's
        // folder; the id and name match the folder under XboxGames.
        file("C:\\XboxGames\\Forza Horizon 5\\Content\\MicrosoftGame.config",
             "<Game><ExecutableList><Executable Name=\"ForzaHorizon5.exe\" Id=\"Game\"/>"
             "<Executable Name=\"Other.exe\"/></ExecutableList></Game>");
        // A folder with no config gives no game.
        dir("C:\\XboxGames\\GameSave");
        // A config without an executable list still gives a game, with no exe.
        file("D:\\XboxGames\\Halo\\Content\\MicrosoftGame.config", "<Game><Identity Name=\"Halo\"/></Game>");
        // An executable climbing out of the folder keeps the game but drops its exe.
        file("D:\\XboxGames\\Evil\\Content\\MicrosoftGame.config",
             "<Executable Name=\"..\\..\\..\\Windows\\explorer.exe\"/>");
    }

    void uninstall_entries() {
        // This entry gives no game in the golden list; steam:730 there comes from steam() alone.
        uninstall(std::string(kUninstall) + "Steam App 730", "Counter-Strike 2", "Electronic Arts", "C:\\Games\\CS");
        dir("C:\\Games\\CS");
        // The name is trimmed, and the quoted location with slashes and a trailing slash becomes
        // "C:\Games\Siege", keyed "635".
        uninstall(std::string(kUninstallWow) + "Uplay Install 635", "  Rainbow Six Siege ", "Ubisoft",
                  "\"C:/Games/Siege/\"");
        dir("C:\\Games\\Siege");
        // A key suffix that is not all digits, "63a" or an empty one, leaves the game without a
        // key.
        uninstall(std::string(kUninstallWow) + "Uplay Install 63a", "Watch Dogs", "Ubisoft", "C:\\Games\\Watch");
        dir("C:\\Games\\Watch");
        uninstall(std::string(kUninstallWow) + "Uplay Install ", "The Crew", "Ubisoft", "C:\\Games\\Crew");
        dir("C:\\Games\\Crew");
        // Absent from the golden list, though its folder exists.
        uninstall(std::string(kUninstallWow) + "Uplay Install 99", "Origins Game", "Ubisoft", "C:\\Games\\Origins");
        dir("C:\\Games\\Origins");
        // Here the publisher, not the key name, decides the source: the id is ea:, with no key.
        uninstall(std::string(kUninstallWow) + "Uplay Install 100", "FC 24", "Electronic Arts", "C:\\Games\\FC");
        dir("C:\\Games\\FC");
        // The Steam game's folder again, in other letter case with a trailing backslash.
        uninstall(std::string(kUninstall) + "{CS-DUP}", "CS duplicate", "Electronic Arts",
                  "c:\\steam\\steamapps\\common\\counter-strike global offensive\\");
        // A folder inside C:\Windows, a drive root and Program Files itself all give no game.
        uninstall(std::string(kUninstall) + "{OUTSIDE-WIN}", "Win Game", "Rockstar Games", "C:\\Windows\\Games");
        dir("C:\\Windows\\Games");
        uninstall(std::string(kUninstall) + "{ROOT}", "Root Game", "GOG.com", "D:\\");
        uninstall(std::string(kUninstall) + "{PF}", "PF Game", "GOG.com", "C:\\Program Files");
        // Absent from the golden list.
        uninstall(std::string(kUninstall) + "{VALVE}", "Half-Life", "Valve", "C:\\Games\\HL");
        dir("C:\\Games\\HL");
        // A blank name gives no game, and neither does the launcher entry below.
        uninstall(std::string(kUninstall) + "{BLANK}", "   ", "GOG.com", "C:\\Games\\Blank");
        dir("C:\\Games\\Blank");
        uninstall(std::string(kUninstall) + "{LAUNCHER}", "Rockstar Games Launcher", "Rockstar Games",
                  "C:\\Games\\RGL");
        dir("C:\\Games\\RGL");
        // Entries in the user's hive are listed too, with a source that follows the publisher.
        uninstall(std::string(kUninstallUser) + "Riot Game valorant.live", "VALORANT", "Riot Games, Inc",
                  "C:\\Riot Games\\VALORANT\\live");
        dir("C:\\Riot Games\\VALORANT\\live");
        // The non-ASCII name is kept as written and sorts after every ASCII name in the golden
        // list.
        uninstall(std::string(kUninstallUser) + "Overwatch", "Ørbita", "Blizzard Entertainment", "C:\\Games\\Orbita");
        dir("C:\\Games\\Orbita");
    }
};

// Arguments follow Game's field order: id, name, source, folder, exe, key.
Game game(std::string id, std::string name, GameSource s, std::string dir, std::optional<std::string> exe,
          std::optional<std::string> key) {
    return Game{std::move(id), std::move(name), s, std::move(dir), std::move(exe), std::move(key)};
}

TEST_F(DetectGames, GoldenListOfAMachineWithEveryStore) {
    steam();
    epic();
    xbox();
    uninstall_entries();
    // The two names differing only in case are both kept, because ids come from the lowercased exe
    // path; each game's folder is its exe's parent.
    const std::vector<ManualGame> manual = {{"meu jogo", "C:\\Games\\Mine\\mine.exe"},
                                            {"Meu Jogo", "C:\\Games\\Mine\\Other.exe"},
                                            {"Root", "C:\\root.exe"},
                                            {"Bare", ""}};
    // Games and refusals come back together; each refusal keeps the input's name and path and adds
    // its reason constant.
    const auto [games, refused] = detect_library(platform(), manual);
    // What game_add refuses is named with why, never listed nor dropped in silence.
    EXPECT_EQ(refused, (std::vector<RefusedManualGame>{{"Root", "C:\\root.exe", std::string(kNotOwnFolder)},
                                                       {"Bare", "", std::string(kNotAnExe)}}));
    // Ordered by name without regard to letter case; the two manual names, equal in lower case,
    // follow their ids.
    const std::vector<Game> expected = {
        game("steam:1086940", "Baldur's Gate 3", GameSource::Steam, "D:\\Library\\steamapps\\common\\Baldurs Gate 3",
             std::nullopt, "1086940"),
        game("epic:Climb", "Climber", GameSource::Epic, "C:\\Games\\Climber", std::nullopt, "Climb"),
        game("steam:730", "Counter-Strike 2", GameSource::Steam,
             "C:\\Steam\\steamapps\\common\\Counter-Strike Global Offensive", std::nullopt, "730"),
        game("xbox:Evil", "Evil", GameSource::Xbox, "D:\\XboxGames\\Evil\\Content", std::nullopt, std::nullopt),
        game("ea:Uplay Install 100", "FC 24", GameSource::Ea, "C:\\Games\\FC", std::nullopt, std::nullopt),
        game("epic:Fortnite", "Fortnite", GameSource::Epic, "C:\\Program Files\\Epic Games\\Fortnite",
             "C:\\Program Files\\Epic Games\\Fortnite\\FortniteGame/Binaries/Win64/Fortnite.exe", "Fortnite"),
        game("xbox:Forza Horizon 5", "Forza Horizon 5", GameSource::Xbox, "C:\\XboxGames\\Forza Horizon 5\\Content",
             "C:\\XboxGames\\Forza Horizon 5\\Content\\ForzaHorizon5.exe", std::nullopt),
        game("epic:Hades2", "Hades II", GameSource::Epic, "C:\\Games\\Hades II", std::nullopt, "Hades2"),
        game("xbox:Halo", "Halo", GameSource::Xbox, "D:\\XboxGames\\Halo\\Content", std::nullopt, std::nullopt),
        game("manual:c:\\games\\mine\\mine.exe", "meu jogo", GameSource::Manual, "C:\\Games\\Mine",
             "C:\\Games\\Mine\\mine.exe", std::nullopt),
        game("manual:c:\\games\\mine\\other.exe", "Meu Jogo", GameSource::Manual, "C:\\Games\\Mine",
             "C:\\Games\\Mine\\Other.exe", std::nullopt),
        game("ubisoft:Uplay Install 635", "Rainbow Six Siege", GameSource::Ubisoft, "C:\\Games\\Siege", std::nullopt,
             "635"),
        game("epic:Sugar", "Rocket League®", GameSource::Epic, "C:\\Program Files\\Epic Games\\rocketleague",
             std::nullopt, "Sugar"),
        game("ubisoft:Uplay Install ", "The Crew", GameSource::Ubisoft, "C:\\Games\\Crew", std::nullopt, std::nullopt),
        game("riot:Riot Game valorant.live", "VALORANT", GameSource::Riot, "C:\\Riot Games\\VALORANT\\live",
             std::nullopt, std::nullopt),
        game("ubisoft:Uplay Install 63a", "Watch Dogs", GameSource::Ubisoft, "C:\\Games\\Watch", std::nullopt,
             std::nullopt),
        game("battlenet:Overwatch", "Ørbita", GameSource::Battlenet, "C:\\Games\\Orbita", std::nullopt, std::nullopt),
    };
    // Checked first so the loop below stays in range; on failure, the whole list is dumped as
    // JSON.
    ASSERT_EQ(games.size(), expected.size()) << game_list_json(games).dump(1);
    // Comparing JSON forms shows which field differs, with the index.
    for (std::size_t i = 0; i < games.size(); ++i) EXPECT_EQ(game_json(games[i]), game_json(expected[i])) << i;
}

TEST_F(DetectGames, WithoutSteamOrItsLibraryFileTheOtherSourcesStillCount) {
    epic();
    uninstall_entries();
    // There is no SteamPath at all here.
    auto without_steam = detect_games(platform(), {});
    EXPECT_FALSE(without_steam.empty());
    EXPECT_TRUE(std::ranges::none_of(without_steam, [](const Game& g) { return g.source == GameSource::Steam; }));

    // No libraryfolders.vdf: the Steam folder's own steamapps only.
    reg("HKCU\\Software\\Valve\\Steam", "SteamPath", "C:/Steam");
    file("C:\\Steam\\steamapps\\appmanifest_730.acf", manifest("730", "Counter-Strike 2", "CS2"));
    dir("C:\\Steam\\steamapps\\common\\CS2");
    // Without the library file, D:\Library is never learned, so app 570 stays unlisted even though
    // its manifest and folder exist.
    file("D:\\Library\\steamapps\\appmanifest_570.acf", manifest("570", "Dota 2", "dota"));
    dir("D:\\Library\\steamapps\\common\\dota");
    auto ids = detect_games(platform(), {});
    EXPECT_TRUE(std::ranges::any_of(ids, [](const Game& g) { return g.id == "steam:730"; }));
    EXPECT_TRUE(std::ranges::none_of(ids, [](const Game& g) { return g.id == "steam:570"; }));
}

// Store entries anyone can write, naming another program's folder or the
// user's own folders, make no game; a game inside Documents still counts.
TEST_F(DetectGames, EntriesNamingAnotherProgramOrTheUsersFoldersMakeNoGame) {
    // Supplied by LibraryMachine.
    other_programs();
    dir("C:\\Users\\lucas\\Desktop");
    dir("C:\\Users\\lucas\\Documents\\My Games\\Celeste");
    const std::string m = "C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests\\";
    // Builds each manifest with json, holding only the display name, folder and app name.
    const auto epic = [&](const std::string& file_name, const std::string& app, const std::string& folder) {
        json doc = {{"DisplayName", app}, {"InstallLocation", folder}, {"AppName", app}};
        file(m + file_name, doc.dump());
    };
    // The store client's own folder, the Desktop and Documents itself all give nothing, while a
    // game folder under Documents does.
    epic("steam.item", "SteamClient", "C:\\Program Files (x86)\\Steam");
    epic("desktop.item", "Desktop", "C:\\Users\\lucas\\Desktop");
    epic("documents.item", "Documents", "C:\\Users\\lucas\\Documents");
    epic("celeste.item", "Celeste", "C:\\Users\\lucas\\Documents\\My Games\\Celeste");
    // Entries by game publishers that name other programs' folders are dropped as well.
    uninstall(std::string(kUninstallUser) + "Discord", "Discord", "Riot Games, Inc",
              "C:\\Users\\lucas\\AppData\\Local\\Discord");
    uninstall(std::string(kUninstallUser) + "Chrome", "Google Chrome", "Electronic Arts",
              "C:\\Program Files\\Google\\Chrome");

    std::vector<std::string> ids;
    for (const Game& g : detect_games(platform(), {})) ids.push_back(g.id);
    // Exactly one id remains.
    EXPECT_EQ(ids, std::vector<std::string>{"epic:Celeste"});
}

// ---- other programs' folders ----------------------------------------------------------------

// Who names the folder: an uninstall entry of a game maker in the user's hive
// (anything the user runs can write one) or the machine's, an Epic manifest,
// or a hand-added executable (the user's word, which another program's entry
// never outweighs).
enum class Claimant { UserEntry, MachineEntry, EpicManifest, ManualExe };
struct ClaimCase {
    std::string name;
    Claimant claimant;
    std::string path;  // the folder, or the executable of a manual game
    // Whether the claimant's id must appear exactly once rather than not at all.
    bool listed;
};
void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

// Combines DetectGames' store helpers with a ClaimCase parameter.
class OtherProgramsFolders : public DetectGames, public ::testing::WithParamInterface<ClaimCase> {
protected:
    // A machine with programs that are not games, each with its uninstall
    // entry as its installer writes it, and two games inside the folders of
    // their stores' clients.
    void programs() {
        other_programs();
        // A file inside the store client's folder, which the SteamPath below points at.
        file("C:\\Program Files (x86)\\Steam\\bin\\cef\\steamerrorreporter.exe");
        file("C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE");
        // This entry names an install location, and the cases show that no user entry or manifest
        // may claim a folder under it.
        uninstall(std::string(kUninstall) + "O365HomePremRetail - pt-br", "Microsoft 365 - pt-br",
                  "Microsoft Corporation", "C:\\Program Files\\Microsoft Office");
        // This entry has no InstallLocation, only a DisplayIcon with a ",-101" suffix inside a
        // version folder; the cases treat the folder above that version folder, and a folder
        // holding it, as this program's.
        const std::string onedrive = std::string(kUninstallUser) + "OneDriveSetup.exe";
        file("C:\\Users\\lucas\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe");
        file("C:\\Users\\lucas\\AppData\\Local\\Microsoft\\OneDrive\\24.226.1110.0004\\OneDriveSetup.exe");
        reg(onedrive, "DisplayName", "Microsoft OneDrive");
        reg(onedrive, "DisplayIcon",
            "C:\\Users\\lucas\\AppData\\Local\\Microsoft\\OneDrive\\24.226.1110.0004\\OneDriveSetup.exe,-101");
        file("C:\\Users\\lucas\\AppData\\Roaming\\Spotify\\Spotify.exe");
        // A DisplayIcon naming the exe directly: a user entry at that exe's folder is dropped,
        // while a machine entry there is not.
        reg(std::string(kUninstallUser) + "Spotify", "DisplayName", "Spotify");
        reg(std::string(kUninstallUser) + "Spotify", "DisplayIcon",
            "C:\\Users\\lucas\\AppData\\Roaming\\Spotify\\Spotify.exe");
        // A broken entry naming Program Files itself is nobody's own folder.
        uninstall(std::string(kUninstall) + "{BROKEN}", "Ferramenta", "Fabricante", "C:\\Program Files");
        // Even beside the broken entry's Program Files, this folder may still be a game's.
        dir("C:\\Program Files\\Game");
        // Ubisoft Connect keeps its games in its own folder.
        const std::string launcher = "C:\\Program Files (x86)\\Ubisoft\\Ubisoft Game Launcher";
        file(launcher + "\\UbisoftConnect.exe");
        uninstall(std::string(kUninstallWow) + "Uplay", "Ubisoft Connect", "Ubisoft", launcher);
        dir(launcher + "\\games\\Siege");
        dir(launcher + "\\games\\Other");
        uninstall(std::string(kUninstallWow) + "Uplay Install 635", "Rainbow Six Siege", "Ubisoft",
                  launcher + "\\games\\Siege");
        // So does Steam, whose entry names no install location.
        reg("HKCU\\Software\\Valve\\Steam", "SteamPath", "c:/program files (x86)/steam");
        file("C:\\Program Files (x86)\\Steam\\steamapps\\appmanifest_1145360.acf",
             manifest("1145360", "Hades", "Hades"));
        // A file nested in the game's folder, used by the manual case.
        file("C:\\Program Files (x86)\\Steam\\steamapps\\common\\Hades\\x64\\Hades.exe");
    }
};

TEST_P(OtherProgramsFolders, AreNoDetectedGamesFolder) {
    programs();
    const ClaimCase& c = GetParam();
    std::vector<ManualGame> manual;
    std::string id;
    // Each claimant names c.path in its own way, and each expects the id that detect_games would
    // give it.
    switch (c.claimant) {
        case Claimant::UserEntry:
            uninstall(std::string(kUninstallUser) + "Riot Game claimed", "Claimed", "Riot Games, Inc", c.path);
            id = "riot:Riot Game claimed";
            break;
        case Claimant::MachineEntry:
            uninstall(std::string(kUninstallWow) + "Uplay Install 7", "Claimed", "Ubisoft", c.path);
            id = "ubisoft:Uplay Install 7";
            break;
        case Claimant::EpicManifest:
            file("C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests\\claimed.item",
                 json{{"DisplayName", "Claimed"}, {"InstallLocation", c.path}, {"AppName", "Claimed"}}.dump());
            id = "epic:Claimed";
            break;
        case Claimant::ManualExe:
            manual.push_back({"Claimed", c.path});
            // Manual ids are "manual:" plus the exe path in Unicode lower case, as in the golden
            // list.
            id = "manual:" + aw::unicode_lower(c.path);
            break;
    }
    std::vector<std::string> ids;
    for (const Game& g : detect_games(platform(), manual)) ids.push_back(g.id);
    // Zero or exactly one, never a duplicate; the ids are printed on failure.
    EXPECT_EQ(std::ranges::count(ids, id), c.listed ? 1 : 0) << ::testing::PrintToString(ids);
    // The games in their stores' clients' folders stay whatever is claimed.
    EXPECT_EQ(std::ranges::count(ids, "steam:1145360"), 1);
    EXPECT_EQ(std::ranges::count(ids, "ubisoft:Uplay Install 635"), 1);
}

const std::string kOffice16 = "C:\\Program Files\\Microsoft Office\\root\\Office16";
const std::string kLocalMicrosoft = "C:\\Users\\lucas\\AppData\\Local\\Microsoft";
const std::string kSiegeBeside = "C:\\Program Files (x86)\\Ubisoft\\Ubisoft Game Launcher\\games\\Siege";

// A user entry is dropped inside or above another program's folder, at an icon's folder, or inside
// a store client or launcher. A machine entry is dropped only at or above the launcher's own
// folder, and it outweighs a user's program entry. A manual exe is listed in every case shown,
// even under kOffice16 or inside a game's folder.
INSTANTIATE_TEST_SUITE_P(
    Claims, OtherProgramsFolders,
    ::testing::Values(
        ClaimCase{"UserEntryInsideTheMachinesInstallLocation", Claimant::UserEntry, kOffice16, false},
        ClaimCase{"UserEntryAtAnIconsFolderAboveItsVersionFolder", Claimant::UserEntry, kLocalMicrosoft + "\\OneDrive",
                  false},
        ClaimCase{"UserEntryHoldingAnotherProgramsFolder", Claimant::UserEntry, kLocalMicrosoft, false},
        ClaimCase{"UserEntryAtAnIconsFolder", Claimant::UserEntry, "C:\\Users\\lucas\\AppData\\Roaming\\Spotify",
                  false},
        ClaimCase{"UserEntryHoldingTheBrowsersFolder", Claimant::UserEntry, "C:\\Program Files\\Google\\Chrome", false},
        ClaimCase{"UserEntryInsideTheSteamClientsFolder", Claimant::UserEntry, "C:\\Program Files (x86)\\Steam\\bin",
                  false},
        ClaimCase{"UserEntryInsideALaunchersFolder", Claimant::UserEntry, kSiegeBeside, false},
        ClaimCase{"UserEntryOfAGameBesideThem", Claimant::UserEntry, "C:\\Program Files\\Game", true},
        ClaimCase{"MachineEntryInsideALaunchersFolder", Claimant::MachineEntry,
                  "C:\\Program Files (x86)\\Ubisoft\\Ubisoft Game Launcher\\games\\Other", true},
        ClaimCase{"MachineEntryAtTheLaunchersFolder", Claimant::MachineEntry,
                  "C:\\Program Files (x86)\\Ubisoft\\Ubisoft Game Launcher", false},
        ClaimCase{"MachineEntryHoldingTheLaunchersFolder", Claimant::MachineEntry, "C:\\Program Files (x86)\\Ubisoft",
                  false},
        ClaimCase{"MachineEntryOutweighsAUsersProgramEntry", Claimant::MachineEntry,
                  "C:\\Users\\lucas\\AppData\\Roaming\\Spotify", true},
        ClaimCase{"EpicManifestInsideTheMachinesInstallLocation", Claimant::EpicManifest, kOffice16, false},
        ClaimCase{"ManualExeInTheMachinesEntrysFolder", Claimant::ManualExe, kOffice16 + "\\WINWORD.EXE", true},
        ClaimCase{"ManualExeInTheUsersEntrysFolder", Claimant::ManualExe,
                  "C:\\Users\\lucas\\AppData\\Roaming\\Spotify\\Spotify.exe", true},
        ClaimCase{"ManualExeInsideASteamGamesFolder", Claimant::ManualExe,
                  "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Hades\\x64\\Hades.exe", true},
        ClaimCase{"ManualExeOfAGame", Claimant::ManualExe, "C:\\Program Files\\Game\\game.exe", true}),
    [](const ::testing::TestParamInfo<ClaimCase>& i) { return i.param.name; });

// What the user's own hive says about a program never drops a game the
// machine's hive names: an unelevated program could write it.
TEST_F(DetectGames, AUserEntryOfAProgramDropsNoGameOfTheMachinesHive) {
    dir("C:\\Games\\Apex");
    // The machine's entry that must survive.
    uninstall(std::string(kUninstallWow) + "{APEX}", "Apex Legends", "Electronic Arts", "C:\\Games\\Apex");
    // A non-game's user entry naming the same folder does not drop it.
    uninstall(std::string(kUninstallUser) + "Ferramenta", "Ferramenta", "Fabricante", "C:\\Games\\Apex");
    // A user entry below the machine game's folder is itself dropped.
    uninstall(std::string(kUninstallUser) + "{APEX2}", "Apex Legends (usuário)", "Electronic Arts",
              "C:\\Games\\Apex\\r5");
    dir("C:\\Games\\Apex\\r5");
    std::vector<std::string> ids;
    for (const Game& g : detect_games(platform(), {})) ids.push_back(g.id);
    // Only the machine entry's game remains.
    EXPECT_EQ(ids, std::vector<std::string>{"ea:{APEX}"});
}

TEST_F(DetectGames, WithoutSystemRootNoUninstallEntryIsAccepted) {
    uninstall_entries();
    // With SystemRoot removed from the fake environment, every entry from uninstall_entries is
    // refused, and no other source is set up.
    system_->vars.erase("SystemRoot");
    EXPECT_TRUE(detect_games(platform(), {}).empty());
}

// A store file of many megabytes is not a manifest: it is refused unread.
TEST_F(DetectGames, OversizedStoreFilesAreNotRead) {
    reg("HKCU\\Software\\Valve\\Steam", "SteamPath", "C:\\Steam");
    dir("C:\\Steam\\steamapps\\common\\Big");
    // 2 << 20 pads this manifest with 2097152 spaces; its folder exists, yet only app 2 is listed.
    file("C:\\Steam\\steamapps\\appmanifest_1.acf", manifest("1", "Big", "Big") + std::string(2 << 20, ' '));
    dir("C:\\Steam\\steamapps\\common\\Small");
    file("C:\\Steam\\steamapps\\appmanifest_2.acf", manifest("2", "Small", "Small"));
    const auto games = detect_games(platform(), {});
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].id, "steam:2");
}

}  // namespace
}  // namespace aw::gaming
