// game_add / game_remove and the stored manual list, over a real store.
#include <gtest/gtest.h>

#include "aw/common/unicode.hpp"
#include "aw/gaming/library.hpp"
#include "aw/gaming/profiles.hpp"
#include "aw/store/snapshot_store.hpp"
#include "library_fixture.hpp"

namespace aw::gaming {
namespace {

// Fixture over a real store file in the fixture's root folder. Its machine holds the executables,
// folders, registry values and a store-client manifest the cases below refer to, so every test
// starts from this same state.
class ManualGames : public testing::LibraryMachine {
protected:
    void SetUp() override {
        LibraryMachine::SetUp();
        // A failed open stops the test through ASSERT, since every test needs store_; the error's
        // display text goes to the log.
        auto s = store::open_store(root_ / "ardentwave.db");
        ASSERT_TRUE(s) << s.error().display();
        store_ = *s;
        // Of these, the batch file, the trailing .old extension, the missing name and the folder
        // named like an exe are refused as not an existing .exe file. Executables in the drive
        // root, the Windows folder, directly in program files or directly in local app data are
        // refused as not being in a game's own folder.
        file("C:\\Games\\Hades\\Hades.exe");
        file("C:\\Games\\Hades\\HADES2.EXE");
        file("C:\\Games\\Hades\\run.bat");
        file("C:\\Games\\Hades\\old.exe.old");
        file("C:\\root.exe");
        file("C:\\Windows\\notepad.exe");
        file("C:\\Windows\\System32\\cmd.exe");
        file("C:\\Program Files\\loose.exe");
        file("C:\\Program Files\\Game\\game.exe");
        file("C:\\Users\\lucas\\AppData\\Local\\tool.exe");
        dir("C:\\Games\\Folder.exe");
        other_programs();
        // A helper beside the store client's executable; adding it is refused because its folder
        // belongs to a launcher, and the refusal names the executable that marks that folder.
        file("C:\\Program Files (x86)\\Steam\\GameOverlayUI.exe");
        // Directly in the Documents known folder, so it is refused as not being in a game's own
        // folder.
        file("C:\\Users\\lucas\\Documents\\jogo.exe");
        file("C:\\Games\\CS2\\cs2.exe");
        // A browser runtime in a subfolder of a game, which must not stop the game's own
        // executable from being added.
        file("C:\\Games\\CS2\\webview2\\msedgewebview2.exe");
        file("C:\\Program Files\\Avast Software\\Avast\\AvastUI.exe");
        file("C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE");
        // An installed program's uninstall entry names its folder as the install location, yet the
        // executable inside is still accepted.
        const std::string office = std::string(testing::kUninstall) + "O365HomePremRetail - pt-br";
        reg(office, "DisplayName", "Microsoft 365 - pt-br");
        reg(office, "InstallLocation", "C:\\Program Files\\Microsoft Office");
        // A game in the Steam client's own library.
        reg("HKCU\\Software\\Valve\\Steam", "SteamPath", "c:/program files (x86)/steam");
        // The manifest's installdir puts the executable below under steamapps\common.
        // ASteamGamesOwnExecutable expects it addable even though it sits under the store client's
        // folder.
        file("C:\\Program Files (x86)\\Steam\\steamapps\\appmanifest_1145360.acf",
             "\"appid\" \"1145360\"\n\"name\" \"Hades\"\n\"installdir\" \"Hades\"\n");
        file("C:\\Program Files (x86)\\Steam\\steamapps\\common\\Hades\\x64\\Hades.exe");
        // Laid down last, adding entries in the user's hive, the machine's hive and the 32-bit
        // view.
        own_installers();
    }

    // Games set up by their own installers, whose uninstall entries name the
    // game's own folder: one installed for the user alone (its entry in the
    // user's hive), an emulator installed for everyone and an older game in
    // the 32-bit view of the machine's hive.
    void own_installers() {
        file("C:\\Games\\Celeste\\Celeste.exe");
        const std::string celeste = std::string(testing::kUninstallUser) + "Celeste_is1";
        reg(celeste, "DisplayName", "Celeste");
        // InstallLocation keeps its trailing separator here.
        reg(celeste, "InstallLocation", "C:\\Games\\Celeste\\");
        reg(celeste, "DisplayIcon", "C:\\Games\\Celeste\\Celeste.exe");
        // The uninstall string is quoted, unlike the unquoted one in the machine-hive entry.
        reg(celeste, "UninstallString", "\"C:\\Games\\Celeste\\unins000.exe\"");
        file("C:\\Program Files\\Dolphin\\Dolphin.exe");
        const std::string dolphin = std::string(testing::kUninstall) + "Dolphin";
        reg(dolphin, "DisplayName", "Dolphin");
        reg(dolphin, "InstallLocation", "C:\\Program Files\\Dolphin");
        reg(dolphin, "UninstallString", "C:\\Program Files\\Dolphin\\uninst.exe");
        file("C:\\Program Files (x86)\\Diablo II\\Game.exe");
        const std::string diablo = std::string(testing::kUninstallWow) + "Diablo II";
        reg(diablo, "DisplayName", "Diablo II");
        // This entry has no InstallLocation; its folder shows only through DisplayIcon, whose path
        // is followed by an icon index ,0.
        reg(diablo, "DisplayIcon", "C:\\Program Files (x86)\\Diablo II\\Game.exe,0");
    }

