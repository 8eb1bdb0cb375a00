/*
 * Checks how launch_game starts a game through the platform shell for each source. Store keys for
 * Steam, Epic and Ubisoft become links opened by explorer, other games start from their own
 * executable, and refusals start nothing. A table pairs source, key, exe and elevation with either
 * the exact program, arguments and working folder that FakeShell records, or the error text. Two
 * further tests check that a shell failure gives the system's own text, and that any exe
 * is_game_process counts as the game's by folder is one launch_game will start.
 */
#include <gtest/gtest.h>

#include "aw/gaming/launch.hpp"
#include "aw/gaming/library.hpp"
#include "aw/win/win_error.hpp"
#include "support/gaming_fixture.hpp"

namespace aw::gaming {
namespace {

using testing::FakeShell;
using testing::FakeSystem;

struct LaunchCase {
    const char* name;
    GameSource source;
    std::optional<std::string> key;
    std::optional<std::string> exe;
    bool elevated;
    // What was started: program, arguments, working folder; or the failure.
    std::optional<win::StartRequest> started;
    // The expected error text; empty when something is started.
    std::string error;
};
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

const std::string kExplorer = "C:\\Windows\\explorer.exe";
const std::string kExe = "C:\\Games\\Aurora\\bin\\aurora.exe";

class LaunchTable : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchTable, StartsEachSourceAsItsStoreOrFolderAllows) {
    const auto& c = GetParam();
    auto shell = std::make_shared<FakeShell>();
    auto system = std::make_shared<FakeSystem>();
    win::Platform p;
    p.shell = shell;
    p.system = system;
    Game g;
    g.id = "x:1";
    g.name = "Aurora";
    g.source = c.source;
    // The trailing backslash must not change the folder test: a sibling Aurora2 still counts as
    // outside.
    g.install_dir = "C:\\Games\\Aurora\\";
    g.exe = c.exe;
    g.launch_key = c.key;
    const auto r = launch_game(p, g, c.elevated);
    if (!c.started) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
        // A refusal must start nothing at all.
        EXPECT_TRUE(shell->starts.empty());
        return;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(shell->starts.size(), 1u);
    EXPECT_EQ(shell->starts[0].program, c.started->program);
    EXPECT_EQ(shell->starts[0].args, c.started->args);
    EXPECT_EQ(shell->starts[0].working_dir, c.started->working_dir);
}

// Copies of the launch module's messages, held as std::string so table rows can store and compare
// them.
const std::string kOutside(kLaunchOutsideFolder);
const std::string kLauncher(kLaunchUseLauncher);

// Steam and Ubisoft keys of digits, and any Epic name even an empty one, become links opened by
// explorer; an Epic key that would alter the link is refused. A Steam key with a letter falls back
// to the exe, or gets the launcher message when there is none. Xbox is never started from an exe.
// Manual exes start directly in their own folder, or through explorer when elevated. An exe
// outside the install folder, one escaping by .., one in a sibling folder sharing the prefix, or a
// script gives the outside-folder message; a bare name is an invalid path.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchTable,
    ::testing::Values(
        LaunchCase{"SteamDigits", GameSource::Steam, "1172470", kExe, false,
                   win::StartRequest{kExplorer, {"steam://rungameid/1172470"}, ""}, ""},
        LaunchCase{"SteamKeyWithLetterAndNoExe", GameSource::Steam, "12a", std::nullopt, false, std::nullopt,
                   kLauncher},
        LaunchCase{"SteamKeyWithLetterFallsBackToTheExe", GameSource::Steam, "12a", kExe, false,
                   win::StartRequest{kExe, {}, "C:\\Games\\Aurora\\bin"}, ""},
        LaunchCase{"EpicName", GameSource::Epic, "Fortnite_Live-1", std::nullopt, false,
                   win::StartRequest{kExplorer, {"com.epicgames.launcher://apps/Fortnite_Live-1?action=launch&silent=true"}, ""},
                   ""},
        LaunchCase{"EpicEmptyKeyPasses", GameSource::Epic, "", std::nullopt, false,
                   win::StartRequest{kExplorer, {"com.epicgames.launcher://apps/?action=launch&silent=true"}, ""}, ""},
        LaunchCase{"EpicKeyThatWouldChangeTheLink", GameSource::Epic, "x&action=uninstall", std::nullopt, false,
                   std::nullopt, kLauncher},
        LaunchCase{"UbisoftDigits", GameSource::Ubisoft, "55", std::nullopt, false,
                   win::StartRequest{kExplorer, {"uplay://launch/55/0"}, ""}, ""},
        LaunchCase{"XboxWithExeIsNotStarted", GameSource::Xbox, std::nullopt, kExe, false, std::nullopt, kLauncher},
        LaunchCase{"ManualUnelevated", GameSource::Manual, std::nullopt, kExe, false,
                   win::StartRequest{kExe, {}, "C:\\Games\\Aurora\\bin"}, ""},
        LaunchCase{"ManualElevatedGoesThroughExplorer", GameSource::Manual, std::nullopt, kExe, true,
                   win::StartRequest{kExplorer, {kExe}, "C:\\Games\\Aurora\\bin"}, ""},
        LaunchCase{"ExeOutsideTheFolder", GameSource::Gog, std::nullopt, "C:\\Windows\\System32\\cmd.exe", false,
                   std::nullopt, kOutside},
        LaunchCase{"ExeEscapingWithDotDot", GameSource::Gog, std::nullopt, "C:\\Games\\Aurora\\..\\Other\\x.exe",
                   false, std::nullopt, kOutside},
        LaunchCase{"SiblingFolderWithTheSamePrefix", GameSource::Gog, std::nullopt, "C:\\Games\\Aurora2\\x.exe",
                   false, std::nullopt, kOutside},
        LaunchCase{"ScriptInsideTheFolder", GameSource::Gog, std::nullopt, "C:\\Games\\Aurora\\run.bat", false,
                   std::nullopt, kOutside},
        LaunchCase{"ExeWithoutFolder", GameSource::Manual, std::nullopt, "aurora.exe", false, std::nullopt,
                   "caminho inválido"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Launch, AFailedStartGivesTheSystemsText) {
    auto shell = std::make_shared<FakeShell>();
    // The shell's failure code must come back as the system's text for that code.
    shell->error = win::codes::file_not_found;
    win::Platform p;
    p.shell = shell;
    p.system = std::make_shared<FakeSystem>();
    Game g;
    g.source = GameSource::Manual;
    g.install_dir = "C:\\Games\\Aurora";
    g.exe = "C:\\Games\\Aurora\\aurora.exe";
    const auto r = launch_game(p, g, false);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), win::os_error_text(win::codes::file_not_found));
}

