// game_add / game_remove and the stored manual list, over a real store.
#include <gtest/gtest.h>

#include "aw/gaming/library.hpp"
#include "aw/store/snapshot_store.hpp"
#include "library_fixture.hpp"

namespace aw::gaming {
namespace {

class ManualGames : public testing::LibraryMachine {
protected:
    void SetUp() override {
        LibraryMachine::SetUp();
        auto s = store::open_store(root_ / "ardentwave.db");
        ASSERT_TRUE(s) << s.error().display();
        store_ = *s;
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
        file("C:\\Program Files (x86)\\Steam\\GameOverlayUI.exe");
        file("C:\\Users\\lucas\\Documents\\jogo.exe");
        file("C:\\Games\\CS2\\cs2.exe");
        file("C:\\Games\\CS2\\webview2\\msedgewebview2.exe");
        file("C:\\Program Files\\Avast Software\\Avast\\AvastUI.exe");
        file("C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE");
        const std::string office = std::string(testing::kUninstall) + "O365HomePremRetail - pt-br";
        reg(office, "DisplayName", "Microsoft 365 - pt-br");
        reg(office, "InstallLocation", "C:\\Program Files\\Microsoft Office");
        // A game in the Steam client's own library.
        reg("HKCU\\Software\\Valve\\Steam", "SteamPath", "c:/program files (x86)/steam");
        file("C:\\Program Files (x86)\\Steam\\steamapps\\appmanifest_1145360.acf",
             "\"appid\" \"1145360\"\n\"name\" \"Hades\"\n\"installdir\" \"Hades\"\n");
        file("C:\\Program Files (x86)\\Steam\\steamapps\\common\\Hades\\x64\\Hades.exe");
    }

    Result<std::vector<ManualGame>> add(std::string_view name, std::string_view exe) {
        return game_add(*store_, platform(), name, exe);
    }

    std::shared_ptr<store::SnapshotStore> store_;
};

struct AddCase {
    std::string name;
    std::string exe;
    std::optional<std::string> error;  // display text; none when accepted
};
void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kBadExe = "Parâmetro inválido: informe o caminho completo de um arquivo .exe existente";
constexpr const char* kOwnFolder = "Parâmetro inválido: o executável precisa estar na pasta própria do jogo";

class GameAdd : public ManualGames, public ::testing::WithParamInterface<AddCase> {};

TEST_P(GameAdd, ChecksTheExecutableAndItsFolder) {
    auto r = add("Jogo", GetParam().exe);
    if (!GetParam().error) {
        ASSERT_TRUE(r) << r.error().display();
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ(r->back().exe, GetParam().exe) << "stored exactly as received";
        return;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), *GetParam().error);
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
                      AddCase{"AnotherInstalledProgramsFolder",
                              "C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE",
                              "Parâmetro inválido: a pasta é de outro programa instalado (Microsoft 365 - pt-br)"},
                      AddCase{"ASecurityVendorsFolder", "C:\\Program Files\\Avast Software\\Avast\\AvastUI.exe",
                              "Parâmetro inválido: a pasta é de um programa protegido (Antivírus — protegido por "
                              "política)"},
                      AddCase{"VerbatimPath", "\\\\?\\C:\\Games\\Hades\\Hades.exe",
                              "Parâmetro inválido: caminhos que começam com \\\\?\\ não são aceitos; informe o "
                              "caminho comum do executável"}),
    [](const ::testing::TestParamInfo<AddCase>& i) { return i.param.name; });

TEST_F(ManualGames, NamesAreTrimmedCutOrTakenFromTheExecutable) {
    auto blank = add("   ", "C:\\Games\\Hades\\Hades.exe");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->back().name, "Hades") << "no version resource: the file stem";

    const std::string long_name = std::string(99, 'a') + "é";  // 100 characters, 101 bytes
    auto cut = add(long_name, "C:\\Games\\Hades\\HADES2.EXE");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->back().name, std::string(80, 'a'));

    auto accented = add("  " + std::string(79, 'b') + "éz ", "C:\\Program Files\\Game\\game.exe");
    ASSERT_TRUE(accented);
    EXPECT_EQ(accented->back().name, std::string(79, 'b') + "é") << "characters, not bytes";
}