    // Runs game_add and keeps only the resulting list, passing its error on as this Result's
    // failure. Tests that need already_listed call game_add directly.
    Result<std::vector<ManualGame>> add(std::string_view name, std::string_view exe) {
        auto added = game_add(*store_, platform(), name, exe);
        if (!added) return fail(std::move(added.error()));
        return std::move(added->games);
    }

    // The library as it reads once the program starts again: the store opened
    // anew, the machine scanned anew.
    GameLibrary library_after_restart() {
        // store_ is reset before the same file is opened again, so the library read next rests
        // only on what the store persisted, as after a restart.
        store_.reset();
        auto s = store::open_store(root_ / "ardentwave.db");
        // EXPECT and not ASSERT: gtest's ASSERT_* can only be used in functions returning void,
        // and this one returns a GameLibrary.
        EXPECT_TRUE(s) << s.error().display();
        store_ = *s;
        return game_library(*store_, platform());
    }
    // Counts games whose id is manual: plus the exe lower-cased as given. C:\Games\X\x.exe gives
    // manual:c:\games\x\x.exe. Callers pass the normal spelling, so a count of 1 means listed
    // exactly once.
    static std::ptrdiff_t listed(const GameLibrary& library, std::string_view exe) {
        const std::string id = "manual:" + aw::unicode_lower(exe);
        return std::ranges::count(library.games, id, &Game::id);
    }

    // Shared with game_add, game_library and the other calls under test; replaced on each
    // simulated restart.
    std::shared_ptr<store::SnapshotStore> store_;
};

struct AddCase {
    std::string name;
    std::string exe;
    std::optional<std::string> error;  // display text; none when accepted
};
void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }

// Exact display texts, prefix included. The stored list's refusal reasons below are the same texts
// without the prefix.
constexpr const char* kBadExe = "Parâmetro inválido: informe o caminho completo de um arquivo .exe existente";
constexpr const char* kOwnFolder = "Parâmetro inválido: o executável precisa estar na pasta própria do jogo";

class GameAdd : public ManualGames, public ::testing::WithParamInterface<AddCase> {};

TEST_P(GameAdd, ChecksTheExecutableAndItsFolder) {
    auto r = add("Jogo", GetParam().exe);
    if (!GetParam().error) {
        ASSERT_TRUE(r) << r.error().display();
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ(r->back().exe, GetParam().exe) << "stored exactly as received";
        // An accepted exe must survive a reopened store and a fresh scan.
        const GameLibrary library = library_after_restart();
        EXPECT_EQ(listed(library, GetParam().exe), 1) << "still listed after a restart\n"
                                                      << game_list_json(library.games).dump(1);
        // An accepted exe is also not reported among the refused entries.
        EXPECT_EQ(library.manual_games_refused, std::vector<RefusedManualGame>{});
        return;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), *GetParam().error);
    // On refusal nothing is written: nullopt, not an empty list, shows that no list was stored.
    EXPECT_EQ(load_manual_games(*store_), std::nullopt) << "nothing stored";
}

