/*
 * Checks the process classifier by running each table row through classify_process, with a
 * FakeProcesses table that holds only that row's process and a FakeSystem whose SystemRoot comes
 * from the row. The first test that matches sets both the class and the reason, so each row also
 * shows which earlier tests it gets past. Separate tests cover four more things: the session
 * comparison against the program's own process, the strict path containment of
 * is_under_system_root, the ClassificationCache rules for keeping the first result and emptying
 * itself above its limit, and which known program names can never be a game.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "aw/process/classify.hpp"
#include "aw/test_support/fake_platform.hpp"

namespace aw::process {
namespace {

using test_support::FakeProcess;
using test_support::FakeProcesses;
using test_support::FakeSystem;

// One row of the classification table. label names the gtest instance and is what a failure
// prints. own is passed as the last argument of classify_process. cls and reason are the expected
// result, and a plain user process has no reason.
struct ClassCase {
    const char* label;
    FakeProcess process;
    bool own = false;
    ProcessClass cls;
    std::optional<std::string> reason;
    // Written into the FakeSystem environment as SystemRoot before each call. Only the
    // other_system_root row overrides it, using a lower-case root to show that the comparison
    // ignores case.
    std::string system_root = "C:\\Windows";
};
// Makes gtest print only the label when a parameter appears in a failure message, instead of a
// byte dump of the struct.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.label; }

// Sets only pid, name and exe, and leaves every other field at the FakeProcess defaults. The
// plain_user_process row shows that those defaults lead to the User class.
FakeProcess proc(std::uint32_t pid, std::string name, std::optional<std::string> exe) {
    FakeProcess p;
    p.pid = pid;
    p.name = std::move(name);
    p.exe = std::move(exe);
    return p;
}
// Overload that applies a lambda to the built process before returning it, so a row can change a
// single field such as critical, session or allowed inline.
template <class F>
FakeProcess proc(std::uint32_t pid, std::string name, std::optional<std::string> exe, F&& tweak) {
    FakeProcess p = proc(pid, std::move(name), std::move(exe));
    tweak(p);
    return p;
}

// Every access right except terminate. The process can still be opened, but it cannot be ended.
// The access_denied row shows this leads to System, and a vendor folder outranks it.
constexpr std::uint32_t kNoTerminate = ~aw::win::access::terminate;

class Classify : public ::testing::TestWithParam<ClassCase> {};

// The pid, name and exe are handed to the classifier straight from the row rather than read back
// from the table. This is why pid 4 with a user exe still tests the kernel rule.
TEST_P(Classify, FirstMatchingTestDecides) {
    const ClassCase& c = GetParam();
    FakeProcesses api;
    FakeSystem system;
    // SystemRoot is read from the environment on every call, so a row can move the Windows folder.
    system.environment["SystemRoot"] = c.system_root;
    api.add(c.process);
    const ProcessEnv env{api, system};
    const Classification got = classify_process(env, c.process.pid, c.process.name, c.process.exe, c.own);
    EXPECT_EQ(got.cls, c.cls);
    EXPECT_EQ(got.reason, c.reason);
}

// A path outside the Windows folder and any vendor folder. Rows use it when the exe alone should
// lead to nothing but User.
const std::string kUserExe = "C:\\Program Files\\Notepad++\\notepad++.exe";

// The rows trace the order. Own comes first, even for pid 0. Next, pids 0 and 4 are kernel
// whatever exe is passed. A critical flag gives System, while unknown criticality moves on.
// Session 0 is Service. Security names match in any case. Vendor folders beat both the access
// check and the Windows folder, and the same SenseIR.exe gets different reasons from two folders.
// Missing terminate access, then a path strictly under SystemRoot (WindowsApps is not), then no
// exe all give System. Only a process that passes every test is User, with no reason.
INSTANTIATE_TEST_SUITE_P(
    Table, Classify,
    ::testing::Values(
        ClassCase{"own_outranks_everything", proc(0, "ardentwave.exe", std::nullopt), true, ProcessClass::Own,
                  "Faz parte do Ardentwave"},
        ClassCase{"idle_process_pid0", proc(0, "System Idle Process", std::nullopt), false, ProcessClass::System,
                  "Núcleo do Windows"},
        ClassCase{"system_pid4_whatever_is_known", proc(4, "System", kUserExe), false, ProcessClass::System,
                  "Núcleo do Windows"},
        ClassCase{"critical", proc(700, "svchost.exe", kUserExe, [](FakeProcess& p) { p.critical = true; }), false,
                  ProcessClass::System, "Processo crítico do Windows"},
        ClassCase{"critical_unknown_goes_on",
                  proc(701, "tool.exe", kUserExe, [](FakeProcess& p) { p.critical = std::nullopt; }), false,
                  ProcessClass::User, std::nullopt},
        ClassCase{"session_zero", proc(702, "spoolsv.exe", "C:\\Windows\\System32\\spoolsv.exe",
                                       [](FakeProcess& p) { p.session = 0; }),
                  false, ProcessClass::Service, "Serviço (sessão 0)"},
        ClassCase{"security_name_any_case", proc(703, "MsMpEng.EXE", std::nullopt), false, ProcessClass::Security,
                  "Componente de segurança ou autenticação do Windows"},
        ClassCase{"security_name_dwm", proc(704, "dwm.exe", "C:\\Windows\\System32\\dwm.exe"), false,
                  ProcessClass::Security, "Componente de segurança ou autenticação do Windows"},
        ClassCase{"vendor_avast", proc(705, "AvastUI.exe", "C:\\Program Files\\AVAST Software\\Avast\\AvastUI.exe"),
                  false, ProcessClass::Security, "Antivírus — protegido por política"},
        ClassCase{"vendor_outranks_termination_and_windows_folder",
                  proc(706, "helper.exe", "C:\\Windows\\Kaspersky\\helper.exe",
                       [](FakeProcess& p) { p.allowed = kNoTerminate; }),
                  false, ProcessClass::Security, "Antivírus — protegido por política"},
        ClassCase{"vendor_defender_folder_is_row_one",
                  proc(707, "SenseIR.exe",
                       "C:\\ProgramData\\Microsoft\\Windows Defender Advanced Threat Protection\\SenseIR.exe"),
                  false, ProcessClass::Security, "Antivírus — protegido por política"},
        ClassCase{"vendor_atp_without_backslash_is_edr",
                  proc(708, "SenseIR.exe",
                       "C:\\Program Files\\Microsoft Windows Defender Advanced Threat Protection\\SenseIR.exe"),
                  false, ProcessClass::Security, "EDR — protegido por política"},
        ClassCase{"vendor_anyconnect", proc(709, "vpnui.exe", "C:\\Program Files (x86)\\Cisco\\AnyConnect\\vpnui.exe"),
                  false, ProcessClass::Security, "VPN corporativa — protegido por política"},
        ClassCase{"vendor_anticheat", proc(710, "EasyAntiCheat.exe", "C:\\Program Files (x86)\\EasyAntiCheat\\x.exe"),
                  false, ProcessClass::Security, "Anti-cheat — protegido por política"},
        ClassCase{"access_denied", proc(711, "other.exe", kUserExe, [](FakeProcess& p) { p.allowed = kNoTerminate; }),
                  false, ProcessClass::System, "Protegido pelo Windows ou pertence a outro usuário"},
        ClassCase{"under_system_root", proc(712, "notepad.exe", "C:\\WINDOWS\\notepad.exe"), false,
                  ProcessClass::System, "Componente do Windows"},
        ClassCase{"windowsapps_is_not_the_windows_folder",
                  proc(713, "app.exe", "C:\\WindowsApps\\Vendor.App\\app.exe"), false, ProcessClass::User,
                  std::nullopt},
        ClassCase{"other_system_root", proc(714, "x.exe", "D:\\WinNT\\x.exe"), false, ProcessClass::System,
                  "Componente do Windows", "d:\\winnt"},
        ClassCase{"no_executable", proc(715, "mystery.exe", std::nullopt), false, ProcessClass::System,
                  "Executável não identificado"},
        ClassCase{"plain_user_process", proc(716, "notepad++.exe", kUserExe), false, ProcessClass::User,
                  std::nullopt}),
    [](const ::testing::TestParamInfo<ClassCase>& i) { return std::string(i.param.label); });

// Another account's desktop (fast user switching): its processes are that
// user's, even to an elevated program that could open them; the program's
// own session and a session it cannot read decide nothing.
TEST(ClassifySessions, AnotherSessionsProcessIsNotTheUsers) {
    FakeProcesses api;
    FakeSystem system;
    // The classifier reads the session of this pid to compare the target's session against.
    api.own_pid = 900;
    api.add(proc(900, "ardentwave.exe", "C:\\Program Files\\Ardentwave\\ardentwave.exe"));
    // Session 2 differs from the session of the program's own process, which keeps the default.
    api.add(proc(901, "game.exe", "C:\\Games\\Game\\game.exe", [](FakeProcess& p) { p.session = 2; }));
    // Same exe in the default session. This is the control showing that only the session makes 901
    // different.
    api.add(proc(902, "game.exe", "C:\\Games\\Game\\game.exe"));
    const ProcessEnv env{api, system};
    // The target's session differs from the program's, so it counts as another user's process,
    // even when its exe would otherwise make it User.
    const auto other = classify_process(env, 901, "game.exe", "C:\\Games\\Game\\game.exe", false);
    EXPECT_EQ(other.cls, ProcessClass::System);
    EXPECT_EQ(other.reason, "Protegido pelo Windows ou pertence a outro usuário");
    EXPECT_EQ(classify_process(env, 902, "game.exe", "C:\\Games\\Game\\game.exe", false).cls, ProcessClass::User);

    api.own_pid = 999;  // the program's own session cannot be read
    // With no session of its own to compare against, the other-session rule is skipped, and 901
    // falls through to User.
    EXPECT_EQ(classify_process(env, 901, "game.exe", "C:\\Games\\Game\\game.exe", false).cls, ProcessClass::User);
}

TEST(ClassifyProcess, FailingSessionQueryMovesOn) {
    FakeProcesses api;
    FakeSystem system;
    // The process vanished from the table: every query by pid fails.
    const ProcessEnv env{api, system};
    // A failed session query does not stop classification. The next test, opening the missing pid
    // for the action, fails too and gives the reason for a process that is protected or belongs to
    // another user.
    const Classification c = classify_process(env, 900, "gone.exe", kUserExe, false);
    EXPECT_EQ(c.cls, ProcessClass::System);
    EXPECT_EQ(c.reason, "Protegido pelo Windows ou pertence a outro usuário");
}

// Containment is textual and strict after normalizing. The root itself is not inside, with or
// without a trailing backslash, and neither is a sibling that only shares the prefix. Case is
// ignored.
TEST(SystemRoot, MustLieStrictlyInside) {
    EXPECT_TRUE(is_under_system_root("C:\\Windows", "c:\\windows\\system32\\x.exe"));
    EXPECT_FALSE(is_under_system_root("C:\\Windows", "C:\\Windows\\"));
    EXPECT_FALSE(is_under_system_root("C:\\Windows", "C:\\Windows"));
    EXPECT_FALSE(is_under_system_root("C:\\Windows", "C:\\Windows.old\\x.exe"));
    // Read as Windows opens the path.
    EXPECT_TRUE(is_under_system_root("C:\\Windows", "C:\\Windows.\\System32\\cmd.exe"));
    // The '..' climbs back out of the root, so the resolved path lands under Users and is
    // rejected.
    EXPECT_FALSE(is_under_system_root("C:\\Windows", "C:\\Windows\\..\\Users\\x.exe"));
}

// With SystemRoot missing from the environment, the overload that takes a system falls back to
// C:\Windows. The drive letter still has to match.
TEST(SystemRoot, UnsetVariableMeansCWindows) {
    FakeSystem system;
    system.environment.clear();
    EXPECT_TRUE(is_under_system_root(system, "C:\\Windows\\explorer.exe"));
    EXPECT_FALSE(is_under_system_root(system, "D:\\Windows\\explorer.exe"));
}

// The cache key is a pid paired with a second value, and a different second value with the same
// pid counts as another instance. The classifier runs only on a miss.
TEST(ClassificationCacheTest, KeepsFirstClassUntilEmptiedAboveTheLimit) {
    ClassificationCache cache;
    int calls = 0;
    // Each classifier counts its calls, so the test can tell a hit (no call) from a miss (one
    // call).
    auto user = [&] {
        ++calls;
        return Classification{ProcessClass::User, std::nullopt};
    };
    auto system = [&] {
        ++calls;
        return Classification{ProcessClass::System, std::string(reason::kernel)};
    };
    EXPECT_EQ(cache.get_or_classify({10, 1}, user).cls, ProcessClass::User);
    // Later classifications of the same instance are not asked for.
    EXPECT_EQ(cache.get_or_classify({10, 1}, system).cls, ProcessClass::User);
    EXPECT_EQ(calls, 1);
    // A reused pid is another instance.
    EXPECT_EQ(cache.get_or_classify({10, 2}, system).cls, ProcessClass::System);

    // Inserting never trims the map, or this loop would not stop. The assertion below pins kLimit
    // + 1 at 4097, so kLimit is 4096.
    for (std::uint32_t pid = 100; cache.size() < ClassificationCache::kLimit + 1; ++pid)
        cache.get_or_classify({pid, 1}, user);
    ASSERT_EQ(cache.size(), 4097u);
    calls = 0;
    // 4097 entries: the next lookup empties the map first, so even a cached
    // instance is classified afresh.
    EXPECT_EQ(cache.get_or_classify({10, 1}, system).cls, ProcessClass::System);
    EXPECT_EQ(calls, 1);
    // After the map is emptied, only the entry just classified remains.
    EXPECT_EQ(cache.size(), 1u);
}

// ---- programs that are never a game ----------------------------------------------

struct GameRowCase {
    std::string label;
    // Compared in any case, so an upper-case store client name still matches its known kind.
    std::string name;
    ProcessClass category;
    bool may_be_game;
};
void PrintTo(const GameRowCase& c, std::ostream* os) { *os << c.label; }

class MayBeGameProcess : public ::testing::TestWithParam<GameRowCase> {};

// Builds an entry with only name and category set. A row may be a game only when it is User and
// its whole name is not on the known-program list, so a longer name that merely starts with a
// listed one (discord.exe.bak) may still be a game.
TEST_P(MayBeGameProcess, OnlyAUserProcessOfNoKnownOtherKind) {
    ProcessEntry e;
    e.name = GetParam().name;
    e.category = GetParam().category;
    EXPECT_EQ(may_be_game_process(e), GetParam().may_be_game);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MayBeGameProcess,
    ::testing::Values(GameRowCase{"Game", "cs2.exe", ProcessClass::User, true},
                      GameRowCase{"Chat", "Discord.exe", ProcessClass::User, false},
                      GameRowCase{"Browser", "chrome.exe", ProcessClass::User, false},
                      GameRowCase{"StoreClient", "STEAM.EXE", ProcessClass::User, false},
                      GameRowCase{"StoreHelper", "steamwebhelper.exe", ProcessClass::User, false},
                      GameRowCase{"Overlay", "NVIDIA Overlay.exe", ProcessClass::User, false},
                      GameRowCase{"NameThatOnlyStartsAlike", "discord.exe.bak", ProcessClass::User, true},
                      GameRowCase{"Security", "game.exe", ProcessClass::Security, false},
                      GameRowCase{"System", "game.exe", ProcessClass::System, false},
                      GameRowCase{"Service", "game.exe", ProcessClass::Service, false}),
    [](const auto& info) { return info.param.label; });

// known_program_kind gives a kind for listed names and nullopt otherwise, and program_kind_text
// gives that kind's Portuguese label. value() would throw on an unlisted name, so only listed
// names go through it.
TEST(KnownProgramKind, NamesEachKindInPortuguese) {
    EXPECT_EQ(program_kind_text(known_program_kind("Discord.exe").value()), "chat");
    EXPECT_EQ(program_kind_text(known_program_kind("msedge.exe").value()), "navegador");
    EXPECT_EQ(program_kind_text(known_program_kind("EpicGamesLauncher.exe").value()), "launcher ou loja de jogos");
    EXPECT_EQ(program_kind_text(known_program_kind("GameBar.exe").value()), "sobreposição de jogo");
    EXPECT_EQ(known_program_kind("eldenring.exe"), std::nullopt);
}

}  // namespace
}  // namespace aw::process