TEST_F(ManualGames, TheSameExeInAnotherCaseReplacesTheEntryAtTheEnd) {
    ASSERT_TRUE(add("Hades", "C:\\Games\\Hades\\Hades.exe"));
    ASSERT_TRUE(add("Outro", "C:\\Program Files\\Game\\game.exe"));
    auto r = add("HADES", "C:\\GAMES\\HADES\\HADES.EXE");
    ASSERT_TRUE(r) << r.error().display();
    const std::vector<ManualGame> want = {{"Outro", "C:\\Program Files\\Game\\game.exe"},
                                          {"HADES", "C:\\GAMES\\HADES\\HADES.EXE"}};
    EXPECT_EQ(*r, want);
    EXPECT_EQ(load_manual_games(*store_), want);
    EXPECT_EQ(*store_->get_setting<json>("manual_games"),
              json::parse(R"([{"name":"Outro","exe":"C:\\Program Files\\Game\\game.exe"},{"name":"HADES","exe":"C:\\GAMES\\HADES\\HADES.EXE"}])"));
}

TEST_F(ManualGames, RemoveMatchesAnyCaseAndStoresInEveryCase) {
    ASSERT_TRUE(add("Hades", "C:\\Games\\Hades\\Hades.exe"));
    ASSERT_TRUE(game_remove(*store_, "C:\\nada.exe"));
    EXPECT_EQ(load_manual_games(*store_)->size(), 1u);
    ASSERT_TRUE(game_remove(*store_, "c:\\games\\hades\\HADES.exe"));
    EXPECT_EQ(load_manual_games(*store_), std::vector<ManualGame>{});

    // A stored value of the wrong shape is never replaced.
    ASSERT_TRUE(store_->set_setting("manual_games", json::parse(R"({"name":"x","exe":"y"})")));
    EXPECT_EQ(load_manual_games(*store_), std::nullopt);
    EXPECT_FALSE(game_remove(*store_, "C:\\x.exe"));
    EXPECT_EQ(store_->get_setting<json>("manual_games"), json::parse(R"({"name":"x","exe":"y"})"));
}

TEST_F(ManualGames, AnAddedGameIsListedAndFoundOnlyByItsExactId) {
    dir("C:\\Program Files\\Game");
    ASSERT_TRUE(add("Jogo", "C:\\Program Files\\Game\\game.exe"));
    auto found = find_game(*store_, platform(), "manual:c:\\program files\\game\\game.exe");
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(found->install_dir, "C:\\Program Files\\Game");
    EXPECT_EQ(found->exe, "C:\\Program Files\\Game\\game.exe");

    auto other_case = find_game(*store_, platform(), "manual:C:\\program files\\game\\game.exe");
    ASSERT_FALSE(other_case);
    EXPECT_EQ(other_case.error().display(), "Não encontrado: jogo manual:C:\\program files\\game\\game.exe");
}

TEST_F(ManualGames, StoredListReadsObjectsOrPairs) {
    ASSERT_TRUE(store_->set_setting("manual_games", json::parse(R"([{"name":"A","exe":"C:\\a.exe","x":1},["B","C:\\b.exe"]])")));
    EXPECT_EQ(load_manual_games(*store_), (std::vector<ManualGame>{{"A", "C:\\a.exe"}, {"B", "C:\\b.exe"}}));
    ASSERT_TRUE(store_->set_setting("manual_games", json::parse(R"([{"name":"A"}])")));
    EXPECT_EQ(load_manual_games(*store_), std::nullopt);
}

}  // namespace
}  // namespace aw::gaming