INSTANTIATE_TEST_SUITE_P(
    Executables, GameAdd,
    ::testing::Values(AddCase{"Accepted", "C:\\Games\\Hades\\Hades.exe", std::nullopt},
                      AddCase{"UpperCaseExtension", "C:\\Games\\Hades\\HADES2.EXE", std::nullopt},
                      AddCase{"InItsOwnFolderInProgramFiles", "C:\\Program Files\\Game\\game.exe", std::nullopt},
                      AddCase{"Relative", "Games\\Hades\\Hades.exe", kBadExe},
                      AddCase{"Missing", "C:\\Games\\Hades\\nope.exe", kBadExe},
                      AddCase{"AFolder", "C:\\Games\\Folder.exe", kBadExe},
                      AddCase{"Batch", "C:\\Games\\Hades\\run.bat", kBadExe},
                      AddCase{"ExeOld", "C:\\Games\\Hades\\old.exe.old", kBadExe},
                      AddCase{"DriveRoot", "C:\\root.exe", kOwnFolder},
                      AddCase{"WindowsFolder", "C:\\Windows\\notepad.exe", kOwnFolder},
                      AddCase{"UnderWindows", "C:\\Windows\\System32\\cmd.exe", kOwnFolder},
                      AddCase{"DirectlyInProgramFiles", "C:\\Program Files\\loose.exe", kOwnFolder},
                      AddCase{"DirectlyInLocalAppData", "C:\\Users\\lucas\\AppData\\Local\\tool.exe", kOwnFolder},
                      AddCase{"ClimbingIntoWindows", "C:\\Games\\..\\Windows\\notepad.exe", kOwnFolder},
                      AddCase{"ChatProgram", "C:\\Users\\lucas\\AppData\\Local\\Discord\\app-1.0.9175\\Discord.exe",
                              "Parâmetro inválido: o executável é de um programa que não é jogo (chat)"},
                      AddCase{"SteamClient", "C:\\Program Files (x86)\\Steam\\steam.exe",
                              "Parâmetro inválido: o executável é de um programa que não é jogo (launcher ou loja de jogos)"},
                      AddCase{"BesideTheSteamClient", "C:\\Program Files (x86)\\Steam\\GameOverlayUI.exe",
                              "Parâmetro inválido: a pasta é de um programa que não é jogo (launcher ou loja de jogos: "
                              "steam.exe)"},
                      AddCase{"DirectlyInDocuments", "C:\\Users\\lucas\\Documents\\jogo.exe", kOwnFolder},
                      AddCase{"GameWithABrowserRuntimeInside", "C:\\Games\\CS2\\cs2.exe", std::nullopt},
                      AddCase{"ASteamGamesOwnExecutable",
                              "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Hades\\x64\\Hades.exe", std::nullopt},
                      // What the user picked is the user's word, whatever an
                      // installer's uninstall entry says of its folder.
                      AddCase{"ItsOwnInstallersEntryInTheUsersHive", "C:\\Games\\Celeste\\Celeste.exe", std::nullopt},
                      AddCase{"ItsOwnInstallersEntryInTheMachinesHive", "C:\\Program Files\\Dolphin\\Dolphin.exe",
                              std::nullopt},
                      AddCase{"ItsOwnInstallersEntryInThe32BitView", "C:\\Program Files (x86)\\Diablo II\\Game.exe",
                              std::nullopt},
                      AddCase{"AnotherInstalledProgramsFolder",
                              "C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE", std::nullopt},
                      AddCase{"ASecurityVendorsFolder", "C:\\Program Files\\Avast Software\\Avast\\AvastUI.exe",
                              "Parâmetro inválido: a pasta é de um programa protegido (Antivírus — protegido por "
                              "política)"},
                      AddCase{"VerbatimPath", "\\\\?\\C:\\Games\\Hades\\Hades.exe",
                              "Parâmetro inválido: caminhos que começam com \\\\?\\ não são aceitos; informe o "
                              "caminho comum do executável"}),
    [](const ::testing::TestParamInfo<AddCase>& i) { return i.param.name; });

// The stored list is in the data folder, which any program the user runs can
// write, and the machine changes after a game is added: each stored game
// passes game_add's rules again on every scan, and one a rule refuses is named
// with why. Its file or folder being gone refuses nothing.
struct StoredCase {
    std::string name;
    std::string exe;
    std::optional<std::string> reason;  // none when listed
};
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredManualGame : public ManualGames, public ::testing::WithParamInterface<StoredCase> {};

// Checks an entry written straight into the stored list, as the store holds it, against the scan
// that follows.
TEST_P(StoredManualGame, IsListedOrNamedWithWhy) {
    const StoredCase& c = GetParam();
    // Written directly as the setting, bypassing game_add, so only the scan's own re-check
    // decides.
    ASSERT_TRUE(store_->set_setting("manual_games", json::array({json{{"name", "Guardado"}, {"exe", c.exe}}})));
    const GameLibrary library = library_after_restart();
    // Refusing an entry is not a failure to read the list, so manual_games_error stays unset.
    EXPECT_EQ(library.manual_games_error, std::nullopt);
    if (!c.reason) {
        EXPECT_EQ(listed(library, c.exe), 1) << game_list_json(library.games).dump(1);
        EXPECT_EQ(library.manual_games_refused, std::vector<RefusedManualGame>{});
        return;
    }
    // A refused entry is left out of games entirely, not listed with a flag.
    EXPECT_EQ(std::ranges::count(library.games, GameSource::Manual, &Game::source), 0);
    // Reported with the name and exe exactly as stored, and the reason text without the display
    // prefix.
    EXPECT_EQ(library.manual_games_refused, (std::vector<RefusedManualGame>{{"Guardado", c.exe, *c.reason}}));
}

constexpr const char* kOwnFolderReason = "o executável precisa estar na pasta própria do jogo";