// A game the session recognises by its folder is one "Preparar" may start:
// both read the folder by the same rule.
struct FolderCase {
    const char* name;
    std::string install_dir;
    std::string exe;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class LaunchFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(LaunchFolder, StartsAnExeTheSessionCountsAsTheGames) {
    const auto& c = GetParam();
    auto shell = std::make_shared<FakeShell>();
    win::Platform p;
    p.shell = shell;
    p.system = std::make_shared<FakeSystem>();
    Game g;
    g.source = GameSource::Manual;
    g.install_dir = c.install_dir;
    g.exe = c.exe;
    // Precondition: the session's process test already accepts this exe for a game installed in
    // the same folder.
    ASSERT_TRUE(is_game_process(Game{"steam:1", "G", GameSource::Steam, c.install_dir, std::nullopt, "1"}, c.exe));
    const auto r = launch_game(p, g, false);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(shell->starts.size(), 1u);
    // The program started is the exe exactly as given, with its case, slashes and dots left as
    // they are.
    EXPECT_EQ(shell->starts[0].program, c.exe);
}

// A UNC share with different letter case, an accented folder in upper case, and forward slashes
// with a doubled separator, a dot segment and a lower-case drive all count as inside the folder.
INSTANTIATE_TEST_SUITE_P(
    Paths, LaunchFolder,
    ::testing::Values(FolderCase{"Unc", "\\\\nas\\jogos\\Aurora", "\\\\NAS\\Jogos\\aurora\\bin\\a.exe"},
                      FolderCase{"AccentedCase", "D:\\Jogos\\Ação", "D:\\Jogos\\AÇÃO\\jogo.exe"},
                      FolderCase{"ForwardSlashesAndDots", "C:\\Games\\Aurora\\", "c:/games/AURORA//bin/./a.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aw::gaming
