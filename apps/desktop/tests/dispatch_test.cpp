// The dispatcher: the command table, name matching, argument reading with its
// failure texts, the two ways a command runs, panics and the busy lock.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "aw/common/log.hpp"
#include "lib/dispatch.hpp"
#include "lib/state.hpp"
#include "support/shell_support.hpp"

namespace aw::app {
namespace {

using testing::AnswerLog;
using testing::failure_text;
using testing::request;
using testing::TestShell;

// ---- the program's table ---------------------------------------------------------------

struct TableCase {
    // The exact command name looked up in the program's table; matching is by the whole string, so
    // case, length and embedded NULs all count.
    std::string_view name;
    // Sync rows run in the dispatcher's call unless they write the database; Async rows are
    // spawned as a task whose body then runs on the blocking pool, as the run tests below show.
    Mode mode;
    // A synchronous row with this set is answered from the blocking pool instead of in the
    // delivering thread's call.
    bool writes_database;
    // Rows with this set are refused once the quit has begun and are counted as running until
    // their body returns. It is independent of writes_database: relaunch_elevated writes but does
    // not change, and report_export changes but does not write.
    bool changes;
    // Rows with this set need the AppState registered with the app before they run, or they fail
    // with a "state not managed" text.
    bool uses_state;
};
// Lets gtest print the command name for a failing case instead of the struct's raw bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

// One-letter aliases keep each row of the table below on a single line.
constexpr Mode S = Mode::Sync;
constexpr Mode A = Mode::Async;

// name, mode, writes the database, changes the machine or a stored document
// (refused once the program quits), uses the state.
const TableCase kTable[] = {
    {"app_status", S, false, false, true},
    {"settings_get", S, false, false, true},
    {"settings_set", S, true, true, true},
    {"settings_change", S, true, true, true},
    {"lists_get", S, false, false, true},
    {"list_set", S, true, true, true},
    {"open_settings_page", S, false, false, false},
    {"open_power_settings", S, false, false, false},
    {"relaunch_elevated", S, true, false, false},
    {"automation_get", S, false, false, true},
    {"automation_set", S, true, true, true},
    {"automation_change", S, true, true, true},
    {"system_info", A, false, false, true},
    {"history", S, false, false, true},
    {"processes", S, false, false, true},
    {"process_details", A, false, false, true},
    {"process_close", A, true, true, true},
    {"process_force", A, true, true, true},
    {"power_info", S, false, false, false},
    {"diagnostics", A, false, false, true},
    {"optimize_plan", A, false, false, true},
    {"optimize_execute", A, true, true, true},
    {"optimize_cancel", S, false, false, true},
    {"op_rollback", A, true, true, true},
    {"cleanup_scan", A, false, false, true},
    {"cleanup_run", A, true, true, true},
    {"startup_list", A, false, false, false},
    {"startup_set", A, true, true, true},
    {"games_list", A, false, false, true},
    {"game_add", S, true, true, true},
    {"game_remove", S, true, true, true},
    {"game_profile_save", S, true, true, true},
    {"game_graphics_set", A, true, true, true},
    {"boost_preview", A, false, false, true},
    {"boost_start", A, true, true, true},
    {"boost_stop", A, true, true, true},
    {"boost_status", S, false, false, true},
    {"work_profiles", S, false, false, true},
    {"work_profile_save", S, true, true, true},
    {"work_profile_reset", S, true, true, true},
    {"work_profile_preview", A, false, false, true},
    {"work_profile_apply", A, true, true, true},
    {"history_ops", S, false, false, true},
    {"history_runs", S, false, false, true},
    {"report_build", A, false, false, true},
    {"report_export", A, false, true, true},
    {"reveal_report", S, false, false, true},
    {"stored_document_reset", S, true, true, true},
};

// Runs the same check once per row of kTable.
class CommandTable : public ::testing::TestWithParam<TableCase> {};

// Each expected row must exist in command_table() with the same mode and the same three flags, so
// a changed flag in either table fails here.
TEST_P(CommandTable, NameIsFoundWithItsModeDatabaseWritesChangesAndStateUse) {
    const TableCase& c = GetParam();
    // find_command answers a pointer to the matching row, or nullptr when no row has this exact
    // name.
    const CommandSpec* entry = find_command(command_table(), c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->mode, c.mode);
    EXPECT_EQ(entry->writes_database, c.writes_database);
    EXPECT_EQ(entry->changes, c.changes);
    EXPECT_EQ(entry->uses_state, c.uses_state);
    // Every row needs a prepare function, since the dispatcher calls it to read the arguments and
    // build the body.
    EXPECT_NE(entry->prepare, nullptr);
}

// The command name itself becomes the case name; this works because every name uses only letters
// and underscores.
INSTANTIATE_TEST_SUITE_P(All, CommandTable, ::testing::ValuesIn(kTable),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks both directions: the table has no names beyond kTable, and it is missing none of them.
TEST(CommandTableShape, HoldsExactlyTheFortySixNamesOnce) {
    std::set<std::string_view> names;
    // insert answers false for a name already seen, so a duplicate row fails with that name in the
    // message.
    for (const CommandSpec& c : command_table()) EXPECT_TRUE(names.insert(c.name).second) << c.name;
    std::set<std::string_view> expected;
    for (const auto& c : kTable) expected.insert(c.name);
    // Set equality only passes when the two tables name the same commands; row order plays no
    // part.
    EXPECT_EQ(names, expected);
}

// ---- matching ---------------------------------------------------------------------------

struct MatchCase {
    // Becomes the gtest case name, because some of the names under test are empty or hold a NUL
    // and cannot be used as names.
    std::string label;
    // The command name sent in the request.
    std::string name;
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.label; }

// Each case sends one name that no row matches exactly.
class NotHandled : public ::testing::TestWithParam<MatchCase> {};

// A name that is not matched exactly is released without an answer.
TEST_P(NotHandled, IsReleasedUnanswered) {
    TestShell shell;
    AnswerLog log;
    // dispatch_command answers false when no row matches, which tells the caller the request was
    // not handled.
    EXPECT_FALSE(dispatch_command(request(GetParam().name, aw::json::object(), shell.app, log)));
    // Even an unmatched request gets exactly one answer, of the Unanswered kind, so the caller is
    // never left waiting.
    ASSERT_EQ(log.answers.size(), 1u);
    EXPECT_EQ(log.answers[0].kind, Answer::Kind::Unanswered);
    // Nothing is spawned for an unmatched name.
    EXPECT_TRUE(shell.runtime->tasks.empty());
}

// Each case sits just beside a real name. "histor" is a prefix of history, and the extra
// underscore makes a name one byte longer than stored_document_reset. The last case is built with
// an explicit length of 8 so that the NUL is part of the string; a comparison that stopped at the
// NUL would wrongly match history.
INSTANTIATE_TEST_SUITE_P(Names, NotHandled,
                         ::testing::Values(MatchCase{"capital_first_letter", "History"},
                                           MatchCase{"first_six_letters", "histor"},
                                           MatchCase{"twenty_two_bytes", "stored_document_reset_"},
                                           MatchCase{"unknown_name", "app_statuz"},
                                           MatchCase{"empty", ""},
                                           MatchCase{"trailing_nul", std::string("history\0", 8)}),
                         [](const auto& info) { return info.param.label; });

// ---- argument readers ---------------------------------------------------------------------

// Commands whose body answers what it read, one per argument type.
template <class T>
std::expected<Body, aw::json> echo_one(const Invocation& in, std::string_view key) {
    // bind_args reads each Key from the invocation's arguments in order and passes the values to
    // the lambda. If a read fails, it answers the failure JSON and never calls the lambda. Here
    // the lambda turns the one value back into JSON, so the answer shows exactly what was read.
    return bind_args(
        in, [](T v) -> CommandResult { return aw::ordered_json(aw::json(v)); }, Key<T>{key});
}

// Reads the u32 argument "secs".
std::expected<Body, aw::json> echo_u32(const Invocation& in) { return echo_one<std::uint32_t>(in, "secs"); }
// Reads the bool argument "member".
std::expected<Body, aw::json> echo_bool(const Invocation& in) { return echo_one<bool>(in, "member"); }
// Reads the string list "actionIds"; one bad element fails the whole argument.
std::expected<Body, aw::json> echo_strings(const Invocation& in) {
    return echo_one<std::vector<std::string>>(in, "actionIds");
}
// A Target can be read from an object with pid and start_time or from a two-element array, and
// both come back as the same object. An array longer than two fails with "fewer elements".
std::expected<Body, aw::json> echo_target(const Invocation& in) {
    return bind_args(
        in,
        [](Target t) -> CommandResult {
            return aw::ordered_json{{"pid", t.pid}, {"start_time", t.start_time}};
        },
        Key<Target>{"target"});
}
// Answers only the count, so a success shows that every element was read; an array element and an
// object element may be mixed.
std::expected<Body, aw::json> echo_targets(const Invocation& in) {
    return bind_args(
        in, [](std::vector<Target> ts) -> CommandResult { return aw::ordered_json(ts.size()); },
        Key<std::vector<Target>>{"targets"});
}
// Three arguments: the first failing one in this order is answered.
std::expected<Body, aw::json> echo_three(const Invocation& in) {
    // The Keys are read in the order listed: name, then list, then member. The first one that
    // fails is the only failure answered, even when a later one is also bad.
    return bind_args(
        in,
        [](std::string name, std::string list, bool member) -> CommandResult {
            return aw::ordered_json{name, list, member};
        },
        Key<std::string>{"name"}, Key<std::string>{"list"}, Key<bool>{"member"});
}

// None of these rows uses state, writes or changes, and all are Sync. They are answered in the
// dispatcher's call and can be sent with no app.
const CommandSpec kEchoTable[] = {
    {.name = "echo_u32", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = false, .prepare = echo_u32},
    {.name = "echo_bool", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = false, .prepare = echo_bool},
    {.name = "echo_strings", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = false, .prepare = echo_strings},
    {.name = "echo_target", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = false, .prepare = echo_target},
    {.name = "echo_targets", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = false, .prepare = echo_targets},
    {.name = "echo_three", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = false, .prepare = echo_three},
};

// One reading case for the echo commands.
struct ArgCase {
    // The gtest case name.
    std::string label;
    // Which echo command receives the arguments.
    std::string command;
    std::string args;  // JSON text
    // Whether the reading is expected to succeed.
    bool ok;
    // Compared with the answer's compact JSON when ok is true, and with the failure text
    // otherwise.
    std::string expected;  // the result's JSON text, or the failure text
};
// Prints the label for a failing case.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.label; }

// Runs once per entry of kArgCases.
class ArgumentReading : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentReading, AnswersTheValueOrTheExactFailureText) {
    const ArgCase& c = GetParam();
    AnswerLog log;
    // The name matches a row, so dispatch_with answers true. The app is nullptr, which the echo
    // rows never touch.
    ASSERT_TRUE(dispatch_with(kEchoTable, request(c.command, aw::json::parse(c.args), nullptr, log)));
    // The one answer recorded for this request.
    const Answer& a = log.only();
    if (c.ok) {
        EXPECT_EQ(a.kind, Answer::Kind::Success);
        // The expected text is compact JSON with no spaces, as in ["a","b"].
        EXPECT_EQ(a.json, c.expected);
    } else {
        // failure_text gives the text carried by a failed answer, so the wording must match
        // exactly.
        EXPECT_EQ(failure_text(a), c.expected);
    }
}

// An absent key and a null value fail differently: absent gives "missing required key", while null
// counts as present and fails on its type. Arguments that are not an object, such as [60], behave
// as if every key were absent. Keys are case-sensitive, and unknown keys are ignored. A u32
// accepts 0 through 4294967295; 4294967296, -1 and 1.5 all fail, and so does a string of digits.
const ArgCase kArgCases[] = {
    {"u32_ok", "echo_u32", R"({"secs": 60})", true, "60"},
    {"u32_max", "echo_u32", R"({"secs": 4294967295})", true, "4294967295"},
    {"u32_string_of_digits", "echo_u32", R"({"secs": "60"})", false,
     "invalid args `secs` for command `echo_u32`: invalid type: string \"60\", expected u32"},
    {"u32_absent", "echo_u32", R"({})", false, "command echo_u32 missing required key secs"},
    {"u32_null", "echo_u32", R"({"secs": null})", false,
     "invalid args `secs` for command `echo_u32`: invalid type: null, expected u32"},
    {"u32_negative", "echo_u32", R"({"secs": -1})", false,
     "invalid args `secs` for command `echo_u32`: invalid value: integer `-1`, expected u32"},
    {"u32_too_large", "echo_u32", R"({"secs": 4294967296})", false,
     "invalid args `secs` for command `echo_u32`: invalid value: integer `4294967296`, expected u32"},
    {"u32_fraction", "echo_u32", R"({"secs": 1.5})", false,
     "invalid args `secs` for command `echo_u32`: invalid type: floating point `1.5`, expected u32"},
    {"key_case_matters", "echo_u32", R"({"Secs": 60})", false, "command echo_u32 missing required key secs"},
    {"arguments_not_an_object", "echo_u32", R"([60])", false, "command echo_u32 missing required key secs"},
    {"extra_keys_ignored", "echo_u32", R"({"secs": 5, "other": {"x": 1}})", true, "5"},
    {"bool_ok", "echo_bool", R"({"member": false})", true, "false"},
    {"bool_null_is_present", "echo_bool", R"({"member": null})", false,
     "invalid args `member` for command `echo_bool`: invalid type: null, expected a boolean"},
    {"bool_from_number", "echo_bool", R"({"member": 1})", false,
     "invalid args `member` for command `echo_bool`: invalid type: integer `1`, expected a boolean"},
    {"strings_ok", "echo_strings", R"({"actionIds": ["a", "b"]})", true, R"(["a","b"])"},
    {"strings_element", "echo_strings", R"({"actionIds": ["a", 2]})", false,
     "invalid args `actionIds` for command `echo_strings`: invalid type: integer `2`, expected a string"},
    {"strings_not_a_list", "echo_strings", R"({"actionIds": "a"})", false,
     "invalid args `actionIds` for command `echo_strings`: invalid type: string \"a\", expected a sequence"},
    {"target_object_extra_key", "echo_target", R"({"target": {"pid": 1234, "start_time": 5, "x": true}})", true,
     R"({"pid":1234,"start_time":5})"},
    {"target_array", "echo_target", R"({"target": [1234, 5]})", true, R"({"pid":1234,"start_time":5})"},
    {"target_one_element", "echo_target", R"({"target": [1234]})", false,
     "invalid args `target` for command `echo_target`: invalid length 1, expected struct Target with 2 elements"},
    {"target_three_elements", "echo_target", R"({"target": [1, 2, 3]})", false,
     "invalid args `target` for command `echo_target`: invalid length 3, expected fewer elements in array"},
    {"target_pid_negative", "echo_target", R"({"target": {"pid": -1, "start_time": 5}})", false,
     "invalid args `target` for command `echo_target`: invalid value: integer `-1`, expected u32"},
    {"target_pid_too_large", "echo_target", R"({"target": {"pid": 4294967296, "start_time": 5}})", false,
     "invalid args `target` for command `echo_target`: invalid value: integer `4294967296`, expected u32"},
    {"target_missing_field", "echo_target", R"({"target": {"pid": 1}})", false,
     "invalid args `target` for command `echo_target`: missing field `start_time`"},
    {"target_string", "echo_target", R"({"target": "1234"})", false,
     "invalid args `target` for command `echo_target`: invalid type: string \"1234\", expected struct Target"},
    {"target_null", "echo_target", R"({"target": null})", false,
     "invalid args `target` for command `echo_target`: invalid type: null, expected struct Target"},
    {"targets_ok", "echo_targets", R"({"targets": [[1, 2], {"pid": 3, "start_time": 4}]})", true, "2"},
    {"targets_bad_element", "echo_targets", R"({"targets": [[1, 2], [3]]})", false,
     "invalid args `targets` for command `echo_targets`: invalid length 1, expected struct Target with 2 elements"},
    {"first_failure_in_table_order", "echo_three", R"({"member": "x", "list": 3})", false,
     "command echo_three missing required key name"},
    {"second_argument_fails", "echo_three", R"({"name": "a", "list": 3, "member": "x"})", false,
     "invalid args `list` for command `echo_three`: invalid type: integer `3`, expected a string"},
};

// Uses each case's label as its gtest name.
INSTANTIATE_TEST_SUITE_P(Readers, ArgumentReading, ::testing::ValuesIn(kArgCases),
                         [](const auto& info) { return info.param.label; });

// Sends a raw bytes payload in place of JSON arguments, with the CommandRequest built directly
// from the log's responder.
TEST(ArgumentReadingBytes, ABytesPayloadFailsEveryReader) {
    AnswerLog log;
    CommandRequest r{"echo_u32", Payload(RawBytes{"\x01\x02"}), nullptr, log.responder()};
    ASSERT_TRUE(dispatch_with(kEchoTable, std::move(r)));
    // The reader reports that it wanted a JSON value for its key and was given bytes.
    EXPECT_EQ(failure_text(log.only()),
              "command echo_u32 expected a value for key secs but the IPC call used a bytes payload");
}

// ---- answers -------------------------------------------------------------------------------

TEST(CommandErrorValue, IsTheDisplayTextAsAJsonString) {
    // The answer is the error's display text as a JSON string. For the busy and invalid kinds,
    // that text is a fixed label plus ": " in front of the message. For the win kind, it is the
    // message alone.
    EXPECT_EQ(command_error_value(CoreError::busy("outra otimização está em andamento")),
              aw::json("Ocupado: outra otimização está em andamento"));
    EXPECT_EQ(command_error_value(CoreError::win("Elevação cancelada ou negada")),
              aw::json("Elevação cancelada ou negada"));
    EXPECT_EQ(command_error_value(CoreError::invalid("página desconhecida")),
              aw::json("Parâmetro inválido: página desconhecida"));
}

// ---- running: sync, async, panics, the busy lock ----------------------------------------------

// Bodies for the run tests.
std::expected<Body, aw::json> answer_null(const Invocation& in) {
    // With no Keys, bind_args reads nothing and just runs the body.
    return bind_args(in, []() -> CommandResult { return aw::ordered_json(nullptr); });
}
std::expected<Body, aw::json> throw_text(const Invocation& in) {
    // The message holds a quote and a newline, so the panic text must show them escaped.
    return bind_args(in, []() -> CommandResult { throw std::runtime_error("disco \"C:\" sumiu\nde novo"); });
}
std::expected<Body, aw::json> throw_int(const Invocation& in) {
    // Throws a value that is not an exception, so the panic text has no message to give.
    return bind_args(in, []() -> CommandResult { throw 42; });
}
// Takes the busy lock, then panics while holding it.
std::expected<Body, aw::json> guarded_panic(const Invocation& in) {
    // Captures the state pointer from the invocation. This row has uses_state set, so the
    // fixture's managed AppState is what arrives here.
    return bind_args(in, [state = in.state]() -> CommandResult {
        // Both outcomes of the lock are reported in the answer: a refused guard is answered below
        // as a Busy failure.
        auto guard = optimization_guard(*state);
        if (!guard) return fail(std::move(guard.error()));
        // Throws while the guard is still alive, which is the case that breaks the busy lock.
        throw std::logic_error("falhou no meio");
    });
}
std::expected<Body, aw::json> guarded_ok(const Invocation& in) {
    // Same as guarded_panic, but it returns normally, so the guard is released when the lambda
    // ends.
    return bind_args(in, [state = in.state]() -> CommandResult {
        auto guard = optimization_guard(*state);
        if (!guard) return fail(std::move(guard.error()));
        // This answer shows the lock was free and was taken.
        return aw::ordered_json("feito");
    });
}
std::expected<Body, aw::json> fails_db(const Invocation& in) {
    // Returns a CoreError of the db kind, so the answer is its display text and not a panic.
    return bind_args(in, []() -> CommandResult { return fail(CoreError::db("disk I/O error")); });
}

// Each row pairs a mode with one of the bodies above. sync_needs_state and sync_writes differ from
// sync_null only in a flag, so they test what those flags do.
const CommandSpec kRunTable[] = {
    {.name = "sync_null", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = false, .prepare = answer_null},
    {.name = "async_null", .mode = Mode::Async, .writes_database = false, .changes = false, .uses_state = false, .prepare = answer_null},
    {.name = "sync_throws", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = false, .prepare = throw_text},
    {.name = "async_throws", .mode = Mode::Async, .writes_database = false, .changes = false, .uses_state = false, .prepare = throw_text},
    {.name = "async_throws_int", .mode = Mode::Async, .writes_database = false, .changes = false, .uses_state = false, .prepare = throw_int},
    {.name = "async_guarded_panic", .mode = Mode::Async, .writes_database = false, .changes = false, .uses_state = true, .prepare = guarded_panic},
    {.name = "sync_guarded_panic", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = true, .prepare = guarded_panic},
    {.name = "async_guarded_ok", .mode = Mode::Async, .writes_database = false, .changes = false, .uses_state = true, .prepare = guarded_ok},
    {.name = "sync_fails_db", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = false, .prepare = fails_db},
    {.name = "sync_needs_state", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = true, .prepare = answer_null},
    {.name = "sync_writes", .mode = Mode::Sync, .writes_database = true, .changes = false, .uses_state = false, .prepare = answer_null},
};

// Gives each test a shell whose runtime queues tasks and blocking jobs until run_all or drop_all.
class Running : public ::testing::Test {
protected:
    // Registers the AppState with the app before any test runs. Without it, rows with uses_state
    // fail, as RunningWithoutState shows.
    void SetUp() override { shell_.app->manage(state_); }