// Unlike game_add, an exe whose file or drive is gone is still listed. A file sitting where the
// exe's folder should be is refused by the folder rule. A non-.exe file or an empty path is
// refused by the exe rule. Entries that game_add accepts despite uninstall entries are listed here
// too.
INSTANTIATE_TEST_SUITE_P(
    Entries, StoredManualGame,
    ::testing::Values(
        StoredCase{"ItsOwnInstallersEntryInTheUsersHive", "C:\\Games\\Celeste\\Celeste.exe", std::nullopt},
        StoredCase{"ItsOwnInstallersEntryInTheMachinesHive", "C:\\Program Files\\Dolphin\\Dolphin.exe", std::nullopt},
        StoredCase{"ItsOwnInstallersEntryInThe32BitView", "C:\\Program Files (x86)\\Diablo II\\Game.exe",
                   std::nullopt},
        StoredCase{"AnotherInstalledProgramsFolder",
                   "C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE", std::nullopt},
        StoredCase{"OnADriveNotPluggedIn", "E:\\Jogos\\Antigo\\antigo.exe", std::nullopt},
        StoredCase{"ItsFileGone", "C:\\Games\\Hades\\removido.exe", std::nullopt},
        StoredCase{"UnderWindows", "C:\\Windows\\System32\\cmd.exe", kOwnFolderReason},
        StoredCase{"DriveRoot", "C:\\root.exe", kOwnFolderReason},
        StoredCase{"DirectlyInProgramFiles", "C:\\Program Files\\loose.exe", kOwnFolderReason},
        StoredCase{"AFileWhereItsFolderWas", "C:\\Games\\Hades\\run.bat\\jogo.exe", kOwnFolderReason},
        StoredCase{"ChatProgram", "C:\\Users\\lucas\\AppData\\Local\\Discord\\app-1.0.9175\\Discord.exe",
                   "o executável é de um programa que não é jogo (chat)"},
        StoredCase{"BesideTheSteamClient", "C:\\Program Files (x86)\\Steam\\GameOverlayUI.exe",
                   "a pasta é de um programa que não é jogo (launcher ou loja de jogos: steam.exe)"},
        StoredCase{"ASecurityVendorsFolder", "C:\\Program Files\\Avast Software\\Avast\\AvastUI.exe",
                   "a pasta é de um programa protegido (Antivírus — protegido por política)"},
        StoredCase{"VerbatimPath", "\\\\?\\C:\\Games\\Hades\\Hades.exe",
                   "caminhos que começam com \\\\?\\ não são aceitos; informe o caminho comum do executável"},
        StoredCase{"NotAProgramFile", "C:\\Games\\Hades\\run.bat",
                   "informe o caminho completo de um arquivo .exe existente"},
        StoredCase{"Empty", "", "informe o caminho completo de um arquivo .exe existente"}),
    [](const ::testing::TestParamInfo<StoredCase>& i) { return i.param.name; });

TEST_F(ManualGames, NamesAreTrimmedCutOrTakenFromTheExecutable) {
    auto blank = add("   ", "C:\\Games\\Hades\\Hades.exe");
    ASSERT_TRUE(blank);
    // A blank name is trimmed to nothing, so the name comes from the executable.
    EXPECT_EQ(blank->back().name, "Hades") << "no version resource: the file stem";

    const std::string long_name = std::string(99, 'a') + "é";  // 100 characters, 101 bytes
    auto cut = add(long_name, "C:\\Games\\Hades\\HADES2.EXE");
    ASSERT_TRUE(cut);
    // Names are cut to 80 characters: the 100-character name keeps its first 80 letters and loses
    // the accented one.
    EXPECT_EQ(cut->back().name, std::string(80, 'a'));

    // Trimmed first, then cut. After trimming, 79 letters plus é plus z make 81 characters, or 82
    // bytes. Cutting to 80 characters keeps é whole, where a cut at 80 bytes would split it.
    auto accented = add("  " + std::string(79, 'b') + "éz ", "C:\\Program Files\\Game\\game.exe");
    ASSERT_TRUE(accented);
    EXPECT_EQ(accented->back().name, std::string(79, 'b') + "é") << "characters, not bytes";
}

// An exe equal to a listed one apart from case replaces it. The old entry is removed and the new
// name and spelling are appended at the end, so the order goes from first game, Outro to Outro,
// new spelling.
TEST_F(ManualGames, TheSameExeInAnotherCaseReplacesTheEntryAtTheEnd) {
    ASSERT_TRUE(add("Hades", "C:\\Games\\Hades\\Hades.exe"));
    ASSERT_TRUE(add("Outro", "C:\\Program Files\\Game\\game.exe"));
    auto r = add("HADES", "C:\\GAMES\\HADES\\HADES.EXE");
    ASSERT_TRUE(r) << r.error().display();
    const std::vector<ManualGame> want = {{"Outro", "C:\\Program Files\\Game\\game.exe"},
                                          {"HADES", "C:\\GAMES\\HADES\\HADES.EXE"}};
    EXPECT_EQ(*r, want);
    EXPECT_EQ(load_manual_games(*store_), want);
    // The returned list, the parsed setting and the raw JSON all agree: the stored form is an
    // array of objects with name and exe.
    EXPECT_EQ(*store_->get_setting<json>("manual_games"),
              json::parse(R"([{"name":"Outro","exe":"C:\\Program Files\\Game\\game.exe"},{"name":"HADES","exe":"C:\\GAMES\\HADES\\HADES.EXE"}])"));
}

