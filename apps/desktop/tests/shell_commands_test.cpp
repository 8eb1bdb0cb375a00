// The shell's own commands and the process, system and monitor commands,
// run through the program's table over a complete state.
#include <gtest/gtest.h>

#include "aw/common/util.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/win/os_queries.hpp"
#include "commands/process_commands.hpp"
#include "commands/shell_commands.hpp"
#include "lib/folders.hpp"
#include "support/state_fixture.hpp"

namespace aw::app {
namespace {

using testing::failure_text;
using testing::StateFixture;

// ordered_json keeps keys in insertion order, so the vector this returns shows the order in which
// the command built its answer.
std::vector<std::string> keys_of(const aw::ordered_json& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
}

// ---- app_status -----------------------------------------------------------------------

using AppStatus = StateFixture;

TEST_F(AppStatus, AnswersItsKeysInOrder) {
    // A note is set before the call so the test can see that recovery_notes are copied into the
    // answer.
    state_->recovery_notes = {"Plano de energia restaurado"};
    const auto status = ok("app_status");
    EXPECT_EQ(keys_of(status), (std::vector<std::string>{"version", "elevated", "data_dir", "logs_dir", "reports_dir",
                                                         "self_usage", "recovery_notes"}));
    EXPECT_EQ(status["version"], "0.1.0");
    // The expected value comes from the same platform check, so the test passes whether the
    // session is elevated or not.
    EXPECT_EQ(status["elevated"], win::is_elevated(*platform_.system));
    EXPECT_EQ(status["data_dir"], path_text(state_->data_dir));
    EXPECT_EQ(status["reports_dir"], path_text(state_->reports_dir));
    // Only the key names and their order are checked here, since the usage figures depend on the
    // moment of sampling.
    EXPECT_EQ(keys_of(status["self_usage"]), (std::vector<std::string>{"cpu", "mem", "sample_cost_ms", "interval_ms"}));
    EXPECT_EQ(status["recovery_notes"], aw::ordered_json({"Plano de energia restaurado"}));
}

// ---- settings ---------------------------------------------------------------------------

using UiSettings = StateFixture;

TEST_F(UiSettings, FreshStoreAnswersTheDefaultsAndASaveIsReadBack) {
    // With nothing stored yet, the answer is the defaults: dark theme and pt-BR.
    EXPECT_EQ(ok("settings_get"), aw::ordered_json::parse(R"({"theme":"dark","language":"pt-BR"})"));
    EXPECT_EQ(call("settings_set", {{"settings", {{"theme", "light"}, {"language", "en"}}}}).json, "null");
    EXPECT_EQ(ok("settings_get"), aw::ordered_json::parse(R"({"theme":"light","language":"en"})"));
    // The array form of the record.
    EXPECT_EQ(call("settings_set", {{"settings", {"dark", "en"}}}).json, "null");
    EXPECT_EQ(ok("settings_get")["theme"], "dark");
}

// One settings_set attempt, and whether the store should keep it.
struct SettingsCase {
    std::string label;
    std::string theme, language;
    bool accepted;
};
// Makes gtest print the case's label instead of its raw bytes in failure messages.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.label; }

class SettingsValidation : public StateFixture, public ::testing::WithParamInterface<SettingsCase> {};

// Matching is exact and case-sensitive: "Dark" and "pt-br" are refused like an unknown theme. A
// refused set must leave nothing stored under the "ui" key.
TEST_P(SettingsValidation, OnlyTheKnownThemesAndLanguagesAreStored) {
    const auto& c = GetParam();
    const Answer a = call("settings_set", {{"settings", {{"theme", c.theme}, {"language", c.language}}}});
    if (c.accepted) {
        EXPECT_EQ(a.json, "null");
        EXPECT_EQ(ok("settings_get")["theme"], c.theme);
    } else {
        EXPECT_EQ(failure_text(a), "Parâmetro inválido: configuração inválida");
        EXPECT_FALSE(stored_text("ui").has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsValidation,
                         ::testing::Values(SettingsCase{"light_en", "light", "en", true},
                                           SettingsCase{"dark_ptBR", "dark", "pt-BR", true},
                                           SettingsCase{"theme_capital", "Dark", "pt-BR", false},
                                           SettingsCase{"language_lower", "dark", "pt-br", false},
                                           SettingsCase{"theme_unknown", "blue", "en", false}),
                         [](const auto& info) { return info.param.label; });

struct SettingsReadCase {
    std::string label;
    std::string json;
    // A successful read is joined as theme/language, so one string can hold either outcome.
    std::string expected;  // "theme/language" or the reader's error
};
void PrintTo(const SettingsReadCase& c, std::ostream* os) { *os << c.label; }

class SettingsReader : public ::testing::TestWithParam<SettingsReadCase> {};

TEST_P(SettingsReader, ReadsBothFormsAndDescribesMismatches) {
    const auto r = settings_from_json(aw::json::parse(GetParam().json));
    // The ternary folds the result, whether settings or an error, into one string compared against
    // expected.
    EXPECT_EQ(r ? r->theme + "/" + r->language : r.error(), GetParam().expected);
}

// The object form ignores extra keys. The array form needs exactly two elements, in the order
// theme, language. Each mismatch has its own error text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReader,
    ::testing::Values(
        SettingsReadCase{"object_extra_key", R"({"language":"en","theme":"light","x":1})", "light/en"},
        SettingsReadCase{"array", R"(["dark","pt-BR"])", "dark/pt-BR"},
        SettingsReadCase{"missing_language", R"({"theme":"light"})", "missing field `language`"},
        SettingsReadCase{"array_too_short", R"(["dark"])", "invalid length 1, expected struct Settings with 2 elements"},
        SettingsReadCase{"theme_not_text", R"({"theme":1,"language":"en"})", "invalid type: integer `1`, expected a string"},
        SettingsReadCase{"not_a_record", R"("dark")", "invalid type: string \"dark\", expected struct Settings"}),
    [](const auto& info) { return info.param.label; });

// ---- lists -----------------------------------------------------------------------------------

struct NameCase {
    std::string label;
    std::string name;
    std::optional<std::string> stored;  // none: "nome de processo inválido"
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class ListNames : public StateFixture, public ::testing::WithParamInterface<NameCase> {};

// Each name is added to the protected list. An accepted name must come back as the list's only
// member in its stored form. A refused name must leave the "lists" key unstored.
TEST_P(ListNames, NamesAreTrimmedLowerCasedAndChecked) {
    const auto& c = GetParam();
    const Answer a = call("list_set", {{"name", c.name}, {"list", "protected"}, {"member", true}});
    if (c.stored) {
        ASSERT_EQ(a.kind, Answer::Kind::Success) << a.json;
        EXPECT_EQ(aw::json::parse(a.json)["protected"], aw::json({*c.stored}));
    } else {
        EXPECT_EQ(failure_text(a), "Parâmetro inválido: nome de processo inválido");
        EXPECT_FALSE(stored_text("lists").has_value());
    }
}

// The size limit is 260 bytes: 256 letters plus ".exe" is 260 and is accepted, while 257 letters
// plus ".exe" is 261 and is refused. Unicode blanks are trimmed only at the ends. Controls, format
// characters and the path characters are refused anywhere.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListNames,
    ::testing::Values(NameCase{"blanks_and_capitals", "  Chrome.EXE \t", "chrome.exe"},
                      NameCase{"unicode_blanks", "\u00A0Discord.exe\u3000", "discord.exe"},
                      NameCase{"unicode_capitals", "ÉDITEUR.EXE", "éditeur.exe"},
                      NameCase{"bytes_260", std::string(256, 'a') + ".exe", std::string(256, 'a') + ".exe"},
                      NameCase{"bytes_261", std::string(257, 'a') + ".exe", std::nullopt},
                      NameCase{"empty", "", std::nullopt}, NameCase{"only_blanks", "   ", std::nullopt},
                      NameCase{"colon", "c:chrome.exe", std::nullopt},
                      NameCase{"backslash", "a\\b.exe", std::nullopt}, NameCase{"slash", "a/b.exe", std::nullopt},
                      NameCase{"star", "a*.exe", std::nullopt}, NameCase{"question", "a?.exe", std::nullopt},
                      NameCase{"quote", "a\".exe", std::nullopt}, NameCase{"less", "a<.exe", std::nullopt},
                      NameCase{"greater", "a>.exe", std::nullopt}, NameCase{"bar", "a|.exe", std::nullopt},
                      NameCase{"nul", std::string("a\0b.exe", 7), std::nullopt},
                      NameCase{"line_feed_inside", "a\nb.exe", std::nullopt},
                      NameCase{"delete", "a\x7f.exe", std::nullopt},
                      NameCase{"c1_control", "a\u0085b.exe", std::nullopt},
                      NameCase{"right_to_left_override", "\u202Eexe.dracnoc", std::nullopt},
                      NameCase{"zero_width_space_alone", "\u200B", std::nullopt},
                      NameCase{"zero_width_space_inside", "dis\u200Bcord.exe", std::nullopt},
                      NameCase{"byte_order_mark", "\uFEFF", std::nullopt},
                      NameCase{"byte_order_mark_before_a_name", "\uFEFFsteam.exe", std::nullopt},
                      NameCase{"isolate_controls", "\u2067steam.exe\u2069", std::nullopt},
                      // Inside a name, every space but the plain one and every line break.
                      NameCase{"plain_space_inside", "Epic Games.exe", "epic games.exe"},
                      NameCase{"line_separator_inside", "dis\u2028cord.exe", std::nullopt},
                      NameCase{"paragraph_separator_inside", "dis\u2029cord.exe", std::nullopt},
                      NameCase{"no_break_space_inside", "Epic\u00A0Games.exe", std::nullopt},
                      NameCase{"ideographic_space_inside", "Epic\u3000Games.exe", std::nullopt},
                      NameCase{"narrow_no_break_space_inside", "Epic\u202FGames.exe", std::nullopt},
                      NameCase{"em_space_inside", "Epic\u2003Games.exe", std::nullopt},
                      NameCase{"ogham_space_inside", "Epic\u1680Games.exe", std::nullopt},
                      NameCase{"tab_inside", "Epic\tGames.exe", std::nullopt}),
    [](const auto& info) { return info.param.label; });

using Lists = StateFixture;

TEST_F(Lists, ANameIsNeverInBothListsAndEveryChangeIsStored) {
    // steam.exe starts in the protected list.
    ok("list_set", {{"name", "steam.exe"}, {"list", "protected"}, {"member", true}});
    // Adding Steam.exe to optimize lower-cases it to the same name, so the name leaves protected
    // instead of appearing in both lists.
    const auto moved = ok("list_set", {{"name", "Steam.exe"}, {"list", "optimize"}, {"member", true}});
    EXPECT_EQ(moved, aw::ordered_json::parse(R"({"protected":[],"optimize":["steam.exe"]})"));
    EXPECT_EQ(ok("lists_get"), moved);
    // The stored text puts optimize before protected, while the answer lists protected first. Only
    // the key order differs, not the content.
    EXPECT_EQ(stored_text("lists"), R"({"optimize":["steam.exe"],"protected":[]})");

    // Removing a name that is in neither list changes nothing but still
    // writes, over what is stored: lists no longer stored are empty ones.
    sql("DELETE FROM settings WHERE key = 'lists'");
    // The answer is built from the stored state, which is now absent and so taken as empty lists.
    // The steam.exe held in memory before the delete is gone from the result.
    EXPECT_EQ(ok("list_set", {{"name", "nada.exe"}, {"list", "protected"}, {"member", false}}),
              aw::ordered_json::parse(R"({"protected":[],"optimize":[]})"));
    EXPECT_TRUE(stored_text("lists").has_value());
}

// Another process holding the database's write lock makes a write wait:
// the synchronous commands that write run on the blocking pool, so the
// server's threads keep answering the others meanwhile.
TEST_F(Lists, DatabaseWritesWaitOnTheBlockingPoolAndOtherCommandsDoNot) {
    // writes tells whether the command must queue its work on the blocking pool instead of
    // answering inline.
    struct Case {
        const char* command;
        aw::json args;
        bool writes;
    };
    const Case cases[] = {
        {"list_set", {{"name", "a.exe"}, {"list", "optimize"}, {"member", true}}, true},
        {"settings_set", {{"settings", {{"theme", "dark"}, {"language", "en"}}}}, true},
        {"automation_set", {{"config", aw::json::object()}}, true},
        {"app_status", aw::json::object(), false},
        {"lists_get", aw::json::object(), false},
    };
    // dispatch_command returns before a writing command answers. Such a command has exactly one
    // blocking job queued and no answer yet, while a reading command answers at once with nothing
    // queued. run_all then runs the queue, so every case ends with exactly one success.
    for (const Case& c : cases) {
        testing::AnswerLog log;
        ASSERT_TRUE(dispatch_command(testing::request(c.command, c.args, shell_.app, log)));
        EXPECT_EQ(log.answers.empty(), c.writes) << c.command;
        EXPECT_EQ(shell_.runtime->blocking.size(), c.writes ? 1u : 0u) << c.command;
        shell_.runtime->run_all();
        EXPECT_EQ(log.only().kind, Answer::Kind::Success) << c.command << ": " << log.only().json;
    }
}

TEST_F(Lists, AListNameInAnotherLetterCaseIsUnknown) {
    // List names are matched exactly, so "Protected" is an unknown list rather than the protected
    // one.
    EXPECT_EQ(failure_text(call("list_set", {{"name", "a.exe"}, {"list", "Protected"}, {"member", true}})),
              "Parâmetro inválido: lista desconhecida");
}

// The store refused the change: the lists in memory stay as they were, so
// what the page shows is what will be there after a restart.
TEST_F(Lists, AChangeTheStoreRefusesIsNotKeptInMemory) {
    // a.exe is stored first so that there is a known state to compare against after the failed
    // write.
    ok("list_set", {{"name", "a.exe"}, {"list", "optimize"}, {"member", true}});
    break_settings();
    const std::string text = failure_text(call("list_set", {{"name", "b.exe"}, {"list", "optimize"}, {"member", true}}));
    EXPECT_TRUE(text.starts_with("Banco de dados: ")) << text;
    // Memory still holds only a.exe after the refused write.
    EXPECT_EQ(ok("lists_get"), aw::ordered_json::parse(R"({"protected":[],"optimize":["a.exe"]})"));
    repair_settings();
    // After repair, the stored text is unchanged too, so the failed write left nothing behind in
    // either place.
    EXPECT_EQ(stored_text("lists"), R"({"optimize":["a.exe"],"protected":[]})");
}

// A disk that is full when the change is written: the database's own text
// says that nothing changed, and the answer says it once.
TEST_F(Lists, AFullDiskSaysNothingChangedOnce) {
    // The trigger makes every insert into settings fail with the database's own message. The test
    // checks that the answer carries this message once, after the "Banco de dados: " prefix.
    sql("CREATE TRIGGER full BEFORE INSERT ON settings BEGIN SELECT RAISE(FAIL, 'o disco da pasta de dados está "
        "cheio; nada foi alterado. Libere espaço no disco e tente de novo'); END");
    const std::string text = failure_text(call("list_set", {{"name", "b.exe"}, {"list", "optimize"}, {"member", true}}));
    // The trigger is dropped right after the call so that the fixture's database takes writes
    // again.
    sql("DROP TRIGGER full");
    EXPECT_EQ(text,
              "Banco de dados: o disco da pasta de dados está cheio; nada foi alterado. Libere espaço no disco e tente de "
              "novo");
}

// The stored lists could not be read at start-up: writing the empty lists of
// memory would destroy them. The write waits until they can be read.
TEST_F(Lists, StoredListsThatCouldNotBeReadAreNeverOverwritten) {
    // The stored lists are written directly and marked unread, as a start-up that failed to read
    // them would leave them.
    sql(R"(INSERT INTO settings VALUES ('lists', '{"protected":["antivirus.exe"],"optimize":["spotify.exe"]}'))");
    state_->lists.write()->stored_unread = true;
    break_settings();
    const std::string text = failure_text(call("list_set", {{"name", "x.exe"}, {"list", "optimize"}, {"member", true}}));
    EXPECT_TRUE(text.starts_with("Banco de dados: ")) << text;
    repair_settings();
    // Once the store works, the new name joins the stored lists rather than replacing them with
    // the empty lists from memory.
    EXPECT_EQ(ok("list_set", {{"name", "x.exe"}, {"list", "optimize"}, {"member", true}}),
              aw::ordered_json::parse(R"({"protected":["antivirus.exe"],"optimize":["spotify.exe","x.exe"]})"));
}

// Stored lists that are there but cannot be read (not JSON, a missing key, an
// element of the wrong type) are never taken for absent ones: protection
// refuses to act on empty lists, and a change of one name does not replace
// them (the way back is stored_document_reset, tested with the other
// documents).
struct UnreadableCase {
    std::string label;
    // The settings key whose stored text is made unreadable.
    std::string key;
    std::string stored;
    std::string command;
    std::string args;  // the write's arguments
    std::string text;  // what the write's refusal says
    std::string read;  // the command that reads the document, which answers the same error
};
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.label; }

// raw_value opens its own sqlite connection to db_path_, so it sees the stored bytes without the
// store's parsing. It gives an empty string when the key has no row.
class UnreadableDocument : public StateFixture, public ::testing::WithParamInterface<UnreadableCase> {
protected:
    // The stored text as it is in the table, whatever it holds.
    std::string raw_value(const std::string& key) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(db_path_.string().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, "SELECT value_json FROM settings WHERE key = ?1", -1, &st, nullptr) == SQLITE_OK) {
            // SQLITE_TRANSIENT makes sqlite copy the key text before the statement runs.
            sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
};

TEST_P(UnreadableDocument, IsNeitherTakenForEmptyNorOverwritten) {
    const UnreadableCase& c = GetParam();
    // The key and text are spliced into the SQL directly, which works because none of the cases'
    // texts contain a single quote.
    sql("INSERT INTO settings VALUES ('" + c.key + "', '" + c.stored + "')");
    if (c.key == "lists") {
        // What the start-up finds, and so remembers.
        ASSERT_FALSE(read_stored_lists(*store_));
        state_->lists.write()->stored_unread = true;
        // A forced end of the target pair [1234, 5] is refused too, because protection will not
        // act while the stored lists are unknown.
        const std::string refused =
            failure_text(call("process_force", {{"target", aw::json::parse("[1234, 5]")}, {"confirm", true}}));
        EXPECT_TRUE(refused.starts_with("Banco de dados: as listas de proteção gravadas não puderam ser lidas"))
            << refused;
    }
    const std::string text = failure_text(call(c.command, aw::json::parse(c.args)));
    EXPECT_TRUE(text.starts_with(c.text)) << text;
    // The write's refusal tells the page that nothing changed.
    EXPECT_NE(text.find("nada foi alterado"), std::string::npos) << text;
    // The stored text must be byte for byte what was inserted.
    EXPECT_EQ(raw_value(c.key), c.stored);

    // The page is told, rather than shown empty lists or defaults.
    const std::string shown = failure_text(call(c.read));
    // The read answers the same error, followed by a parenthesised detail. It does not say "nada
    // foi alterado", since reading changes nothing.
    EXPECT_TRUE(shown.starts_with(c.text + " (")) << shown;
    EXPECT_EQ(shown.find("nada foi alterado"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableDocument,
    ::testing::Values(
        UnreadableCase{"ListsElementOfWrongType", "lists", R"({"protected":["av.exe",1],"optimize":[]})", "list_set",
                       R"({"name":"x.exe","list":"optimize","member":true})",
                       "Banco de dados: as listas de proteção gravadas não puderam ser lidas", "lists_get"},
        UnreadableCase{"ListsMissingKey", "lists", R"({"protected":["av.exe"]})", "list_set",
                       R"({"name":"x.exe","list":"protected","member":false})",
                       "Banco de dados: as listas de proteção gravadas não puderam ser lidas", "lists_get"},
        UnreadableCase{"ListsNotJson", "lists", R"({"protected":["av.exe")", "list_set",
                       R"({"name":"x.exe","list":"optimize","member":true})",
                       "Banco de dados: as listas de proteção gravadas não puderam ser lidas", "lists_get"}),
    [](const auto& info) { return info.param.label; });

struct StoredListsCase {
    std::string label;
    std::string json;
    // The expected text from lists_json, with protected written before optimize whatever the input
    // order.
    std::optional<std::string> lists;  // lists_json text, none for unreadable
};
void PrintTo(const StoredListsCase& c, std::ostream* os) { *os << c.label; }

class StoredLists : public ::testing::TestWithParam<StoredListsCase> {};

// The object form ignores extra keys. The array form must have exactly two arrays, protected then
// optimize, and duplicates are dropped, so ["b","b"] becomes ["b"]. Anything else is unreadable.
TEST_P(StoredLists, StartUpReadsBothFormsAndNothingElse) {
    const auto r = lists_from_json(aw::json::parse(GetParam().json));
    if (GetParam().lists) {
        ASSERT_TRUE(r);
        EXPECT_EQ(lists_json(*r).dump(), *GetParam().lists);
    } else {
        EXPECT_FALSE(r);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredLists,
    ::testing::Values(
        StoredListsCase{"object", R"({"optimize":["b"],"protected":["a"],"x":0})", R"({"protected":["a"],"optimize":["b"]})"},
        StoredListsCase{"array_of_two", R"([["a"],["b","b"]])", R"({"protected":["a"],"optimize":["b"]})"},
        StoredListsCase{"missing_optimize", R"({"protected":["a"]})", std::nullopt},
        StoredListsCase{"three_arrays", R"([["a"],["b"],[]])", std::nullopt},
        StoredListsCase{"element_not_text", R"({"protected":[1],"optimize":[]})", std::nullopt},
        StoredListsCase{"not_a_document", R"("a")", std::nullopt}),
    [](const auto& info) { return info.param.label; });

// ---- settings pages and elevation -------------------------------------------------------------

TEST(SettingsPages, OnlyTheFiveKnownPagesByExactName) {
    // Each of the five known names maps to the same name after the ms-settings: prefix.
    EXPECT_EQ(settings_page_uri("gaming-gamemode"), "ms-settings:gaming-gamemode");
    EXPECT_EQ(settings_page_uri("powersleep"), "ms-settings:powersleep");
    EXPECT_EQ(settings_page_uri("batterysaver"), "ms-settings:batterysaver");
    EXPECT_EQ(settings_page_uri("gaming-gamedvr"), "ms-settings:gaming-gamedvr");
    EXPECT_EQ(settings_page_uri("display-advancedgraphics"), "ms-settings:display-advancedgraphics");
    // Case matters, and an unknown name gives an empty result, not a URI.
    EXPECT_FALSE(settings_page_uri("Gaming-GameMode"));
    EXPECT_FALSE(settings_page_uri("windowsupdate"));
}

using ShellActions = StateFixture;

TEST_F(ShellActions, AnUnknownSettingsPageStartsNothing) {
    // The command checks the page name before starting anything, and answers with an
    // invalid-parameter text.
    EXPECT_EQ(failure_text(call("open_settings_page", {{"page", "windowsupdate"}})),
              "Parâmetro inválido: página desconhecida");
}

TEST_F(ShellActions, AnElevatedProgramIsNotRelaunched) {
    // This elevates only the test machine. If the platform check still does not see elevation, the
    // refusal cannot be tested and the test is skipped.
    machine_.elevate_user();
    if (!win::is_elevated(*platform_.system)) GTEST_SKIP() << "this session is not elevated";
    EXPECT_EQ(failure_text(call("relaunch_elevated")), "Parâmetro inválido: já está em execução como administrador");
}

// ---- process, system and monitor commands -----------------------------------------------------

using MonitorCommands = StateFixture;

TEST_F(MonitorCommands, HistoryTakesOnlyTheFourWindows) {
    // 120 s is not one of the four allowed windows.
    EXPECT_EQ(failure_text(call("history", {{"secs", 120}})),
              "Parâmetro inválido: intervalo deve ser 60, 300, 900 ou 3600 s");
    EXPECT_TRUE(ok("history", {{"secs", 3600}}).is_array());
}

TEST_F(MonitorCommands, ProcessesRaisesTheDeadlineButNeverLowersIt) {
    const std::int64_t before = aw::now_ms();
    EXPECT_TRUE(ok("processes").is_array());
    // One call pushes the deadline to at least the time before the call plus kProcessesDeadlineMs.
    EXPECT_GE(state_->monitor->process_deadline_ms.load(), before + kProcessesDeadlineMs);
    const std::int64_t far = aw::now_ms() + 600000;
    state_->monitor->process_deadline_ms.store(far);
    ok("processes");
    EXPECT_EQ(state_->monitor->process_deadline_ms.load(), far);
}

TEST_F(MonitorCommands, PowerInfoListsTheSchemesAndTheBoostStep) {
    const auto info = ok("power_info");
    EXPECT_EQ(keys_of(info), (std::vector<std::string>{"schemes", "boost"}));
    // Each scheme is a triple: two texts and a boolean.
    for (const auto& s : info["schemes"]) {
        ASSERT_EQ(s.size(), 3u);
        EXPECT_TRUE(s[0].is_string() && s[1].is_string() && s[2].is_boolean()) << s.dump();
    }
    EXPECT_TRUE(info["boost"].contains("available"));
}

TEST_F(MonitorCommands, SystemInfoIsAnsweredFromTheBlockingPool) {
    const auto info = ok("system_info");
    // Only the presence of cpu_name is checked, since the values depend on the machine.
    EXPECT_TRUE(info.contains("cpu_name")) << info.dump();
}

using ProcessJournal = StateFixture;

TEST_F(ProcessJournal, ForceWithoutConfirmationFailsAndJournalsNothing) {
    // The missing confirmation is refused before anything is journalled.
    EXPECT_EQ(failure_text(call("process_force", {{"target", aw::json::parse("[1234, 5]")}, {"confirm", false}})),
              "Parâmetro inválido: encerramento forçado exige confirmação");
    // The 10 caps how many operations are read, and that is more than this test could produce.
    auto ops = store_->list_operations(10);
    ASSERT_TRUE(ops);
    EXPECT_TRUE(ops->empty());
}

// A pid the monitor's list does not hold: the row still names the verb and pid.
TEST_F(ProcessJournal, AFailedCloseIsJournalledWithTheErrorText) {
    // The pid is not in the monitor's list, so the close fails. It is still journalled as a
    // failed, non-reversible medium-risk operation.
    const std::string text = failure_text(call("process_close", {{"target", aw::json::parse(R"({"pid": 4000000000, "start_time": 1})")}}));
    auto ops = store_->list_operations(10);
    ASSERT_TRUE(ops);
    ASSERT_EQ(ops->size(), 1u);
    const auto& row = ops->front();
    EXPECT_EQ(row.category, "process");
    // The double space is the empty process name, since a pid that is not listed has no known
    // name.
    EXPECT_EQ(row.description, "Fechar  (PID 4000000000)");
    EXPECT_EQ(row.before.dump(), R"({"name":"","pid":4000000000,"start_time":1})");
    EXPECT_EQ(row.risk, store::Risk::Medium);
    EXPECT_FALSE(row.reversible);
    EXPECT_EQ(row.status, store::OperationStatus::Failed);
    EXPECT_TRUE(row.after.is_null());
    // The journal's message is exactly the text the page received.
    EXPECT_EQ(row.message, text);
}

TEST_F(ProcessJournal, DetailsOfAProcessNotInTheListAreRefused) {
    // A pid absent from the list is reported as a process that has already ended.
    EXPECT_EQ(failure_text(call("process_details", {{"target", aw::json::parse("[4000000000, 1]")}})),
              "Não encontrado: processo 4000000000 já encerrado");
}

}  // namespace
}  // namespace aw::app