    // Dispatches one command and drains every queued task and blocking job, so sync and async
    // commands can be checked the same way. Then it returns the single answer.
    Answer run(std::string name) {
        AnswerLog log;
        EXPECT_TRUE(dispatch_with(kRunTable, request(std::move(name), aw::json::object(), shell_.app, log)));
        shell_.runtime->run_all();
        return log.only();
    }

    TestShell shell_;
    // Shared with the app through manage. The tests then read state_->busy directly to see what
    // the bodies did to the lock.
    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

// No run_all here: a Sync row without writes_database must already be answered when dispatch_with
// returns.
TEST_F(Running, SyncCommandIsAnsweredBeforeTheDispatcherReturns) {
    AnswerLog log;
    ASSERT_TRUE(dispatch_with(kRunTable, request("sync_null", aw::json::object(), shell_.app, log)));
    ASSERT_EQ(log.answers.size(), 1u);
    EXPECT_EQ(log.answers[0].kind, Answer::Kind::Success);
    EXPECT_EQ(log.answers[0].json, "null");
}

// A synchronous command whose row says it writes the database is answered
// from the blocking pool, not in the delivering thread's call.
TEST_F(Running, SyncCommandThatWritesTheDatabaseRunsOnTheBlockingPool) {
    AnswerLog log;
    ASSERT_TRUE(dispatch_with(kRunTable, request("sync_writes", aw::json::object(), shell_.app, log)));
    // Nothing is answered in the call, and no async task is spawned; only one blocking job is
    // queued.
    EXPECT_TRUE(log.answers.empty());
    EXPECT_TRUE(shell_.runtime->tasks.empty());
    EXPECT_EQ(shell_.runtime->blocking.size(), 1u);
    shell_.runtime->run_all();
    EXPECT_EQ(log.only().json, "null");
}

// The delivering thread only spawns the task; the body runs on the blocking pool.
TEST_F(Running, AsyncCommandRunsItsBodyOnTheBlockingPool) {
    AnswerLog log;
    ASSERT_TRUE(dispatch_with(kRunTable, request("async_null", aw::json::object(), shell_.app, log)));
    EXPECT_TRUE(log.answers.empty());
    ASSERT_EQ(shell_.runtime->tasks.size(), 1u);
    // Runs the task by hand so that the state between the two steps can be checked.
    auto task = std::move(shell_.runtime->tasks.front());
    shell_.runtime->tasks.pop_front();
    task();
    // After the task alone there is still no answer, only one job on the blocking pool.
    EXPECT_TRUE(log.answers.empty());
    EXPECT_EQ(shell_.runtime->blocking.size(), 1u);
    shell_.runtime->run_all();
    ASSERT_EQ(log.answers.size(), 1u);
    EXPECT_EQ(log.answers[0].json, "null");
}

// The db kind's display text is a fixed label, a colon, and the message.
TEST_F(Running, ACoreErrorIsAnsweredAsItsDisplayText) {
    EXPECT_EQ(failure_text(run("sync_fails_db")), "Banco de dados: disk I/O error");
}

// Both paths turn a thrown exception into a "task <n> panicked with message <quoted>" failure and
// log it once.
TEST_F(Running, AThrowingBodyIsAnsweredAsAPanickedTaskAndLogged) {
    // Captures log records for the rest of this test.
    log::CaptureSink capture;
    const std::string sync = failure_text(run("sync_throws"));
    const std::string async = failure_text(run("async_throws"));
    for (const auto& text : {sync, async}) {
        EXPECT_TRUE(text.starts_with("task ")) << text;
        // The message is quoted, with its quote and newline written as \" and \n.
        EXPECT_TRUE(text.ends_with(" panicked with message \"disco \\\"C:\\\" sumiu\\nde novo\"")) << text;
    }
    // The synchronous path gets a task number too, and the two numbers differ.
    EXPECT_NE(sync, async);  // each task has its own number
    // One error record per panic, with the message in the record's fields.
    EXPECT_EQ(capture.count("pânico"), 2u);
    for (const auto& r : capture.records())
        if (r.message == "pânico") {
            EXPECT_EQ(r.level, log::Level::Error);
            EXPECT_EQ(r.target, "ardentwave_lib");
            EXPECT_NE(r.fields_json.find("sumiu"), std::string::npos) << r.fields_json;
        }
}

// Throwing a non-exception drops the "with message" part.
TEST_F(Running, APanicWithoutMessageSaysOnlyThatTheTaskPanicked) {
    const std::string text = failure_text(run("async_throws_int"));
    EXPECT_TRUE(text.starts_with("task ")) << text;
    EXPECT_TRUE(text.ends_with(" panicked")) << text;
}

// First shows the lock working. A panic while it is held then marks it broken. After that, every
// later guard is refused with the busy text even though no one holds it.
TEST_F(Running, APanicWhileHoldingTheBusyLockLeavesItBrokenForGood) {
    const Answer before = run("async_guarded_ok");
    EXPECT_EQ(before.kind, Answer::Kind::Success);
    EXPECT_EQ(before.json, "\"feito\"");
    EXPECT_TRUE(failure_text(run("async_guarded_panic")).ends_with("panicked with message \"falhou no meio\""));
    // broken() stays true; no later step in this test clears it.
    EXPECT_TRUE(state_->busy.broken());
    // Free again, but broken: every guarded body now fails at once.
    EXPECT_EQ(failure_text(run("async_guarded_ok")), "Ocupado: outra otimização está em andamento");
    // Taking the guard directly fails the same way, so the refusal comes from the lock itself and
    // not from the dispatcher.
    auto guard = optimization_guard(*state_);
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().display(), "Ocupado: outra otimização está em andamento");
}

// The Sync row breaks the lock as well. Its answer is ignored; only the lock's state is checked.
TEST_F(Running, ASynchronousPanicBreaksTheBusyLockToo) {
    failure_text(run("sync_guarded_panic"));
    EXPECT_TRUE(state_->busy.broken());
}

// drop_all discards queued tasks without running them, and the request is then answered "task <n>
// was cancelled" and not left open.
TEST_F(Running, ATaskDroppedByTheRuntimeIsAnsweredAsCancelled) {
    AnswerLog log;
    ASSERT_TRUE(dispatch_with(kRunTable, request("async_null", aw::json::object(), shell_.app, log)));
    shell_.runtime->drop_all();
    const std::string text = failure_text(log.only());
    EXPECT_TRUE(text.starts_with("task ")) << text;
    EXPECT_TRUE(text.ends_with(" was cancelled")) << text;
}

// Nothing is passed to manage here, so the uses_state row cannot find AppState.
TEST(RunningWithoutState, ACommandThatNeedsTheStateBeforeItIsRegisteredFails) {
    TestShell shell;
    AnswerLog log;
    ASSERT_TRUE(dispatch_with(kRunTable, request("sync_needs_state", aw::json::object(), shell.app, log)));
    const std::string text = failure_text(log.only());
    // Checked with find because the failure text may carry more around this part.
    EXPECT_NE(text.find("state not managed for field `app` on command `sync_needs_state`"), std::string::npos)
        << text;
}

// ---- the busy lock -------------------------------------------------------------------------------

TEST(OptimizationGuard, OneHolderAtATimeAndFreeAgainAfterRelease) {
    // A plain AppState is enough; the guard is taken without the dispatcher.
    AppState state;
    {
        // The guard converts to true when it was taken; it holds the lock until it goes out of
        // scope.
        auto first = optimization_guard(state);
        ASSERT_TRUE(first);
        auto second = optimization_guard(state);
        // While the first is alive, a second attempt fails at once with the Busy kind, not by
        // waiting.
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().kind(), ErrorKind::Busy);
        EXPECT_EQ(second.error().text(), "outra otimização está em andamento");
    }
    // Once the first guard has left its scope the lock is free again. A normal release never marks
    // it broken.
    EXPECT_TRUE(optimization_guard(state));
    EXPECT_FALSE(state.busy.broken());
}


// ---- the quit ------------------------------------------------------------------------------------

// Bodies that note their runs and whether the quit would see them running.
struct ChangeRuns {
    // How many times a noted_change body ran.
    int runs = 0;
    // Whether running_changes still counted a change in progress while the body ran.
    bool seen_running = false;
};
// Global because the body lambda captures only the app. Each test resets it before dispatching.
ChangeRuns g_change_runs;

std::expected<Body, aw::json> noted_change(const Invocation& in) {
    return bind_args(in, [app = in.app]() -> CommandResult {
        ++g_change_runs.runs;
        // wait_none with a zero timeout answers at once: true when no change is counted as
        // running. So the negation records whether this body's own run is counted.
        g_change_runs.seen_running = !app->running_changes().wait_none(std::chrono::milliseconds(0));
        return aw::ordered_json("alterado");
    });
}

// Rows cover the three ways a change can run: in the call (Sync, no writes), on the blocking pool
// (Sync with writes), and as an async task. read_async has changes false and is the control.
const CommandSpec kChangeTable[] = {
    {.name = "change_in_call", .mode = Mode::Sync, .writes_database = false, .changes = true, .uses_state = false, .prepare = noted_change},
    {.name = "change_on_pool", .mode = Mode::Sync, .writes_database = true, .changes = true, .uses_state = false, .prepare = noted_change},
    {.name = "change_async", .mode = Mode::Async, .writes_database = true, .changes = true, .uses_state = false, .prepare = noted_change},
    {.name = "read_async", .mode = Mode::Async, .writes_database = false, .changes = false, .uses_state = false, .prepare = noted_change},
};

// One command from kChangeTable to dispatch.
struct QuitCase {
    const char* command;
    // Decides which outcome the test expects.
    bool changes;  // what its row says
};
// Prints the command name for a failing case.
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.command; }