// One exe is one game, however its path is spelled: Windows opens the same
// file through each of these, so each is kept in its normal form and replaces
// the entry of any other spelling, and the library lists it once.
struct Spelling {
    std::string name;
    std::string exe;
    // Separators turn into backslashes, . and doubled separators go and .. is resolved, but letter
    // case stays as typed.
    std::string stored;  // the normal form
};
void PrintTo(const Spelling& c, std::ostream* os) { *os << c.name; }

std::vector<Spelling> hades_spellings() {
    return {{"Slashes", "C:/Games/Hades/Hades.exe", "C:\\Games\\Hades\\Hades.exe"},
            {"DotSegment", "C:\\Games\\Hades\\.\\Hades.exe", "C:\\Games\\Hades\\Hades.exe"},
            {"DoubledSeparators", "C:\\Games\\\\Hades\\Hades.exe", "C:\\Games\\Hades\\Hades.exe"},
            {"DotDotSegment", "C:\\Games\\Hades\\..\\Hades\\Hades.exe", "C:\\Games\\Hades\\Hades.exe"},
            {"OtherCase", "c:\\games\\hades\\HADES.exe", "c:\\games\\hades\\HADES.exe"}};
}

class ExeSpelling : public ManualGames, public ::testing::WithParamInterface<Spelling> {};

TEST_P(ExeSpelling, IsOneGameWithOneId) {
    const Spelling& c = GetParam();
    ASSERT_TRUE(add("Hades", "C:\\Games\\Hades\\Hades.exe"));
    auto r = add("Hades", c.exe);
    ASSERT_TRUE(r) << r.error().display();
    // The second add replaces the first, leaving one entry in the second spelling's normal form.
    EXPECT_EQ(*r, (std::vector<ManualGame>{{"Hades", c.stored}}));
    const GameLibrary library = library_after_restart();
    EXPECT_EQ(listed(library, "C:\\Games\\Hades\\Hades.exe"), 1) << game_list_json(library.games).dump(1);
    EXPECT_EQ(library.manual_games_refused, std::vector<RefusedManualGame>{});
    // Removed under any spelling.
    ASSERT_TRUE(game_remove(*store_, platform(), c.exe));
    // Removing the last entry leaves an empty list stored, not an unset setting.
    EXPECT_EQ(load_manual_games(*store_), std::vector<ManualGame>{});
}

INSTANTIATE_TEST_SUITE_P(Spellings, ExeSpelling, ::testing::ValuesIn(hades_spellings()),
                         [](const auto& info) { return info.param.name; });

TEST_F(ManualGames, FiveSpellingsOfOneExeAreListedOnce) {
    // Each add after the first replaces the one entry, so the store ends with a single exe.
    for (const Spelling& c : hades_spellings()) ASSERT_TRUE(add("Hades", c.exe)) << c.name;
    const GameLibrary library = library_after_restart();
    EXPECT_EQ(listed(library, "C:\\Games\\Hades\\Hades.exe"), 1) << game_list_json(library.games).dump(1);
    EXPECT_EQ(load_manual_games(*store_)->size(), 1u);
}

// A list stored before every exe was kept in one spelling holds one exe
// several times: it reads as it is, and the library lists the exe once, as
// the entry added last names it; a refused exe is named once too.
TEST_F(ManualGames, AStoredListWithOneExeTwiceListsItOnce) {
    // Two spellings of one game exe and two spellings of the drive-root exe, each pair written as
    // separate entries.
    const json stored = json::parse(R"([{"name":"Hades","exe":"C:\\Games\\Hades\\Hades.exe"},
                                        {"name":"Raiz","exe":"C:\\root.exe"},
                                        {"name":"Hades II","exe":"C:/Games/Hades/./Hades.exe"},
                                        {"name":"Raiz","exe":"c:\\ROOT.exe"}])");
    ASSERT_TRUE(store_->set_setting("manual_games", stored));
    const GameLibrary library = library_after_restart();
    ASSERT_EQ(listed(library, "C:\\Games\\Hades\\Hades.exe"), 1) << game_list_json(library.games).dump(1);
    const auto game = std::ranges::find(library.games, "manual:c:\\games\\hades\\hades.exe", &Game::id);
    ASSERT_NE(game, library.games.end());
    // The later entry's name wins, while the exe shown is in the normal form.
    EXPECT_EQ(game->name, "Hades II");
    EXPECT_EQ(game->exe, "C:\\Games\\Hades\\Hades.exe");
    ASSERT_EQ(library.manual_games_refused.size(), 1u);
    // The drive-root exe is refused once, under the later entry's spelling as written.
    EXPECT_EQ(library.manual_games_refused[0].exe, "c:\\ROOT.exe");
    EXPECT_EQ(*store_->get_setting<json>("manual_games"), stored) << "read, never rewritten";
}

