// Every command and thread that changes the machine, run on the simulated
// default machine while the journal cannot be written (a trigger refusing
// the inserts, or another program holding the write lock): the machine is
// left as it was or the change is in the journal, never an answer of success
// with no row. And every path that decides what a process may suffer, run
// while the stored protection lists cannot be read: nothing protected is
// closed, lowered or throttled, and the answer says why.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <set>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

#include "lib/automation_services.hpp"
#include "automation/automation_document.hpp"
#include "aw/common/log.hpp"
#include "aw/gaming/engine.hpp"
#include "aw/gaming/profiles.hpp"
#include "aw/optimize/plan.hpp"
#include "aw/process/control.hpp"
#include "aw/startup/startup.hpp"
#include "aw/win/power_settings.hpp"
#include "aw/win/system.hpp"
#include "aw/test_support/eventually.hpp"
#include "lib/app.hpp"
#include "support/sim_transport_fixture.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;
using testing_support::Reply;

constexpr std::uint32_t kSpotify = 8420;   // closes when asked
constexpr std::uint32_t kEpic = 9012;      // closes when asked
constexpr const char* kBg3 = "D:\\SteamLibrary\\steamapps\\common\\Baldurs Gate 3\\bin\\bg3.exe";
constexpr const char* kUserTemp = "C:\\Users\\lucas\\AppData\\Local\\Temp";

// The cases' own functions reach into the fixture, so it is all public.
class MachineFixture : public testing_support::SimTransportTest {
public:
    MachineFixture() : SimTransportTest("aw-journal-guard") {}
    using SimTransportTest::post;
    using SimTransportTest::state_;