// Runs each test once per QuitCase.
class DuringTheQuit : public ::testing::TestWithParam<QuitCase> {
protected:
    // Clears the global counts so each case starts from zero runs.
    void SetUp() override { g_change_runs = {}; }
    // True when no change is counted as running right now.
    bool none_running() { return shell_.app->running_changes().wait_none(std::chrono::milliseconds(0)); }
    TestShell shell_;
};

// Once the quit has begun (here: the exit was asked for), a command whose
// row says it changes something is answered with the quit's one text and its
// body never runs; a read is answered as ever.
TEST_P(DuringTheQuit, AChangeIsRefusedWithTheOneTextAndAReadIsAnswered) {
    // Starts the quit before dispatching, so the refusal is decided at dispatch time.
    shell_.app->exit(0);
    AnswerLog log;
    ASSERT_TRUE(dispatch_with(kChangeTable, request(GetParam().command, aw::json::object(), shell_.app, log)));
    // Drains any queued work so a refused change could not run later either.
    shell_.runtime->run_all();
    if (GetParam().changes) {
        EXPECT_EQ(failure_text(log.only()), "O Ardentwave está encerrando; nada foi alterado.");
        // The body of a refused change never ran.
        EXPECT_EQ(g_change_runs.runs, 0);
    } else {
        EXPECT_EQ(log.only().json, "\"alterado\"");
        EXPECT_EQ(g_change_runs.runs, 1);
    }
    // A refused change is not left counted as running.
    EXPECT_TRUE(none_running());
}