TEST_F(ManualGames, RemoveMatchesAnyCaseAndStoresInEveryCase) {
    ASSERT_TRUE(add("Hades", "C:\\Games\\Hades\\Hades.exe"));
    // Removing an exe that is not listed still succeeds and changes nothing.
    ASSERT_TRUE(game_remove(*store_, platform(), "C:\\nada.exe"));
    EXPECT_EQ(load_manual_games(*store_)->size(), 1u);
    ASSERT_TRUE(game_remove(*store_, platform(), "c:\\games\\hades\\HADES.exe"));
    EXPECT_EQ(load_manual_games(*store_), std::vector<ManualGame>{});

    // A stored value of the wrong shape is never replaced.
    ASSERT_TRUE(store_->set_setting("manual_games", json::parse(R"({"name":"x","exe":"y"})")));
    // An object where an array belongs reads as nullopt.
    EXPECT_EQ(load_manual_games(*store_), std::nullopt);
    // game_remove fails rather than write over it, and the value stays as it was.
    EXPECT_FALSE(game_remove(*store_, platform(), "C:\\x.exe"));
    EXPECT_EQ(store_->get_setting<json>("manual_games"), json::parse(R"({"name":"x","exe":"y"})"));
}

TEST_F(ManualGames, AnAddedGameIsListedAndFoundOnlyByItsExactId) {
    dir("C:\\Program Files\\Game");
    ASSERT_TRUE(add("Jogo", "C:\\Program Files\\Game\\game.exe"));
    // The id is manual: plus the normal path lower-cased.
    auto found = find_game(*store_, platform(), "manual:c:\\program files\\game\\game.exe");
    ASSERT_TRUE(found) << found.error().display();
    // The install folder is the exe's parent folder.
    EXPECT_EQ(found->install_dir, "C:\\Program Files\\Game");
    EXPECT_EQ(found->exe, "C:\\Program Files\\Game\\game.exe");

    // find_game compares ids exactly, so one upper-case letter gives a not-found error naming the
    // id as asked.
    auto other_case = find_game(*store_, platform(), "manual:C:\\program files\\game\\game.exe");
    ASSERT_FALSE(other_case);
    EXPECT_EQ(other_case.error().display(), "Não encontrado: jogo manual:C:\\program files\\game\\game.exe");
}

TEST_F(ManualGames, StoredListReadsObjectsOrPairs) {
    // Objects may carry extra keys, and two-element arrays read as name then exe.
    ASSERT_TRUE(store_->set_setting("manual_games", json::parse(R"([{"name":"A","exe":"C:\\a.exe","x":1},["B","C:\\b.exe"]])")));
    EXPECT_EQ(load_manual_games(*store_), (std::vector<ManualGame>{{"A", "C:\\a.exe"}, {"B", "C:\\b.exe"}}));
    ASSERT_TRUE(store_->set_setting("manual_games", json::parse(R"([{"name":"A"}])")));
    // One entry without an exe makes the whole list unreadable, not just that entry skipped.
    EXPECT_EQ(load_manual_games(*store_), std::nullopt);
}

// An exe added again keeps the name the user gave it unless a new one is
// given, and the answer says it was listed already.
TEST_F(ManualGames, AddedAgainItKeepsItsNameAndSaysItWasListed) {
    auto first = game_add(*store_, platform(), "Meu Jogo X", "C:\\Games\\Hades\\Hades.exe");
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_FALSE(first->already_listed);

    // A blank name keeps the listed name, and the exe keeps its earlier stored spelling.
    auto again = game_add(*store_, platform(), "  ", "c:/games/hades/HADES.EXE");
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_TRUE(again->already_listed);
    EXPECT_EQ(again->games, (std::vector<ManualGame>{{"Meu Jogo X", "C:\\Games\\Hades\\Hades.exe"}}))
        << "left as it is listed";

    // A new non-blank name replaces the stored one while already_listed stays true.
    auto renamed = game_add(*store_, platform(), "Hades", "C:\\Games\\Hades\\Hades.exe");
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(renamed->already_listed);
    EXPECT_EQ(renamed->games, (std::vector<ManualGame>{{"Hades", "C:\\Games\\Hades\\Hades.exe"}}));
}

