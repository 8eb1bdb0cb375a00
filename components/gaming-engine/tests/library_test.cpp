/*
 * Parameterized gtest suites pin down the library's path rules: how KeyValues text splits into
 * key/value tokens, how a default game name comes from an executable path, when a running
 * executable belongs to a game, and which folders may count as a game's install folder. Each suite
 * pairs a case struct with a PrintTo overload and case_name, so gtest names and prints every
 * instance by its name field. The folder suite runs on the LibraryMachine fixture. Folders and
 * files are laid down on its machine and known folders moved before is_plausible_install_dir is
 * asked, so each answer depends on that state.
 */
#include <gtest/gtest.h>

#include "aw/gaming/library.hpp"
#include "aw/common/win_path.hpp"
#include "library_fixture.hpp"

namespace aw::gaming {
namespace {

using testing::LibraryMachine;

// Gives gtest each case's own name as the instance suffix, so a failure reads like
// Lines/VdfTokens.SplitsLinesAtDoubleQuotes/EmptyValue. gtest accepts only letters, digits and
// underscores there, and names must be unique within one instantiation.
template <class C>
std::string case_name(const ::testing::TestParamInfo<C>& i) {
    return i.param.name;
}

// ---- KeyValues --------------------------------------------------------------------------------

struct VdfCase {
    std::string name;
    std::string text;
    // Expected key/value pairs in order of appearance; an empty list means the text yields no
    // token at all.
    std::vector<VdfToken> tokens;
};
// Prints only the name, so a failing parameter shows a readable label instead of gtest's byte dump
// of the struct.
void PrintTo(const VdfCase& c, std::ostream* os) { *os << c.name; }

class VdfTokens : public ::testing::TestWithParam<VdfCase> {};

TEST_P(VdfTokens, SplitsLinesAtDoubleQuotes) { EXPECT_EQ(vdf_tokens(GetParam().text), GetParam().tokens); }

// The cases fix the tokenizer's rules. The key is lower-cased and each doubled backslash in a
// value becomes one. A line with only a quoted key, or a value with no closing quote, gives
// nothing. Braces add no nesting, so repeated keys come out flat in order. Quoted pieces after the
// first two are ignored, and an empty value still makes a token. In the last case the raw value
// a\\\b holds one doubled pair, which becomes one backslash, and the odd backslash is kept, giving
// a\\b.
INSTANTIATE_TEST_SUITE_P(
    Lines, VdfTokens,
    ::testing::Values(
        VdfCase{"KeyAndValue", "\t\"appid\"\t\t\"730\"\n", {{"appid", "730"}}},
        VdfCase{"KeyLowerCasedDoubledBackslashesUndone", "\"Path\"\t\"D:\\\\Steam\\\\Lib\"", {{"path", "D:\\Steam\\Lib"}}},
        VdfCase{"OnlyAQuotedKey", "\"AppState\"\n{\n}\n", {}},
        VdfCase{"ValueWithoutClosingQuote", "\"name\"\t\"Half", {}},
        VdfCase{"CarriageReturnsDropped", "\"a\" \"1\"\r\n\"b\" \"2\"\r\n", {{"a", "1"}, {"b", "2"}}},
        VdfCase{"NestingIsFlat", "\"0\"\n{\n\"path\" \"C:\\\\A\"\n}\n\"1\"\n{\n\"path\" \"D:\\\\B\"\n}",
                {{"path", "C:\\A"}, {"path", "D:\\B"}}},
        VdfCase{"ExtraPiecesIgnored", "\"k\" \"v\" \"more\" \"x\"", {{"k", "v"}}},
        VdfCase{"EmptyValue", "\"label\"\t\"\"", {{"label", ""}}},
        VdfCase{"TripleBackslashKeepsTheOdd", "\"p\" \"a\\\\\\b\"", {{"p", "a\\\\b"}}}),
    case_name<VdfCase>);

// ---- default names ------------------------------------------------------------------------------

struct NameCase {
    std::string name;
    std::string exe;
    // Expected name: the last path component with only its final extension removed.
    std::string stem;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DefaultGameName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DefaultGameName, IsTheFileStem) { EXPECT_EQ(default_game_name(GetParam().exe), GetParam().stem); }

// Either separator ends the folder part. Only the text after the last dot goes, whatever its case:
// game.x64.exe gives game.x64 and run.EXE gives run. A name whose only dot leads it is kept whole.
// A path ending in a separator, or an empty path, gives an empty name.
INSTANTIATE_TEST_SUITE_P(
    Paths, DefaultGameName,
    ::testing::Values(NameCase{"Plain", "C:\\Games\\Hades\\Hades.exe", "Hades"},
                      NameCase{"LastExtensionOnly", "C:\\G\\game.x64.exe", "game.x64"},
                      NameCase{"LeadingDotKeptWhole", "C:\\G\\.hidden", ".hidden"},
                      NameCase{"NoExtension", "C:\\G\\launcher", "launcher"},
                      NameCase{"ForwardSlashes", "C:/G/run.EXE", "run"},
                      NameCase{"DriveRoot", "C:\\", ""},
                      NameCase{"Empty", "", ""}),
    case_name<NameCase>);

// ---- paths --------------------------------------------------------------------------------------

struct ProcessCase {
    std::string name;
    Game game;
    std::string exe;
    // Whether is_game_process should take the executable as the game's.
    bool belongs;
};
void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.name; }

// A store-sourced game where only the install folder varies and no executable is set, so
// membership is judged by the folder alone.
Game steam_game(std::string dir) { return Game{"steam:1", "G", GameSource::Steam, std::move(dir), std::nullopt, "1"}; }
// A manual game in a fixed folder with the given executable, which then alone decides membership,
// as ManualSiblingExe shows.
Game manual_game(std::string exe) {
    return Game{"manual:x", "M", GameSource::Manual, "C:\\Games\\M", std::move(exe), std::nullopt};
}

class IsGameProcess : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(IsGameProcess, MatchesOnlyInsideTheFolder) {
    EXPECT_EQ(is_game_process(GetParam().game, GetParam().exe), GetParam().belongs);
}

// Matching ignores case and needs the path strictly inside the folder. The folder itself is
// refused. So is a sibling whose name shares the folder's text as a prefix, where Hades II is not
// inside Hades. A path whose .. segments climb out is refused too, so the check behaves component
// by component on the resolved path. A manual game with an executable matches only that file.
// Without one it falls back to the folder. Chat programs, store clients and browsers are refused
// even inside a game's folder or as a manual game's own executable.
INSTANTIATE_TEST_SUITE_P(
    Paths, IsGameProcess,
    ::testing::Values(
        ProcessCase{"InsideAnyCase", steam_game("C:\\Games\\Hades\\"), "c:\\games\\HADES\\x64\\hades.exe", true},
        ProcessCase{"TheFolderItself", steam_game("C:\\Games\\Hades"), "C:\\Games\\Hades", false},
        ProcessCase{"SiblingWithSamePrefix", steam_game("C:\\Games\\Hades"), "C:\\Games\\Hades II\\h.exe", false},
        ProcessCase{"ClimbingOutOfTheFolder", steam_game("C:\\Games\\Hades"), "C:\\Games\\Hades\\..\\..\\Windows\\cmd.exe",
                    false},
        ProcessCase{"ManualMatchesItsExeOnly", manual_game("C:\\Games\\M\\m.exe"), "C:\\GAMES\\M\\M.EXE", true},
        ProcessCase{"ManualSiblingExe", manual_game("C:\\Games\\M\\m.exe"), "C:\\Games\\M\\helper.exe", false},
        ProcessCase{"ManualWithoutExeUsesFolder",
                    Game{"manual:y", "M", GameSource::Manual, "C:\\Games\\M", std::nullopt, std::nullopt},
                    "C:\\Games\\M\\helper.exe", true},
        // A game whose folder a store named wrongly never makes these "the game".
        ProcessCase{"ChatProgramInTheFolder", steam_game("C:\\Users\\lucas\\AppData\\Local\\Discord"),
                    "C:\\Users\\lucas\\AppData\\Local\\Discord\\app-1.0.9175\\Discord.exe", false},
        ProcessCase{"SteamClientInTheFolder", steam_game("C:\\Program Files (x86)\\Steam"),
                    "C:\\Program Files (x86)\\Steam\\STEAM.EXE", false},
        ProcessCase{"BrowserInTheFolder", steam_game("C:\\Games\\Hades"), "C:\\Games\\Hades\\chrome.exe", false},
        ProcessCase{"ManualChatProgram", manual_game("C:\\Games\\M\\Discord.exe"), "C:\\Games\\M\\Discord.exe",
                    false}),
    case_name<ProcessCase>);

// ---- plausible folders ----------------------------------------------------------------------------

struct PlausibleCase {
    std::string name;
    std::string path;
    bool plausible;
};
void PrintTo(const PlausibleCase& c, std::ostream* os) { *os << c.name; }

// Joins the LibraryMachine fixture with a parameter, so each case gets a fresh machine and can use
// the fixture's helpers and system_.
class PlausibleDir : public LibraryMachine, public ::testing::WithParamInterface<PlausibleCase> {};

TEST_P(PlausibleDir, RefusesSystemAndSharedFolders) {
    // Folders the cases expect accepted are laid down first, along with some refused ones, so that
    // a refusal comes from a folder's role and not from its absence. C:\Games\Nope is never laid
    // down, so the Missing case is refused only for being absent.
    dir("C:\\Windows\\System32");
    dir("C:\\Program Files\\Game");
    dir("C:\\Games\\Hades");
    dir("C:\\Users\\lucas\\Games\\X");
    dir("C:\\Users\\lucas\\AppData\\LocalLow");
    dir("C:\\Users\\lucas\\AppData\\Local\\Programs\\Itch");
    dir("C:\\ProgramData\\Microsoft\\Windows Defender\\Platform\\4.18");
    dir("C:\\ProgramData\\Jogo");
    dir("C:\\Program Files\\Avast Software\\Avast");
    other_programs();
    // A game folder in the store client's own library, nested under the client's refused folder,
    // is still expected to be accepted.
    dir("C:\\Program Files (x86)\\Steam\\steamapps\\common\\Hades");
    // A file nested in subfolders also leaves its parent folders in place: C:\Games\Apex exists
    // here only through this file. Here and below, an anti-cheat, a browser runtime, an overlay
    // tool, an own launcher or a versioned runtime folder inside a game's folder must not make the
    // game's folder refused.
    file("C:\\Games\\Apex\\EasyAntiCheat\\EasyAntiCheat_EOS_Setup.exe");
    // Games that bundle a browser runtime, an overlay or a launcher of their own.
    file("C:\\Games\\CS2\\game\\bin\\win64\\cs2.exe");
    file("C:\\Games\\CS2\\webview2\\msedgewebview2.exe");
    file("C:\\Games\\Tuned\\tuned.exe");
    file("C:\\Games\\Tuned\\tools\\RTSS.exe");
    file("C:\\Games\\Launchy\\Launcher.exe");
    file("C:\\Games\\Launchy\\bin\\launchy.exe");
    file("C:\\Games\\Versioned\\game.exe");
    file("C:\\Games\\Versioned\\131.0.2903.86\\msedgewebview2.exe");
    // Desktop moved into OneDrive and Documents to another drive; Downloads
    // where Windows first puts it.
    system_->folders[win::KnownFolder::Desktop] = "C:\\Users\\lucas\\OneDrive\\Área de Trabalho";
    system_->folders[win::KnownFolder::Documents] = "D:\\Documentos";
    for (const char* d : {"C:\\Users\\lucas\\OneDrive\\Área de Trabalho", "D:\\Documentos\\Jogos\\Hades",
                          "C:\\Users\\lucas\\Desktop", "C:\\Users\\lucas\\Documents\\My Games\\Jogo",
                          "C:\\Users\\lucas\\Downloads\\Celeste"})
        dir(d);
    // Asked last, so the check sees the whole machine state built above.
    EXPECT_EQ(is_plausible_install_dir(*system_, GetParam().path), GetParam().plausible);
}

// Refusal covers the drive root, the Windows folder and anything under it, and the program-files
// and ProgramData roots themselves. It also covers the profile, its AppData roots and known
// folders, ProgramData\Microsoft and below, and a security vendor's folder and below. These roots
// are refused whatever the spelling: other case, .. segments, doubled separators, and trailing
// dots or spaces on a component, which Windows strips, so C:\Windows. names C:\Windows. Relative
// paths are refused too. Folders one level inside a shared root are accepted.
INSTANTIATE_TEST_SUITE_P(
    Folders, PlausibleDir,
    ::testing::Values(PlausibleCase{"GameFolder", "C:\\Games\\Hades", true},
                      PlausibleCase{"GameFolderTrailingSlash", "C:\\Games\\Hades\\", true},
                      PlausibleCase{"InsideProgramFiles", "C:\\Program Files\\Game", true},
                      PlausibleCase{"InsideTheProfile", "C:\\Users\\lucas\\Games\\X", true},
                      PlausibleCase{"Relative", "Games\\Hades", false},
                      PlausibleCase{"DriveRoot", "C:\\", false},
                      PlausibleCase{"WindowsFolder", "C:\\Windows", false},
                      PlausibleCase{"WindowsOtherCase", "c:\\WINDOWS\\", false},
                      PlausibleCase{"UnderWindows", "C:\\Windows\\System32", false},
                      PlausibleCase{"WindowsThroughDotDot", "C:\\Games\\..\\Windows", false},
                      PlausibleCase{"WindowsRepeatedSeparators", "C:\\\\Windows\\\\System32", false},
                      PlausibleCase{"ProgramFilesItself", "C:\\Program Files", false},
                      PlausibleCase{"ProgramFilesX86Itself", "C:\\Program Files (x86)\\", false},
                      PlausibleCase{"ProgramData", "C:\\ProgramData", false},
                      PlausibleCase{"Profile", "C:\\Users\\lucas", false},
                      PlausibleCase{"LocalAppData", "C:\\Users\\lucas\\AppData\\Local", false},
                      PlausibleCase{"RoamingAppData", "C:\\Users\\lucas\\AppData\\Roaming", false},
                      PlausibleCase{"Public", "C:\\Users\\Public", false},
                      PlausibleCase{"Missing", "C:\\Games\\Nope", false},
                      PlausibleCase{"InsideLocalAppData", "C:\\Users\\lucas\\AppData\\Local\\Programs\\Itch", true},
                      PlausibleCase{"InsideProgramData", "C:\\ProgramData\\Jogo", true},
                      PlausibleCase{"ProfileRoot", "C:\\Users", false},
                      PlausibleCase{"ProfileRootTrailingDot", "C:\\Users.", false},
                      PlausibleCase{"AppData", "C:\\Users\\lucas\\AppData", false},
                      PlausibleCase{"AppDataOtherCase", "c:\\users\\LUCAS\\appdata\\", false},
                      PlausibleCase{"LocalLow", "C:\\Users\\lucas\\AppData\\LocalLow", false},
                      PlausibleCase{"ProgramDataMicrosoft", "C:\\ProgramData\\Microsoft", false},
                      PlausibleCase{"UnderProgramDataMicrosoft",
                                    "C:\\ProgramData\\Microsoft\\Windows Defender\\Platform\\4.18", false},
                      PlausibleCase{"SecurityVendorFolder", "C:\\Program Files\\Avast Software", false},
                      PlausibleCase{"InsideASecurityVendorFolder", "C:\\Program Files\\Avast Software\\Avast", false},
                      PlausibleCase{"WindowsTrailingDot", "C:\\Windows.", false},
                      PlausibleCase{"WindowsTrailingSpaceAndDot", "C:\\Windows .\\System32", false},
                      PlausibleCase{"ProgramFilesTrailingDot", "C:\\Program Files.", false},
                      PlausibleCase{"ChatProgramFolder", "C:\\Users\\lucas\\AppData\\Local\\Discord", false},
                      PlausibleCase{"ChatProgramVersionFolder",
                                    "C:\\Users\\lucas\\AppData\\Local\\Discord\\app-1.0.9175", false},
                      PlausibleCase{"SteamClientFolder", "C:\\Program Files (x86)\\Steam", false},
                      PlausibleCase{"GameInTheSteamClientsLibrary",
                                    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Hades", true},
                      PlausibleCase{"BrowserFolder", "C:\\Program Files\\Google\\Chrome\\Application", false},
                      PlausibleCase{"GameWithAnAntiCheatInside", "C:\\Games\\Apex", true},
                      PlausibleCase{"GameWithABrowserRuntimeInASubfolder", "C:\\Games\\CS2", true},
                      PlausibleCase{"GameWithAnOverlayInItsTools", "C:\\Games\\Tuned", true},
                      PlausibleCase{"GameWithItsOwnLauncher", "C:\\Games\\Launchy", true},
                      PlausibleCase{"GameWithARuntimeInAVersionFolderButNoUpdater", "C:\\Games\\Versioned", true},
                      PlausibleCase{"Desktop", "C:\\Users\\lucas\\Desktop", false},
                      PlausibleCase{"DesktopMovedToOneDrive", "C:\\Users\\lucas\\OneDrive\\Área de Trabalho", false},
                      PlausibleCase{"Documents", "C:\\Users\\lucas\\Documents", false},
                      PlausibleCase{"DocumentsMovedToAnotherDrive", "D:\\Documentos\\", false},
                      PlausibleCase{"Downloads", "C:\\Users\\lucas\\Downloads", false},
                      PlausibleCase{"InsideDocuments", "C:\\Users\\lucas\\Documents\\My Games\\Jogo", true},
                      PlausibleCase{"InsideMovedDocuments", "D:\\Documentos\\Jogos\\Hades", true},
                      PlausibleCase{"InsideDownloads", "C:\\Users\\lucas\\Downloads\\Celeste", true}),
    case_name<PlausibleCase>);

// With SystemRoot erased from the machine's environment variables, the check refuses even a folder
// the suite above accepts.
TEST_F(LibraryMachine, WithoutSystemRootNoFolderIsPlausible) {
    dir("C:\\Games\\Hades");
    system_->vars.erase("SystemRoot");
    EXPECT_FALSE(is_plausible_install_dir(*system_, "C:\\Games\\Hades"));
}

}  // namespace
}  // namespace aw::gaming
