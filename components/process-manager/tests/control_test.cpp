/*
 * Exercises four process actions through a FakeProcesses table: graceful close, forced
 * termination, priority and efficiency mode. Each action starts with check_target, which refuses
 * in a fixed order or returns the process's details plus an open handle. The action then works on
 * that handle, so a pid taken over after the check is left untouched. The tests also pin the close
 * outcomes and their log records, the previous level returned by set_priority, the throttling
 * values of each efficiency mode, wait_for_exit, and the tagged JSON of CloseOutcome.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "aw/common/log.hpp"
#include "aw/process/control.hpp"
#include "aw/test_support/fake_platform.hpp"

namespace aw::process {
namespace {

using test_support::FakeProcess;
using test_support::FakeProcesses;
using test_support::FakeSystem;
using test_support::OnClose;
using test_support::filetime_of;

// Start of every added process in whole seconds. A Target carries this value to name the instance,
// and a different value is treated as a reused pid.
constexpr std::uint64_t kStart = 1700000000;

class ControlTest : public ::testing::Test {
protected:
    // Pid 1 is the program's own process; the Refusals fixture adds it under the program's name.
    ControlTest() : env{api, system} { api.own_pid = 1; }

    // Adds a user-folder process with parent 500 and a 50 MiB working set, and returns the stored
    // entry so a caller can change fields afterwards.
    FakeProcess& add(std::uint32_t pid, std::string name, std::uint64_t start = kStart) {
        FakeProcess p;
        p.pid = pid;
        p.parent = 500;
        p.name = std::move(name);
        p.exe = "C:\\Users\\ana\\AppData\\Local\\" + p.name;
        // 1234567 ticks is about 0.12 s. A Target holding whole seconds must still match, so the
        // identity check ignores the part below one second.
        p.creation = filetime_of(start) + 1234567;  // sub-second part, as Windows has it
        p.working_set = 50 * 1024 * 1024;
        return api.add(std::move(p));
    }

    FakeProcesses api;
    FakeSystem system;
    // Holds references to api and system, so it must be declared after them, because members are
    // built in declaration order.
    ProcessEnv env;
    // Lower-case names. Refusals puts notepad.exe here and expects Notepad.exe to be refused, so
    // the lookup ignores case.
    NameSet protected_names;
};

// ---- the check ----------------------------------------------------------------

struct RefusalCase {
    const char* label;
    // Pid and start seconds of the instance the action is aimed at.
    Target target;
    ErrorKind kind;
    // Full CoreError::display() text, with the category prefix.
    std::string display;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class Refusals : public ControlTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    // One process per refusal. Pid 11 opens only for limited queries, 12 does not open at all, 13
    // runs in session 0, and 10 is on the protected list.
    void SetUp() override {
        add(1, "ardentwave.exe");
        add(10, "Notepad.exe");
        add(11, "locked.exe").allowed = win::access::query_limited_information;
        add(12, "hidden.exe").allowed = 0;
        add(13, "spoolsv.exe").session = 0;
        protected_names = {"notepad.exe"};
    }
};

TEST_P(Refusals, AreRefusedInOrderWithTheirTexts) {
    const RefusalCase& c = GetParam();
    // Every action starts with the same check.
    for (int action = 0; action < 4; ++action) {
        // Placeholder that every branch of the switch replaces.
        CoreError e = CoreError::win("");
        switch (action) {
            case 0: e = close_gracefully(env, c.target, protected_names, 0).error(); break;
            case 1: e = force_terminate(env, c.target, protected_names).error(); break;
            case 2: e = set_priority(env, c.target, protected_names, PriorityLevel::AboveNormal).error(); break;
            case 3: e = set_efficiency_mode(env, c.target, protected_names, EfficiencyMode::On).error(); break;
        }
        EXPECT_EQ(e.kind(), c.kind) << action;
        EXPECT_EQ(e.display(), c.display) << action;
    }
    // After all the refusals, no process may show a side effect: no WM_CLOSE received, no
    // termination, priority still normal, and throttling never set.
    for (const FakeProcess& p : api.procs) {
        EXPECT_EQ(p.closes_received, 0u);
        EXPECT_FALSE(p.terminated);
        EXPECT_EQ(p.priority, win::priority_class::normal);
        EXPECT_FALSE(p.throttling.has_value());
    }
}

// The order the rows show: a pid with no process is NotFound. A start that differs by even one
// second is Invalid as reused, even for the program's own pid. After that come Denied for the own
// process, a session 0 service, missing access and the protected list, each naming the process.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        RefusalCase{"ended", {77, kStart}, ErrorKind::NotFound, "Não encontrado: processo 77 já encerrado"},
        RefusalCase{"pid_reused", {10, kStart - 5}, ErrorKind::Invalid,
                    "Parâmetro inválido: PID 10 foi reutilizado por outro processo"},
        // The identity check comes before the class: a stale target of the
        // program's own pid is refused as reused.
        RefusalCase{"identity_before_class", {1, kStart + 1}, ErrorKind::Invalid,
                    "Parâmetro inválido: PID 1 foi reutilizado por outro processo"},
        RefusalCase{"own_process", {1, kStart}, ErrorKind::Denied,
                    "Operação bloqueada: ardentwave.exe: Faz parte do Ardentwave"},
        RefusalCase{"service", {13, kStart}, ErrorKind::Denied, "Operação bloqueada: spoolsv.exe: Serviço (sessão 0)"},
        RefusalCase{"cannot_be_opened_for_the_action", {11, kStart}, ErrorKind::Denied,
                    "Operação bloqueada: locked.exe: Protegido pelo Windows ou pertence a outro usuário"},
        RefusalCase{"cannot_be_opened_at_all", {12, kStart}, ErrorKind::Denied,
                    "Operação bloqueada: hidden.exe: Protegido pelo Windows ou pertence a outro usuário"},
        RefusalCase{"protected_list", {10, kStart}, ErrorKind::Denied,
                    "Operação bloqueada: Notepad.exe está na sua lista de proteção"}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.label); });

TEST_F(ControlTest, CheckReportsTheProcessAndKeepsItsHandle) {
    add(20, "game.exe");
    // Asks for terminate access. On success the result carries the name, exe and memory as read,
    // plus an open handle for the same pid.
    auto checked = check_target(env, {20, kStart}, protected_names, win::access::terminate);
    ASSERT_TRUE(checked.has_value()) << checked.error().display();
    EXPECT_EQ(checked->process.name, "game.exe");
    EXPECT_EQ(checked->process.exe, "C:\\Users\\ana\\AppData\\Local\\game.exe");
    EXPECT_EQ(checked->process.mem, 50u * 1024 * 1024);
    ASSERT_NE(checked->handle, nullptr);
    EXPECT_EQ(checked->handle->pid(), 20u);
}

// ---- graceful close -------------------------------------------------------------

TEST_F(ControlTest, ClosedWhenItEndsWithinTheWait) {
    // Two real windows, and each is sent a WM_CLOSE.
    add(30, "editor.exe").with_window("Documento").with_window("Segunda janela");
    aw::log::CaptureSink sink;
    auto out = close_gracefully(env, {30, kStart}, protected_names, 5000);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    // Reported as graceful, with the freed memory equal to the working set that the check read.
    EXPECT_EQ(*out, CloseOutcome::closed("editor.exe", true, 50u * 1024 * 1024));
    // One Info record for the whole close, carrying the window count rather than one record per
    // window.
    ASSERT_EQ(sink.count("WM_CLOSE enviado"), 1u);
    const auto rec = sink.records().front();
    EXPECT_EQ(rec.level, aw::log::Level::Info);
    EXPECT_EQ(rec.target, "aw_process");
    EXPECT_EQ(rec.fields_json, R"({"message":"WM_CLOSE enviado","pid":30,"name":"editor.exe","windows":2})");
}

TEST_F(ControlTest, ProcessEndedBeforeTheWaitCountsAsClosed) {
    FakeProcess& p = add(31, "quick.exe").with_window("Um").with_window("Dois");
    // The process exits as soon as it receives its first WM_CLOSE.
    p.on_close = OnClose::ExitAtOnce;
    auto out = close_gracefully(env, {31, kStart}, protected_names, 5000);
    ASSERT_TRUE(out.has_value());
    // Gone after the first WM_CLOSE: the second post failed, the wait on the
    // handle still sees the end.
    EXPECT_EQ(*out, CloseOutcome::closed("quick.exe", true, 50u * 1024 * 1024));
}

TEST_F(ControlTest, StillRunningCountsTheWindowsAsked) {
    FakeProcess& p = add(32, "word.exe").with_window("Relatório").with_window("Rascunho");
    // Ignores WM_CLOSE, so the wait runs out with the process still alive.
    p.on_close = OnClose::Ignore;
    p.with_window("owned dialog").windows.back().owned = true;  // not asked
    auto out = close_gracefully(env, {32, kStart}, protected_names, 5000);
    ASSERT_TRUE(out.has_value());
    // still_running counts the two windows that were sent WM_CLOSE, not the three windows the
    // process has, and closes_received confirms that exactly two were sent.
    EXPECT_EQ(*out, CloseOutcome::still_running("word.exe", 2));
    EXPECT_EQ(api.running(32)->closes_received, 2u);
}

// Each window fails one test for a real window: hidden, empty title, owned or cloaked. None gets
// WM_CLOSE, the outcome is no_window, and nothing is logged.
TEST_F(ControlTest, NoRealWindowLeavesTheProcessAlone) {
    FakeProcess& p = add(33, "tray.exe");
    p.with_window("hidden").windows.back().visible = false;
    p.with_window("").windows.back().title_length = 0;
    p.with_window("owned").windows.back().owned = true;
    p.with_window("cloaked").windows.back().cloaked = true;
    aw::log::CaptureSink sink;
    auto out = close_gracefully(env, {33, kStart}, protected_names, 5000);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, CloseOutcome::no_window("tray.exe"));
    EXPECT_EQ(api.running(33)->closes_received, 0u);
    EXPECT_TRUE(sink.records().empty());
}

TEST_F(ControlTest, ForcedTerminationIsReportedClosedEvenIfItLingers) {
    // survives_terminate keeps the process in the table after it is terminated. The outcome is
    // still closed, with graceful false and the working set as the freed memory.
    add(40, "hung.exe").survives_terminate = true;
    aw::log::CaptureSink sink;
    auto out = force_terminate(env, {40, kStart}, protected_names);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(*out, CloseOutcome::closed("hung.exe", false, 50u * 1024 * 1024));
    EXPECT_TRUE(api.running(40)->terminated);
    // Exactly one Warn record marks the user-confirmed forced end.
    ASSERT_EQ(sink.records().size(), 1u);
    EXPECT_EQ(sink.records()[0].level, aw::log::Level::Warn);
    EXPECT_EQ(sink.records()[0].target, "aw_process");
    EXPECT_EQ(sink.records()[0].fields_json,
              R"({"message":"encerramento forçado confirmado pelo usuário","pid":40,"name":"hung.exe"})");
}

// ---- a pid reused before or during the action ------------------------------------

TEST_F(ControlTest, PidReusedBetweenListAndActionIsRefusedOnTheHandle) {
    add(50, "notepad.exe").with_window("Notas");
    const Target chosen{50, kStart};  // as the process list showed it
    FakeProcess successor;
    successor.name = "notepad.exe";
    successor.exe = "C:\\Users\\ana\\AppData\\Local\\notepad.exe";
    successor.creation = filetime_of(kStart + 30);
    successor.with_window("Outras notas");
    // The successor holds pid 50 with a start 30 s later. The check compares that start against
    // the Target and refuses the pid as reused before anything is sent.
    api.reuse_pid(50, successor);

    auto close = close_gracefully(env, chosen, protected_names, 5000);
    ASSERT_FALSE(close.has_value());
    EXPECT_EQ(close.error().display(), "Parâmetro inválido: PID 50 foi reutilizado por outro processo");
    auto force = force_terminate(env, chosen, protected_names);
    ASSERT_FALSE(force.has_value());
    EXPECT_EQ(force.error().kind(), ErrorKind::Invalid);
    // The successor, with the same name and a window of its own, receives nothing from either
    // action.
    EXPECT_EQ(api.running(50)->closes_received, 0u);
    EXPECT_FALSE(api.running(50)->terminated);
}

TEST_F(ControlTest, ActionGoesToTheCheckedInstanceNotToWhoeverHasThePidLater) {
    add(51, "app.exe");
    // After the check opened the process, the pid changes hands (a double can
    // do what Windows prevents while the handle is open).
    api.on_session_query = [](FakeProcesses& a, std::uint32_t pid) {
        if (pid != 51 || a.procs.size() > 1) return;
        FakeProcess successor;
        successor.name = "app.exe";
        successor.exe = "C:\\Users\\ana\\AppData\\Local\\app.exe";
        successor.creation = filetime_of(kStart + 60);
        a.reuse_pid(51, successor);
    };
    // Termination succeeds because it goes through the handle of the checked instance.
    auto out = force_terminate(env, {51, kStart}, protected_names);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    ASSERT_NE(api.running(51), nullptr);
    // The process that now holds pid 51 was not terminated.
    EXPECT_FALSE(api.running(51)->terminated);
}

// ---- priority and efficiency mode --------------------------------------------------

TEST_F(ControlTest, SetPriorityGivesThePreviousLevel) {
    add(60, "game.exe");
    // set_priority returns the level in effect before the change: Normal first, then AboveNormal.
    auto prev = set_priority(env, {60, kStart}, protected_names, PriorityLevel::AboveNormal);
    ASSERT_TRUE(prev.has_value()) << prev.error().display();
    EXPECT_EQ(*prev, PriorityLevel::Normal);
    EXPECT_EQ(api.running(60)->priority, win::priority_class::above_normal);
    // get_priority reads the class back by pid and maps it to a PriorityLevel.
    EXPECT_EQ(get_priority(api, 60), PriorityLevel::AboveNormal);

    prev = set_priority(env, {60, kStart}, protected_names, PriorityLevel::BelowNormal);
    ASSERT_TRUE(prev.has_value());
    EXPECT_EQ(*prev, PriorityLevel::AboveNormal);
}

TEST_F(ControlTest, PreviousHighPriorityReadsAsNone) {
    // High has no PriorityLevel, so both get_priority and the previous level returned by
    // set_priority read as nullopt. An unknown pid is nullopt too.
    add(61, "encoder.exe").priority = win::priority_class::high;
    EXPECT_EQ(get_priority(api, 61), std::nullopt);
    auto prev = set_priority(env, {61, kStart}, protected_names, PriorityLevel::Normal);
    ASSERT_TRUE(prev.has_value());
    EXPECT_EQ(*prev, std::nullopt);
    EXPECT_EQ(get_priority(api, 999), std::nullopt);
}

TEST_F(ControlTest, WindowsFailureIsWinWithTheSystemMessage) {
    // set_info_error makes the information setters of the process fail with that code. Both
    // actions turn the failure into a Win CoreError equal to win_error of the code.
    add(62, "stubborn.exe").set_info_error = win::codes::access_denied;
    auto prio = set_priority(env, {62, kStart}, protected_names, PriorityLevel::Normal);
    ASSERT_FALSE(prio.has_value());
    EXPECT_EQ(prio.error(), win::win_error(win::codes::access_denied));
    auto eco = set_efficiency_mode(env, {62, kStart}, protected_names, EfficiencyMode::On);
    ASSERT_FALSE(eco.has_value());
    EXPECT_EQ(eco.error().kind(), ErrorKind::Win);
}

// Values of the throttling triple for each mode: On is {1,1,1}, Off clears only the last value,
// and Default keeps only the first.
TEST_F(ControlTest, EfficiencyModesSetTheirMasks) {
    add(63, "sync.exe");
    const Target t{63, kStart};
    ASSERT_TRUE(set_efficiency_mode(env, t, protected_names, EfficiencyMode::On).has_value());
    EXPECT_EQ(api.running(63)->throttling, (win::PowerThrottlingState{1, 1, 1}));
    ASSERT_TRUE(set_efficiency_mode(env, t, protected_names, EfficiencyMode::Off).has_value());
    EXPECT_EQ(api.running(63)->throttling, (win::PowerThrottlingState{1, 1, 0}));
    ASSERT_TRUE(set_efficiency_mode(env, t, protected_names, EfficiencyMode::Default).has_value());
    EXPECT_EQ(api.running(63)->throttling, (win::PowerThrottlingState{1, 0, 0}));
}

// True when the pid does not exist, false while it runs. When the process opens only for limited
// queries, the result is also false, so an exit that cannot be confirmed is never reported as
// ended.
TEST_F(ControlTest, WaitForExit) {
    add(70, "running.exe");
    EXPECT_FALSE(wait_for_exit(api, 70, 100));
    EXPECT_TRUE(wait_for_exit(api, 71, 100));  // no such pid
    api.running(70)->allowed = win::access::query_limited_information;
    EXPECT_FALSE(wait_for_exit(api, 70, 100));  // cannot tell: not ended
}

// ---- the outcome's JSON -------------------------------------------------------------

struct OutcomeCase {
    const char* label;
    CloseOutcome outcome;
    std::string json;
};
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.label; }

class OutcomeJson : public ::testing::TestWithParam<OutcomeCase> {};

// close_outcome_json tags each variant with kind and writes only that variant's fields: graceful
// and freed_mem for closed, the window count for still_running, and just the name for no_window.
TEST_P(OutcomeJson, IsTaggedByKind) {
    EXPECT_EQ(aw::to_compact(close_outcome_json(GetParam().outcome)), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OutcomeJson,
    ::testing::Values(
        OutcomeCase{"closed", CloseOutcome::closed("a.exe", true, 1024),
                    R"({"kind":"closed","name":"a.exe","graceful":true,"freed_mem":1024})"},
        OutcomeCase{"forced", CloseOutcome::closed("b.exe", false, 0),
                    R"({"kind":"closed","name":"b.exe","graceful":false,"freed_mem":0})"},
        OutcomeCase{"still_running", CloseOutcome::still_running("c.exe", 3),
                    R"({"kind":"still_running","name":"c.exe","windows":3})"},
        OutcomeCase{"no_window", CloseOutcome::no_window("d.exe"), R"({"kind":"no_window","name":"d.exe"})"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& i) { return std::string(i.param.label); });

// The text is the enum member's name, not a Portuguese label.
TEST(PriorityLevelText, IsTheVariantName) {
    EXPECT_EQ(priority_level_text(PriorityLevel::BelowNormal), "BelowNormal");
    EXPECT_EQ(priority_level_text(PriorityLevel::Normal), "Normal");
    EXPECT_EQ(priority_level_text(PriorityLevel::AboveNormal), "AboveNormal");
}

}  // namespace
}  // namespace aw::process