// A change dispatched before the quit runs to its end and is answered; the
// quit sees it running from its dispatch until its body has returned.
TEST_P(DuringTheQuit, AChangeDispatchedBeforeIsWaitedForUntilItsBodyReturns) {
    AnswerLog log;
    ASSERT_TRUE(dispatch_with(kChangeTable, request(GetParam().command, aw::json::object(), shell_.app, log)));
    // change_in_call has run and been answered inside dispatch_with, so nothing is queued. The
    // other rows leave a task or a blocking job behind.
    const bool queued = !shell_.runtime->tasks.empty() || !shell_.runtime->blocking.empty();
    if (queued) {
        // A change is counted from its dispatch, before its body has run; a read never is.
        EXPECT_EQ(none_running(), !GetParam().changes) << "a queued change is not seen by the quit";
        // The quit begins while the change is still queued, yet the change still runs and is
        // answered.
        shell_.app->exit(0);
    }
    shell_.runtime->run_all();
    EXPECT_EQ(log.only().json, "\"alterado\"");
    EXPECT_EQ(g_change_runs.runs, 1);
    // Only rows with changes set see themselves counted while their body runs.
    EXPECT_EQ(g_change_runs.seen_running, GetParam().changes);
    // The count drops back once the body has returned.
    EXPECT_TRUE(none_running());
}