// U+212A KELVIN SIGN is not "K" to the file system: two folders, two games.
TEST_F(ManualGames, AKelvinSignAndAKNameTwoGames) {
    const std::string k = "C:\\Jogos\\Kit\\kit.exe";
    // Full Unicode lower-casing maps U+212A to k, so ids built that way would merge the two paths;
    // manual_game_id keeps them apart.
    const std::string kelvin = "C:\\Jogos\\\u212Ait\\kit.exe";
    file(k);
    file(kelvin);
    ASSERT_TRUE(add("Kit", k));
    auto both = add("Kelvin", kelvin);
    ASSERT_TRUE(both) << both.error().display();
    EXPECT_EQ(*both, (std::vector<ManualGame>{{"Kit", k}, {"Kelvin", kelvin}}));
    const GameLibrary library = library_after_restart();
    EXPECT_EQ(std::ranges::count(library.games, manual_game_id(platform(), k), &Game::id), 1);
    EXPECT_EQ(std::ranges::count(library.games, manual_game_id(platform(), kelvin), &Game::id), 1);
    EXPECT_NE(manual_game_id(platform(), k), manual_game_id(platform(), kelvin));
}

// A short name of a listed exe's folder is that exe; a short name of the
// system's folders is the system's.
TEST_F(ManualGames, TheFileSystemsOwnNameIsTheOneSpelling) {
    // Maps short names to the names the file system reports, so C:\GAMES~1 resolves to C:\Games
    // and C:\PROGRA~3 to C:\ProgramData.
    system_->final_names = {{"C:\\GAMES~1", "C:\\Games"}, {"C:\\PROGRA~3", "C:\\ProgramData"}};
    file("C:\\ProgramData\\Microsoft\\Tool\\tool.exe");
    ASSERT_TRUE(add("Hades", "C:\\Games\\Hades\\Hades.exe"));
    // The short-name path resolves to the listed exe, so it counts as already listed and an empty
    // name keeps the stored one.
    auto shortened = game_add(*store_, platform(), "", "C:\\GAMES~1\\Hades\\Hades.exe");
    ASSERT_TRUE(shortened) << shortened.error().display();
    EXPECT_TRUE(shortened->already_listed);
    EXPECT_EQ(shortened->games, (std::vector<ManualGame>{{"Hades", "C:\\Games\\Hades\\Hades.exe"}}));
    // The id is built from the resolved long name.
    EXPECT_EQ(manual_game_id(platform(), "c:\\games~1\\hades\\hades.exe"), "manual:c:\\games\\hades\\hades.exe");

    // The .. cancels MICROS~1, and C:\PROGRA~3 resolves to C:\ProgramData. The exe then lies under
    // ProgramData\Microsoft, which the folder rule refuses.
    auto system = add("Ferramenta", "C:\\PROGRA~3\\MICROS~1\\..\\Microsoft\\Tool\\tool.exe");
    ASSERT_FALSE(system);
    EXPECT_EQ(system.error().display(), "Parâmetro inválido: o executável precisa estar na pasta própria do jogo");
}

// What the last release stored: the exe as typed, and the profile under
// "manual:" and that text lower-cased. After the upgrade the profile is the
// game's under its id now, once.
struct StoredSpelling {
    std::string name;
    std::string stored_exe;
    std::string id;  // the game's id now
};
void PrintTo(const StoredSpelling& c, std::ostream* os) { *os << c.name; }

class UpgradedProfile : public ManualGames, public ::testing::WithParamInterface<StoredSpelling> {};

TEST_P(UpgradedProfile, IsTheGamesUnderItsIdNow) {
    const StoredSpelling& c = GetParam();
    // Lets the ShortName case's stored exe resolve to C:\Games.
    system_->final_names = {{"C:\\GAMES~1", "C:\\Games"}};
    // Lays down the U+212A folder's exe for the KelvinSign case.
    file("C:\\Jogos\\\u212Ait\\kit.exe");
    ASSERT_TRUE(store_->set_setting("manual_games", json::array({{{"name", "GTA V"}, {"exe", c.stored_exe}}})));
    // Close spotify.exe, no power switch, no priority.
    const json chosen = {{"close_apps", {"spotify.exe"}}, {"reduce_apps", json::array()}, {"power_boost", false},
                         {"priority_boost", false}, {"known_exes", {c.stored_exe}}};
    // Keyed as the last release keyed it: manual: plus the stored exe text lower-cased, slashes
    // and segments untouched.
    ASSERT_TRUE(store_->set_setting("game_profiles", json{{"manual:" + aw::unicode_lower(c.stored_exe), chosen}}));

    // Runs before the restart, as an upgrade step would.
    ASSERT_TRUE(carry_manual_game_ids(*store_, platform()));
    const GameLibrary library = library_after_restart();
    ASSERT_EQ(std::ranges::count(library.games, c.id, &Game::id), 1) << game_list_json(library.games).dump(1);
    // Every chosen setting is now found under the game's current id.
    const Profile p = profile_for(*store_, c.id);
    EXPECT_EQ(p.close_apps, std::vector<std::string>{"spotify.exe"});
    EXPECT_FALSE(p.power_boost);
    EXPECT_FALSE(p.priority_boost);
    EXPECT_EQ(p.known_exes, std::vector<std::string>{c.stored_exe});
    const json after = *store_->get_setting<json>("game_profiles");
    // Only one key remains, so the profile was moved and not copied.
    EXPECT_EQ(after.size(), 1u) << after.dump();

    // Once: the next start finds nothing to carry.
    ASSERT_TRUE(carry_manual_game_ids(*store_, platform()));
    EXPECT_EQ(*store_->get_setting<json>("game_profiles"), after);
}