    void SetUp() override {
        SimTransportTest::SetUp();
        if (HasFatalFailure()) return;
        state_->gaming = std::make_shared<gaming::GamingEngine>(state_->store, state_->monitor, state_->platform);
        state_->automation = std::make_shared<automation::AutomationDocument>(state_->store);
        ASSERT_EQ(sqlite3_open((root_ / "ardentwave.db").string().c_str(), &raw_), SQLITE_OK);
    }
    void TearDown() override {
        if (raw_ != nullptr) {
            (void)sqlite3_exec(raw_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(raw_);
        }
        SimTransportTest::TearDown();
    }

    // SQL on a second connection, as another program would run it.
    void sql(const std::string& statement) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(raw_, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }

    // {"pid", "start_time"} of a running process of the machine.
    aw::json target(std::uint32_t pid) {
        const auto record = state_->platform.processes->query(pid);
        EXPECT_TRUE(record.has_value()) << pid;
        for (const auto& row : post("processes", aw::json::object()).body)
            if (row["pid"] == pid) return {{"pid", pid}, {"start_time", row["start_time"]}};
        ADD_FAILURE() << "no process " << pid << " in the list";
        return {{"pid", pid}, {"start_time", 0}};
    }
    bool running(std::uint32_t pid) { return state_->platform.processes->query(pid).has_value(); }

    std::string active_scheme() { return win::active_power_scheme(*state_->platform.power).value_or("?"); }
    std::size_t temp_files() {
        std::size_t n = 0;
        const auto folder = state_->platform.system->local_path(kUserTemp);
        if (!folder) return 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(*folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            n += it->is_regular_file();
        return n;
    }
    // Baldur's Gate 3 on the dedicated GPU, as game_graphics_set takes it, and
    // what its exe's preference reads.
    aw::json graphics_gpu_on() {
        EXPECT_TRUE(gaming::learn_known_exes(*state_->store, "steam:1086940", {kBg3}));
        return aw::json{{"gameId", "steam:1086940"}, {"setting", "gpu"}, {"on", true}};
    }
    std::string gpu_preference() { return win::get_gpu_preference(*state_->platform.registry, kBg3).value_or("-"); }
    // A fresh plan's startup actions, as optimize_execute takes them.
    aw::json plan_of_startup_actions() {
        const Reply plan = post("optimize_plan", aw::json::object());
        aw::json ids = aw::json::array();
        for (const auto& a : plan.body["actions"])
            if (a["kind"]["type"] == "disable_startup") ids.push_back(a["id"]);
        EXPECT_FALSE(ids.empty()) << plan.text;
        return aw::json{{"planId", plan.body["id"]}, {"actionIds", ids}};
    }
    std::string startup_state() {
        std::string out;
        for (const auto& e : startup::list_startup_entries(startup::startup_context(state_->platform)))
            out += e.id + (e.enabled ? "=1;" : "=0;");
        return out;
    }
    // Every row of the journal with its status.
    std::string journal() {
        std::string out;
        const auto ops = state_->store->list_operations(1000);
        if (!ops) return "?";
        for (const auto& op : *ops)
            out += op.category + ":" + std::string(store::status_word(op.status)) + ";";
        return out;
    }

    // Only the weekly cleanup due at the automation's next tick.
    aw::json weekly_cleanup_due() {
        Config config;
        config.daily_diagnostic = false;
        config.weekly_startup_check = false;
        config.weekly_cleanup = true;
        EXPECT_TRUE(save_automation_config(*state_->store, config));
        return aw::json::object();
    }
    // One automation tick; the thread answers no one.
    Reply automation_tick() {
        automation::AutomationRunner runner(program_automation_services(shell_, state_));
        runner.advance_and_tick(0);
        return Reply{200, nullptr, "null"};
    }

    sqlite3* raw_ = nullptr;
};

// ---- the journal cannot be written ----------------------------------------------------------

enum class Unwritable { Trigger, WriteLock };

struct ChangeCase {
    const char* name;
    // Done while the journal can still be written; answers the arguments.
    std::function<aw::json(MachineFixture&)> prepare;
    // The command, or empty for the automation's weekly cleanup.
    const char* command;
    // What the change would alter on the machine.
    std::function<std::string(MachineFixture&)> machine;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class UnwritableJournal : public MachineFixture,
                          public ::testing::WithParamInterface<std::tuple<Unwritable, ChangeCase>> {};

TEST_P(UnwritableJournal, LeavesTheMachineAsItWasOrJournalsTheChange) {
    const auto& [how, c] = GetParam();
    const aw::json args = c.prepare(*this);
    const std::string machine_before = c.machine(*this);
    const std::string journal_before = journal();

    if (how == Unwritable::Trigger) {
        sql("CREATE TRIGGER no_op BEFORE INSERT ON operations BEGIN SELECT RAISE(FAIL, 'diário recusado'); END;"
            "CREATE TRIGGER no_restore BEFORE INSERT ON pending_restore BEGIN SELECT RAISE(FAIL, 'diário recusado'); "
            "END");
    } else {
        sql("BEGIN IMMEDIATE");
    }
    const bool thread = std::string_view(c.command).empty();
    const Reply answer = thread ? automation_tick() : post(c.command, args);
    if (how == Unwritable::Trigger) {
        sql("DROP TRIGGER no_op; DROP TRIGGER no_restore");
    } else {
        sql("ROLLBACK");
    }

    const std::string machine_after = c.machine(*this);
    const bool journalled = journal() != journal_before;
    if (machine_after != machine_before) {
        EXPECT_TRUE(journalled) << "changed with no row: " << machine_before << " -> " << machine_after;
    }
    // What was not made is not passed off as done: the answer gives the
    // database's error (as the refusal, or as the outcome of each step).
    if (!journalled && !thread) {
        EXPECT_NE(answer.text.find("Banco de dados: "), std::string::npos) << answer.status << " " << answer.text;
    }
}

aw::json no_args(MachineFixture&) { return aw::json::object(); }

// boost_start's arguments for a known game of the default machine; `more`
// adds or replaces options.
aw::json session_args(aw::json close, const aw::json& more = aw::json::object()) {
    aw::json options = {{"game_id", "steam:1086940"},
                        {"close", std::move(close)},
                        {"power", false},
                        {"priority", false},
                        {"launch", false}};
    options.update(more);
    return {{"options", std::move(options)}};
}

const ChangeCase kChanges[] = {
    {"GraphicsSetting",
     [](MachineFixture& f) { return f.graphics_gpu_on(); },
     "game_graphics_set",
     [](MachineFixture& f) { return f.gpu_preference(); }},
    {"WorkProfilePower",
     [](MachineFixture&) { return aw::json{{"id", "performance"}, {"targets", aw::json::array()}, {"power", true}}; },
     "work_profile_apply", [](MachineFixture& f) { return f.active_scheme(); }},
    {"WorkProfileCloses",
     [](MachineFixture& f) {
         return aw::json{{"id", "performance"}, {"targets", aw::json::array({f.target(kEpic)})}, {"power", false}};
     },
     "work_profile_apply", [](MachineFixture& f) { return std::to_string(f.running(kEpic)); }},
    {"SessionCloses",
     [](MachineFixture& f) { return session_args(aw::json::array({f.target(kEpic)})); },
     "boost_start", [](MachineFixture& f) { return std::to_string(f.running(kEpic)); }},
    {"ProcessClose", [](MachineFixture& f) { return aw::json{{"target", f.target(kEpic)}}; }, "process_close",
     [](MachineFixture& f) { return std::to_string(f.running(kEpic)); }},
    {"ProcessForce", [](MachineFixture& f) { return aw::json{{"target", f.target(kEpic)}, {"confirm", true}}; },
     "process_force", [](MachineFixture& f) { return std::to_string(f.running(kEpic)); }},
    {"Rollback",
     [](MachineFixture& f) {
         const Reply applied =
             f.post("work_profile_apply", {{"id", "performance"}, {"targets", aw::json::array()}, {"power", true}});
         EXPECT_EQ(applied.status, 200u) << applied.text;
         return aw::json{{"id", applied.body["power_op"]}};
     },
     "op_rollback", [](MachineFixture& f) { return f.active_scheme(); }},
    {"Startup",
     [](MachineFixture& f) {
         const auto entries = startup::list_startup_entries(startup::startup_context(f.state_->platform));
         for (const auto& e : entries)
             if (e.enabled) return aw::json{{"id", e.id}, {"enabled", false}};
         ADD_FAILURE() << "no enabled startup entry";
         return aw::json::object();
     },
     "startup_set", [](MachineFixture& f) { return f.startup_state(); }},
    {"Cleanup", [](MachineFixture&) { return aw::json{{"categories", {"user_temp"}}, {"confirmPermanent", false}}; },
     "cleanup_run", [](MachineFixture& f) { return std::to_string(f.temp_files()); }},
    {"Plan",
     [](MachineFixture& f) { return f.plan_of_startup_actions(); },
     "optimize_execute", [](MachineFixture& f) { return f.startup_state(); }},
    {"WeeklyCleanup", [](MachineFixture& f) { return f.weekly_cleanup_due(); }, "", [](MachineFixture& f) { return std::to_string(f.temp_files()); }},
};

INSTANTIATE_TEST_SUITE_P(
    Changes, UnwritableJournal, ::testing::Combine(::testing::Values(Unwritable::Trigger, Unwritable::WriteLock),
                                                   ::testing::ValuesIn(kChanges)),
    [](const ::testing::TestParamInfo<std::tuple<Unwritable, ChangeCase>>& i) {
        return std::string(std::get<0>(i.param) == Unwritable::Trigger ? "Trigger_" : "WriteLock_") +
               std::get<1>(i.param).name;
    });

// ---- the protection lists cannot be read ------------------------------------------------------

constexpr std::string_view kListsUnreadable = "\"Banco de dados: as listas de proteção gravadas não puderam ser lidas";

struct StoredLists {
    const char* name;
    const char* text;
};
void PrintTo(const StoredLists& c, std::ostream* os) { *os << c.name; }

struct ProtectionPath {
    const char* name;
    const char* command;
    std::function<aw::json(MachineFixture&)> args;
};
void PrintTo(const ProtectionPath& c, std::ostream* os) { *os << c.name; }

class UnreadableLists : public MachineFixture,
                        public ::testing::WithParamInterface<std::tuple<StoredLists, ProtectionPath>> {};

TEST_P(UnreadableLists, NothingProtectedIsTouchedAndTheAnswerSaysWhy) {
    const auto& [stored, path] = GetParam();
    // Spotify is protected by the user, and the lists are damaged on disk as
    // the start-up found them.
    sql(std::string("INSERT OR REPLACE INTO settings VALUES ('lists', '") + stored.text + "')");
    {
        auto slot = state_->lists.write();
        slot->lists.protected_names = {};
        slot->stored_unread = true;
    }
    const aw::json args = path.args(*this);
    const std::string before = journal();
    const auto priority_before = process::get_priority(*state_->platform.processes, kSpotify);

    if (std::string_view(path.command).empty()) {
        // The automation asks before an automatic session.
        auto services = program_automation_services(shell_, state_);
        auto lists = services.protection_lists();
        ASSERT_FALSE(lists.has_value());
        EXPECT_EQ(lists.error().kind(), ErrorKind::Db);
    } else {
        const Reply answer = post(path.command, args);
        EXPECT_EQ(answer.status, 400u) << answer.text;
        EXPECT_TRUE(answer.text.starts_with(kListsUnreadable)) << answer.text;
    }
    EXPECT_TRUE(running(kSpotify));
    EXPECT_EQ(journal(), before);
    EXPECT_EQ(process::get_priority(*state_->platform.processes, kSpotify), priority_before);
    EXPECT_FALSE(gaming::current_session(*state_->gaming).has_value());
}

const ProtectionPath kPaths[] = {
    {"ListsGet", "lists_get", no_args},
    {"ProcessClose", "process_close", [](MachineFixture& f) { return aw::json{{"target", f.target(kSpotify)}}; }},
    {"ProcessForce", "process_force",
     [](MachineFixture& f) { return aw::json{{"target", f.target(kSpotify)}, {"confirm", true}}; }},
    {"WorkProfilePreview", "work_profile_preview", [](MachineFixture&) { return aw::json{{"id", "performance"}}; }},
    {"WorkProfileApply", "work_profile_apply",
     [](MachineFixture& f) {
         return aw::json{{"id", "performance"}, {"targets", aw::json::array({f.target(kSpotify)})}, {"power", true}};
     }},
    {"BoostPreview", "boost_preview", [](MachineFixture&) { return aw::json{{"gameId", "steam:1086940"}}; }},
    {"BoostStart", "boost_start",
     [](MachineFixture& f) {
         return session_args(aw::json::array({f.target(kSpotify)}),
                             {{"priority", true}, {"reduce", {"spotify.exe", "discord.exe"}}});
     }},
    {"AutomaticSession", "", no_args},
};

INSTANTIATE_TEST_SUITE_P(
    Paths, UnreadableLists,
    ::testing::Combine(::testing::Values(StoredLists{"NotJson", R"({"protected":["spotify.exe")"},
                                         StoredLists{"ElementOfWrongType", R"({"protected":["spotify.exe",7],"optimize":[]})"},
                                         StoredLists{"ArrayOfOneList", R"([["spotify.exe"]])"}),
                       ::testing::ValuesIn(kPaths)),
    [](const ::testing::TestParamInfo<std::tuple<StoredLists, ProtectionPath>>& i) {
        return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
    });

// Only what acts on a process waits for the lists: a plan's cleanup and its
// startup change run, its close of a process the user protects fails with
// why, and the process keeps running.
TEST_F(MachineFixture, APlanRunsItsOtherActionsWhileTheListsCannotBeRead) {
    sql(R"(INSERT OR REPLACE INTO settings VALUES ('lists', '{"protected":["spotify.exe"'))");
    state_->lists.write()->stored_unread = true;
    const aw::json spotify = target(kSpotify);
    const auto entries = startup::list_startup_entries(startup::startup_context(state_->platform));
    const auto enabled = std::ranges::find_if(entries, [](const auto& e) { return e.enabled; });
    ASSERT_NE(enabled, entries.end());
    const std::size_t temp_before = temp_files();
    ASSERT_GT(temp_before, 0u);

    optimize::OptimizationPlan plan;
    plan.id = "plan-1-1";
    plan.created_at = state_->monitor->clock().wall_ms();
    const auto action = [](std::string id, optimize::ActionKind kind) {
        optimize::PlanAction a;
        a.id = std::move(id);
        a.title = a.id;
        a.kind = std::move(kind);
        return a;
    };
    plan.actions = {
        action("act-close", optimize::CloseProcessKind{kSpotify, spotify["start_time"].get<std::uint64_t>(), "Spotify.exe"}),
        action("act-clean", optimize::CleanKind{cleanup::CleanupCategory::UserTemp}),
        action("act-startup", optimize::DisableStartupKind{enabled->id, enabled->name})};
    *state_->last_plan.lock() = LastPlan{plan.id, plan.created_at, plan};

    const Reply run = post("optimize_execute", {{"planId", plan.id}, {"actionIds", {"act-close", "act-clean", "act-startup"}}});
    ASSERT_EQ(run.status, 200u) << run.text;
    std::set<std::string> completed;
    for (const auto& o : run.body["completed"]) completed.insert(o["action_id"].get<std::string>());
    EXPECT_EQ(completed, (std::set<std::string>{"act-clean", "act-startup"})) << run.text;
    ASSERT_EQ(run.body["failed"].size(), 1u) << run.text;
    EXPECT_EQ(run.body["failed"][0]["action_id"], "act-close");
    EXPECT_TRUE(run.body["failed"][0]["message"].get<std::string>().starts_with(kListsUnreadable.substr(1)))
        << run.text;
    EXPECT_TRUE(running(kSpotify));
    EXPECT_LT(temp_files(), temp_before);
    EXPECT_NE(startup_state().find(enabled->id + "=0;"), std::string::npos);
}

// A session that only measures acts on no process: it may start.
TEST_F(MachineFixture, AMeasuringSessionStartsWhileTheListsCannotBeRead) {
    sql(R"(INSERT OR REPLACE INTO settings VALUES ('lists', '{"protected":'))");
    state_->lists.write()->stored_unread = true;
    const Reply started = post("boost_start", session_args(aw::json::array(), {{"measure_only", true}}));
    EXPECT_EQ(started.status, 200u) << started.text;
    EXPECT_EQ(post("boost_stop", aw::json::object()).status, 200u);
}

// ---- the database fails after the change ----------------------------------------------------

// The database's own text for a full disk, which says that nothing changed.
constexpr std::string_view kDiskFull =
    "o disco da pasta de dados está cheio; nada foi alterado. Libere espaço no disco e tente de novo";

// Every command that changes the machine, with the database failing every
// write after the change (the finished history row, the run, the undo's
// end) while the planned row before it goes in: the change is made, and the
// answer is no refusal. It says what was done and what the history could not
// record, never that nothing changed.
struct RecordCase {
    const char* name;
    std::function<aw::json(MachineFixture&)> prepare;
    const char* command;
    std::function<std::string(MachineFixture&)> machine;
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecordFailsAfterTheChange : public MachineFixture, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordFailsAfterTheChange, AnswersWhatWasDoneAndWhatWasNotRecorded) {
    const RecordCase& c = GetParam();
    const aw::json args = c.prepare(*this);
    const std::string machine_before = c.machine(*this);
    const std::string refuse = "BEGIN SELECT RAISE(FAIL, '" + std::string(kDiskFull) + "'); END;";
    sql("CREATE TRIGGER full_row BEFORE INSERT ON operations WHEN NEW.status <> 'planned' " + refuse +
        "CREATE TRIGGER full_undo BEFORE UPDATE ON operations WHEN NEW.status = 'rolled_back' " + refuse +
        "CREATE TRIGGER full_run BEFORE INSERT ON runs " + refuse);
    const Reply answer = post(c.command, args);
    sql("DROP TRIGGER full_row; DROP TRIGGER full_undo; DROP TRIGGER full_run");

    EXPECT_NE(c.machine(*this), machine_before) << "the change was not made";
    ASSERT_EQ(answer.status, 200u) << answer.text;
    EXPECT_EQ(answer.text.find("nada foi alterado"), std::string::npos) << answer.text;
    ASSERT_TRUE(answer.body["unrecorded"].is_string()) << answer.text;
    EXPECT_TRUE(answer.body["unrecorded"].get<std::string>().ends_with(
        ", mas o histórico não pôde registrar isso (o disco da pasta de dados está cheio)."))
        << answer.text;
}

aw::json enabled_startup_entry_off(MachineFixture& f) {
    for (const auto& e : startup::list_startup_entries(startup::startup_context(f.state_->platform)))
        if (e.enabled) return aw::json{{"id", e.id}, {"enabled", false}};
    ADD_FAILURE() << "no enabled startup entry";
    return aw::json::object();
}

const RecordCase kRecords[] = {
    {"Startup", enabled_startup_entry_off, "startup_set", [](MachineFixture& f) { return f.startup_state(); }},
    {"GraphicsSetting",
     [](MachineFixture& f) { return f.graphics_gpu_on(); },
     "game_graphics_set",
     [](MachineFixture& f) { return f.gpu_preference(); }},
    {"WorkProfileCloses",
     [](MachineFixture& f) {
         return aw::json{{"id", "performance"}, {"targets", aw::json::array({f.target(kEpic)})}, {"power", false}};
     },
     "work_profile_apply", [](MachineFixture& f) { return std::to_string(f.running(kEpic)); }},
    {"WorkProfilePower",
     [](MachineFixture&) { return aw::json{{"id", "performance"}, {"targets", aw::json::array()}, {"power", true}}; },
     "work_profile_apply", [](MachineFixture& f) { return f.active_scheme(); }},
    {"PlanStartup",
     [](MachineFixture& f) { return f.plan_of_startup_actions(); },
     "optimize_execute", [](MachineFixture& f) { return f.startup_state(); }},
    {"ProcessClose", [](MachineFixture& f) { return aw::json{{"target", f.target(kEpic)}}; }, "process_close",
     [](MachineFixture& f) { return std::to_string(f.running(kEpic)); }},
    {"ProcessForce", [](MachineFixture& f) { return aw::json{{"target", f.target(kEpic)}, {"confirm", true}}; },
     "process_force", [](MachineFixture& f) { return std::to_string(f.running(kEpic)); }},
    {"BoostStop",
     [](MachineFixture& f) {
         const Reply started = f.post("boost_start", session_args(aw::json::array(), {{"power", true}}));
         EXPECT_EQ(started.status, 200u) << started.text;
         EXPECT_TRUE(started.body["power_applied"].is_string()) << started.text;
         return aw::json::object();
     },
     "boost_stop", [](MachineFixture& f) { return f.active_scheme(); }},
    {"Rollback",
     [](MachineFixture& f) {
         const Reply applied =
             f.post("work_profile_apply", {{"id", "performance"}, {"targets", aw::json::array()}, {"power", true}});
         EXPECT_EQ(applied.status, 200u) << applied.text;
         return aw::json{{"id", applied.body["power_op"]}};
     },
     "op_rollback", [](MachineFixture& f) { return f.active_scheme(); }},
};

INSTANTIATE_TEST_SUITE_P(Changes, RecordFailsAfterTheChange, ::testing::ValuesIn(kRecords),
                         [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

// Another program takes the database just after the change, and holds it
// past the wait: the apply that closed an application, and the undo that was
// made, answer so, with no "tente de novo" for what is done.
struct HeldCase {
    const char* name;
    std::function<aw::json(MachineFixture&)> prepare;
    const char* command;
    const char* point;  // where the test configuration holds the change
    const char* done;   // how the answer begins
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldAfterTheChange : public MachineFixture, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldAfterTheChange, AnswersTheChangeAsMade) {
    const HeldCase& c = GetParam();
    const aw::json args = c.prepare(*this);
    bool held = false;
    state_->pause_point = [&](std::string_view point) {
        if (point != c.point || std::exchange(held, true)) return;
        sql("BEGIN IMMEDIATE");
    };
    const Reply answer = post(c.command, args);
    state_->pause_point = nullptr;
    sql("ROLLBACK");
    ASSERT_TRUE(held) << c.point;
    ASSERT_EQ(answer.status, 200u) << answer.text;
    const std::string unrecorded = answer.body["unrecorded"].is_string() ? answer.body["unrecorded"].get<std::string>() : "";
    EXPECT_TRUE(unrecorded.starts_with(c.done)) << answer.text;
    EXPECT_NE(unrecorded.find("mas o histórico não pôde registrar isso (o banco de dados está em uso por outro programa"),
              std::string::npos)
        << answer.text;
    EXPECT_EQ(unrecorded.find("tente de novo"), std::string::npos) << answer.text;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, HeldAfterTheChange,
    ::testing::Values(
        HeldCase{"WorkProfileCloses",
                 [](MachineFixture& f) {
                     return aw::json{{"id", "performance"}, {"targets", aw::json::array({f.target(kEpic)})}, {"power", false}};
                 },
                 "work_profile_apply", "profile:closed", "Perfil "},
        HeldCase{"Rollback",
                 [](MachineFixture& f) {
                     const Reply applied = f.post("work_profile_apply",
                                                  {{"id", "performance"}, {"targets", aw::json::array()}, {"power", true}});
                     EXPECT_EQ(applied.status, 200u) << applied.text;
                     return aw::json{{"id", applied.body["power_op"]}};
                 },
                 "op_rollback", "rollback:restored", "A mudança foi desfeita"}),
    [](const ::testing::TestParamInfo<HeldCase>& i) { return std::string(i.param.name); });

// ---- the quit's order ------------------------------------------------------------------------

// The quit sets the machine back before it waits for the changes under way,
// so that a log-off's few seconds cover it whatever those take: with the
// busy lock held until the session has ended, the session ends, the power
// plan is back when the quit begins its waits, and its wait for the lock
// does not give up.
TEST_F(MachineFixture, TheQuitEndsTheSessionBeforeItWaitsForTheChangesUnderWay) {
    const std::string before = active_scheme();
    const Reply started = post("boost_start", session_args(aw::json::array(), {{"power", true}}));
    ASSERT_EQ(started.status, 200u) << started.text;
    ASSERT_NE(active_scheme(), before);

    std::mutex m;
    std::optional<std::string> at_the_waits;
    state_->pause_point = [&](std::string_view point) {
        if (point != kQuitWaitsStep) return;
        const bool live = gaming::current_session(*state_->gaming).has_value();
        std::lock_guard lock(m);
        at_the_waits = live ? std::string("live session") : active_scheme();
    };
    log::CaptureSink sink;
    std::optional<BusyLock::Guard> held;
    {
        auto taken = optimization_guard(*state_);
        ASSERT_TRUE(taken.has_value());
        held.emplace(std::move(*taken));
    }
    std::jthread quit([&] { end_session_on_exit(*shell_); });
    const bool ended = test_support::eventually(
        [&] { return !gaming::current_session(*state_->gaming).has_value() && active_scheme() == before; },
        std::chrono::minutes(1));
    held.reset();
    quit = {};

    EXPECT_TRUE(ended) << "the session did not end while a change was under way";
    {
        std::lock_guard lock(m);
        EXPECT_EQ(at_the_waits, before);
    }
    for (const auto& r : sink.records())
        EXPECT_NE(r.message, "encerrando com uma otimização ainda em andamento");
}

}  // namespace
}  // namespace aw::app