// A change whose task the runtime drops (the process ending) is no longer
// waited for.
TEST(DuringTheQuitDropped, AChangeDroppedUnrunIsNoLongerCounted) {
    g_change_runs = {};
    TestShell shell;
    AnswerLog log;
    ASSERT_TRUE(dispatch_with(kChangeTable, request("change_async", aw::json::object(), shell.app, log)));
    // The async change is counted as soon as it is dispatched, before its task runs.
    EXPECT_FALSE(shell.app->running_changes().wait_none(std::chrono::milliseconds(0)));
    shell.runtime->drop_all();
    // Dropping the task without running it removes it from the count, so the quit does not wait on
    // it forever.
    EXPECT_TRUE(shell.app->running_changes().wait_none(std::chrono::milliseconds(0)));
    // The dropped request is still answered, as cancelled.
    EXPECT_TRUE(failure_text(log.only()).ends_with(" was cancelled"));
    EXPECT_EQ(g_change_runs.runs, 0);
}

// Uses each command name as its case name.
INSTANTIATE_TEST_SUITE_P(Commands, DuringTheQuit,
                         ::testing::Values(QuitCase{"change_in_call", true}, QuitCase{"change_on_pool", true},
                                           QuitCase{"change_async", true}, QuitCase{"read_async", false}),
                         [](const auto& info) { return std::string(info.param.command); });

}  // namespace
}  // namespace aw::app