// In TrailingDotAndSpace the component Games. ends in a dot and a space, which Windows strips, so
// it is C:\Games. AlreadyClean differs from the id only in case.
INSTANTIATE_TEST_SUITE_P(
    Spellings, UpgradedProfile,
    ::testing::Values(
        StoredSpelling{"Slashes", "C:/Games/Hades/Hades.exe", "manual:c:\\games\\hades\\hades.exe"},
        StoredSpelling{"DotSegments", "C:\\Games\\Hades\\.\\..\\Hades\\Hades.exe", "manual:c:\\games\\hades\\hades.exe"},
        StoredSpelling{"TrailingDotAndSpace", "C:\\Games. \\Hades\\Hades.exe", "manual:c:\\games\\hades\\hades.exe"},
        StoredSpelling{"DoubledSeparators", "C:\\Games\\\\Hades\\Hades.exe", "manual:c:\\games\\hades\\hades.exe"},
        StoredSpelling{"AlreadyClean", "C:\\Games\\Hades\\HADES.exe", "manual:c:\\games\\hades\\hades.exe"},
        StoredSpelling{"ShortName", "C:\\GAMES~1\\Hades\\Hades.exe", "manual:c:\\games\\hades\\hades.exe"},
        // Lower-cased in full, the sign was a "k": the file system's name keeps it.
        StoredSpelling{"KelvinSign", "C:/Jogos/\u212Ait/kit.exe", "manual:c:\\jogos\\\u212Ait\\kit.exe"}),
    [](const auto& info) { return info.param.name; });

// Nothing is dropped: a profile already under the new id stays the game's
// and the earlier one stays where it was; an id the last release gave two
// exes (full lower-casing merged them) goes to both; a game no longer listed
// keeps its profile under its own key spelled as ids are now.
TEST_F(ManualGames, TheUpgradeDropsNoProfile) {
    file("C:\\Jogos\\Kit\\kit.exe");
    file("C:\\Jogos\\\u212Ait\\kit.exe");
    ASSERT_TRUE(store_->set_setting("manual_games", json::parse(R"([{"name":"Hades","exe":"C:/Games/Hades/Hades.exe"},
        {"name":"Kit","exe":"C:/Jogos/Kit/kit.exe"},{"name":"Kelvin","exe":"C:/Jogos/\u212Ait/kit.exe"}])")));
    const auto profile = [](const char* app) {
        return json{{"close_apps", {app}}, {"reduce_apps", json::array()}, {"power_boost", false},
                    {"priority_boost", true}, {"known_exes", json::array()}};
    };
    // Keys as the last release wrote them, except the second, which already uses the current id
    // for the first game.
    ASSERT_TRUE(store_->set_setting("game_profiles", json{{"manual:c:/games/hades/hades.exe", profile("old.exe")},
                                                          {"manual:c:\\games\\hades\\hades.exe", profile("new.exe")},
                                                          {"manual:c:/jogos/kit/kit.exe", profile("kit.exe")},
                                                          {"manual:d:/gone/./gone.exe", profile("gone.exe")},
                                                          {"steam:730", profile("steam.exe")}}));
    ASSERT_TRUE(carry_manual_game_ids(*store_, platform()));
    // The first game's old key stays, since its current id already held a profile, and that
    // profile is not overwritten. The old kit key, which full lower-casing gave both the plain and
    // the U+212A exe, is copied to both current ids and removed. The gone exe's key is respelled
    // as ids are now, dropping the . segment. The non-manual key is untouched.
    const json want = {{"manual:c:/games/hades/hades.exe", profile("old.exe")},
                       {"manual:c:\\games\\hades\\hades.exe", profile("new.exe")},
                       {"manual:c:\\jogos\\kit\\kit.exe", profile("kit.exe")},
                       {"manual:c:\\jogos\\\u212Ait\\kit.exe", profile("kit.exe")},
                       {"manual:d:\\gone\\gone.exe", profile("gone.exe")},
                       {"steam:730", profile("steam.exe")}};
    EXPECT_EQ(*store_->get_setting<json>("game_profiles"), want);

    // A list that cannot be read carries nothing and changes nothing.
    ASSERT_TRUE(store_->set_setting("manual_games", json::object()));
    // Reports failure when the stored list is not an array.
    EXPECT_FALSE(carry_manual_game_ids(*store_, platform()));
    EXPECT_EQ(*store_->get_setting<json>("game_profiles"), want);
}

}  // namespace
}  // namespace aw::gaming
