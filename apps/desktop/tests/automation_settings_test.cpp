// The automation settings document: its reader, the two commands, and the one
// serialised update shared by the settings page and the automation thread.
#include <gtest/gtest.h>

#include "automation/automation_document.hpp"
#include "commands/automation_settings.hpp"
#include "support/state_fixture.hpp"

namespace aw::app {
namespace {

using testing::failure_text;
using testing::StateFixture;

// The defaults as config_json writes them, in field order: four switches off, no rules, every
// timestamp 0 and no known startup entries. Several tests compare whole answers against this text,
// so a renamed or reordered field fails them.
constexpr std::string_view kDefaults =
    R"({"daily_diagnostic":false,"weekly_cleanup":false,"weekly_startup_check":false,"auto_boost":false,)"
    R"("app_profiles":[],"last_diagnostic":0,"last_cleanup":0,"last_startup_check":0,"known_startup":[]})";

// ---- the reader -------------------------------------------------------------------------

struct ReadCase {
    std::string label;
    std::string json;
    // One column holds both outcomes: on success it is compared with the dumped config, on failure
    // with the reader's error text.
    std::string expected;  // config_json text, or the reader's error
};
// Makes gtest print only the label for a failing case instead of the whole struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class ConfigReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigReader, ReadsFieldByFieldWithDefaults) {
    // A successful read is written back through config_json and dumped, so each case checks the
    // reader and the canonical field order together.
    const auto r = config_from_json(aw::json::parse(GetParam().json));
    EXPECT_EQ(r ? config_json(*r).dump() : r.error(), GetParam().expected);
}

// An object fills absent fields with defaults and ignores unknown keys. An array fills fields by
// position: "array_prefix" gives daily_diagnostic=true, weekly_startup_check=true, one rule from a
// two-element array and last_diagnostic=-5, with the rest at defaults. Ten elements is one more
// than the nine fields and is refused. 1.5 is refused, not truncated, and 9223372036854775808
// (2^63, one past the largest i64) is refused, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigReader,
    ::testing::Values(
        ReadCase{"empty_object", "{}", std::string(kDefaults)},
        ReadCase{"only_auto_boost", R"({"auto_boost":true,"unknown":[1]})",
                 R"({"daily_diagnostic":false,"weekly_cleanup":false,"weekly_startup_check":false,"auto_boost":true,)"
                 R"("app_profiles":[],"last_diagnostic":0,"last_cleanup":0,"last_startup_check":0,"known_startup":[]})"},
        ReadCase{"array_prefix", R"([true,false,true,false,[["a.exe","p1"]],-5])",
                 R"({"daily_diagnostic":true,"weekly_cleanup":false,"weekly_startup_check":true,"auto_boost":false,)"
                 R"("app_profiles":[{"exe":"a.exe","profile_id":"p1"}],"last_diagnostic":-5,"last_cleanup":0,)"
                 R"("last_startup_check":0,"known_startup":[]})"},
        ReadCase{"array_too_long", "[false,false,false,false,[],0,0,0,[],1]",
                 "invalid length 10, expected fewer elements in array"},
        ReadCase{"switch_as_text", R"({"daily_diagnostic":"true"})",
                 "invalid type: string \"true\", expected a boolean"},
        ReadCase{"time_fraction", R"({"last_cleanup":1.5})", "invalid type: floating point `1.5`, expected i64"},
        ReadCase{"time_too_large", R"({"last_cleanup":9223372036854775808})",
                 "invalid value: integer `9223372036854775808`, expected i64"},
        ReadCase{"rule_missing_profile", R"({"app_profiles":[{"exe":"a.exe"}]})", "missing field `profile_id`"},
        ReadCase{"rule_wrong_shape", R"({"app_profiles":[["a.exe"]]})",
                 "invalid length 1, expected struct AppProfileRule with 2 elements"},
        ReadCase{"rule_not_a_record", R"({"app_profiles":[7]})",
                 "invalid type: integer `7`, expected struct AppProfileRule"},
        ReadCase{"known_not_text", R"({"known_startup":[1]})", "invalid type: integer `1`, expected a string"},
        ReadCase{"not_a_record", "true", "invalid type: boolean `true`, expected struct Config"}),
    [](const auto& info) { return info.param.label; });

// ---- the commands ------------------------------------------------------------------------

using AutomationSettings = StateFixture;

TEST_F(AutomationSettings, NoStoredDocumentAnswersTheDefaultsInFieldOrder) {
    // With no 'automation' row in settings, the answer is exactly kDefaults, not an empty object.
    EXPECT_EQ(call("automation_get").json, kDefaults);
}

// The page is told the stored document cannot be read (it then shows the
// defaults with a warning) rather than shown defaults as if they were stored.
TEST_F(AutomationSettings, AnUnreadableStoredDocumentAnswersWhy) {
    // Every cause below is appended to this shared prefix and closed with a parenthesis.
    const std::string why = "Banco de dados: as configurações de automação gravadas não puderam ser lidas (";
    sql("INSERT INTO settings VALUES ('automation', '{not json')");
    EXPECT_EQ(failure_text(call("automation_get")),
              why + "o texto gravado não é JSON válido)");
    sql(R"(UPDATE settings SET value_json = '{"daily_diagnostic":"yes"}' WHERE key = 'automation')");
    EXPECT_EQ(failure_text(call("automation_get")),
              why + "o documento não tem a forma esperada)");
    // A key given twice counts as invalid JSON text, so neither of the two conflicting values is
    // picked.
    sql(R"(UPDATE settings SET value_json = '{"auto_boost":true,"auto_boost":false}' WHERE key = 'automation')");
    EXPECT_EQ(failure_text(call("automation_get")),
              why + "o texto gravado não é JSON válido)");
}

TEST_F(AutomationSettings, SavesTheUserPartAndKeepsTheBookkeeping) {
    // The bookkeeping fields (the last_* times and known_startup) are seeded directly, so the test
    // can check that the set below leaves them alone.
    sql(R"(INSERT INTO settings VALUES ('automation',
        '{"last_diagnostic":11,"last_cleanup":22,"last_startup_check":33,"known_startup":["HKCU|x"]}'))");
    // The set also sends last_cleanup 999 and an empty known_startup; both must be ignored, and
    // the exe "  Game.EXE " must be trimmed and lowercased.
    const auto sent = aw::json::parse(R"({"config":{"daily_diagnostic":true,"auto_boost":true,
        "app_profiles":[{"exe":"  Game.EXE ","profile_id":"performance"}],
        "last_cleanup":999,"known_startup":[]}})");
    // A successful automation_set answers JSON null.
    EXPECT_EQ(call("automation_set", sent).json, "null");
    const auto doc = ok("automation_get");
    EXPECT_EQ(doc["daily_diagnostic"], true);
    EXPECT_EQ(doc["weekly_cleanup"], false);
    EXPECT_EQ(doc["auto_boost"], true);
    EXPECT_EQ(doc["app_profiles"], aw::ordered_json::parse(R"([{"exe":"game.exe","profile_id":"performance"}])"));
    // The seeded 11, 22 and 33 and known_startup survive, even though the set sent its own values
    // for two of them.
    EXPECT_EQ(doc["last_diagnostic"], 11);
    EXPECT_EQ(doc["last_cleanup"], 22);
    EXPECT_EQ(doc["last_startup_check"], 33);
    EXPECT_EQ(doc["known_startup"], aw::ordered_json({"HKCU|x"}));

    // An empty object switches everything off and clears the rules only.
    EXPECT_EQ(call("automation_set", {{"config", aw::json::object()}}).json, "null");
    // The empty config turns auto_boost off and empties the rules, while last_cleanup stays at the
    // seeded 22.
    const auto off = ok("automation_get");
    EXPECT_EQ(off["auto_boost"], false);
    EXPECT_TRUE(off["app_profiles"].empty());
    EXPECT_EQ(off["last_cleanup"], 22);
}

// Builds n rules named app0.exe to app{n-1}.exe, all naming one profile. Sets that use "office"
// succeed in these tests.
aw::json numbered_rules(int n, std::string_view profile = "office") {
    aw::json rules = aw::json::array();
    for (int i = 0; i < n; ++i) rules.push_back({{"exe", "app" + std::to_string(i) + ".exe"}, {"profile_id", profile}});
    return rules;
}

// The shared refusal for one rule too many, used by both automation_set and automation_change.
const std::string kTooManyRules =
    "Parâmetro inválido: no máximo 50 regras de aplicativo; remova uma para adicionar outra";

// What is sent is stored whole or refused: nothing is cut unsaid.
TEST_F(AutomationSettings, ASetPastTheLimitOrWithTwoRulesForOneExeIsRefused) {
    // Exactly 50 rules is accepted. The text stored then is kept to show that each refused call
    // below leaves it byte for byte as it was.
    EXPECT_EQ(call("automation_set", {{"config", {{"app_profiles", numbered_rules(50)}}}}).json, "null");
    ASSERT_EQ(ok("automation_get")["app_profiles"].size(), 50u);
    const std::string before = *stored_text("automation");

    EXPECT_EQ(failure_text(call("automation_set", {{"config", {{"app_profiles", numbered_rules(51)}}}})),
              kTooManyRules);
    aw::json twice = numbered_rules(2);
    // " APP0.exe" normalises to app0.exe and so collides with the first rule, although the two
    // rules name different profiles. The error names the normalised exe.
    twice[1]["exe"] = " APP0.exe";
    twice[1]["profile_id"] = "dev";
    EXPECT_EQ(failure_text(call("automation_set", {{"config", {{"app_profiles", twice}}}})),
              "Parâmetro inválido: uma regra por executável: app0.exe aparece mais de uma vez");
    // A rule naming a profile that cannot be found is refused with the profile named.
    EXPECT_EQ(failure_text(call("automation_set", {{"config", {{"app_profiles", numbered_rules(1, "foco")}}}})),
              "Não encontrado: perfil foco");
    EXPECT_EQ(stored_text("automation"), before);
}

// A rule stored by an older release whose profile is gone since stays
// storable as it is: only rules added are checked.
TEST_F(AutomationSettings, ASetKeepsAStoredRuleWhoseProfileIsGone) {
    // store_raw writes the document without the command's checks, so a rule naming "focus" can be
    // stored. Sending that same rule back succeeds because only rules not already stored are
    // checked against the profiles.
    store_raw("automation", R"({"app_profiles":[{"exe":"zoom.exe","profile_id":"focus"}]})");
    const aw::json config = {{"auto_boost", true}, {"app_profiles", {{{"exe", "zoom.exe"}, {"profile_id", "focus"}}}}};
    EXPECT_EQ(call("automation_set", {{"config", config}}).json, "null");
    EXPECT_EQ(ok("automation_get")["auto_boost"], true);
}

struct RuleCase {
    std::string label;
    std::string exe;
};
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.label; }

class InvalidRules : public StateFixture, public ::testing::WithParamInterface<RuleCase> {};

// The first rule is valid and the second is the bad one. The whole set is refused, and stored_text
// stays empty, so no partial document is written.
TEST_P(InvalidRules, FailAndStoreNothing) {
    const aw::json config = {{"auto_boost", true},
                             {"app_profiles", {{{"exe", "ok.exe"}, {"profile_id", "office"}},
                                               {{"exe", GetParam().exe}, {"profile_id", "dev"}}}}};
    EXPECT_EQ(failure_text(call("automation_set", {{"config", config}})),
              "Parâmetro inválido: regra de aplicativo inválida");
    EXPECT_FALSE(stored_text("automation").has_value());
}

// Refused exe names: a full path, a forward slash, a colon, blanks only (one of them is U+2003,
// not an ASCII space), and the empty string.
INSTANTIATE_TEST_SUITE_P(Cases, InvalidRules,
                         ::testing::Values(RuleCase{"full_path", "C:\\Games\\game.exe"},
                                           RuleCase{"slash", "bin/game.exe"}, RuleCase{"colon", "a:b.exe"},
                                           RuleCase{"only_blanks", " \u2003 "}, RuleCase{"empty", ""}),
                         [](const auto& info) { return info.param.label; });

TEST_F(AutomationSettings, AnUnreadableArgumentIsRefusedByTheConventions) {
    // A wrongly typed field fails while the arguments are decoded, before the command's own
    // checks, hence the generic message naming the argument and the command.
    EXPECT_EQ(failure_text(call("automation_set", {{"config", {{"weekly_cleanup", 1}}}})),
              "invalid args `config` for command `automation_set`: invalid type: integer `1`, expected a boolean");
}

// The stored document could not be read: saving the settings page must not
// replace it (and with it the schedule and the known startup entries) by defaults.
TEST_F(AutomationSettings, ADatabaseFailureWhileReadingWritesNothing) {
    sql(R"(INSERT INTO settings VALUES ('automation', '{"weekly_cleanup":true,"last_cleanup":77}'))");
    // break_settings makes settings access fail. automation_set must read the stored document to
    // keep its bookkeeping, so the failed read stops the write as well.
    break_settings();
    const std::string text = failure_text(call("automation_set", {{"config", {{"auto_boost", true}}}}));
    EXPECT_TRUE(text.starts_with("Banco de dados: ")) << text;
    repair_settings();
    // After repair, the stored document still holds weekly_cleanup and last_cleanup 77, not
    // defaults with auto_boost on.
    EXPECT_EQ(stored_text("automation"), R"({"last_cleanup":77,"weekly_cleanup":true})");
}

// ---- a change of the page ---------------------------------------------------------------

// What the stored document holds before each change: as an older release
// stored it, one rule twice and a profile that is not there any more.
constexpr std::string_view kStoredBefore =
    R"({"weekly_cleanup":true,"app_profiles":[{"exe":"zoom.exe","profile_id":"focus"},)"
    R"({"exe":"obs64.exe","profile_id":"meetings"},{"exe":"zoom.exe","profile_id":"focus"}],)"
    R"("last_cleanup":22,"known_startup":["HKCU|x"]})";

// One automation_change case. expected holds the stored rules on success or the error display on
// refusal, and daily is the daily switch expected afterwards.
struct ChangeCase {
    std::string label;
    std::string change;    // the argument
    std::string expected;  // the stored rules (JSON), or the error's display
    bool daily = false;    // the daily switch stored after the change
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class AutomationChange : public StateFixture, public ::testing::WithParamInterface<ChangeCase> {};

// Only what the change names is changed, and the answer is what was stored;
// a refused change stores nothing.
TEST_P(AutomationChange, ChangesOnlyWhatItNamesAndAnswersWhatItStored) {
    // Every case starts from kStoredBefore, which holds zoom.exe twice and a profile no longer
    // present. A change that does not name the rules must keep them exactly as stored, duplicates
    // included.
    store_raw("automation", std::string(kStoredBefore));
    const Answer a = call("automation_change", {{"change", aw::json::parse(GetParam().change)}});
    // On success the answer must equal a fresh automation_get, so the command answers what it
    // stored, not what was sent. The unnamed weekly_cleanup, last_cleanup and known_startup must
    // be untouched.
    if (a.kind == Answer::Kind::Success) {
        const auto answered = aw::ordered_json::parse(a.json);
        EXPECT_EQ(answered, ok("automation_get"));
        EXPECT_EQ(answered["app_profiles"], aw::ordered_json::parse(GetParam().expected));
        EXPECT_EQ(answered["daily_diagnostic"], GetParam().daily);
        EXPECT_EQ(answered["weekly_cleanup"], true);
        EXPECT_EQ(answered["last_cleanup"], 22);
        EXPECT_EQ(answered["known_startup"], aw::ordered_json({"HKCU|x"}));
    } else {
        EXPECT_EQ(failure_text(a), GetParam().expected);
        // A refused change leaves the stored text equal to kStoredBefore after a parse and dump
        // through aw::json.
        EXPECT_EQ(stored_text("automation"), aw::json::parse(kStoredBefore).dump());
    }
}

const std::string kRulesBefore =
    R"([{"exe":"zoom.exe","profile_id":"focus"},{"exe":"obs64.exe","profile_id":"meetings"},)"
    R"({"exe":"zoom.exe","profile_id":"focus"}])";
// Decoding errors of the change argument carry this prefix, and unknown-field errors also list
// kKnownFields.
const std::string kBadChange = "invalid args `change` for command `automation_change`: ";
const std::string kKnownFields =
    "expected one of `daily_diagnostic`, `weekly_cleanup`, `weekly_startup_check`, `auto_boost`, `add_rule`, "
    "`remove_rule`";

// An add trims and lowercases the exe and appends a new exe, leaving existing duplicates alone.
// For an exe already listed it replaces the profile in place and folds the copies, so adding
// Zoom.exe→office turns three rules into two. An add equal to a stored rule after normalising
// stores nothing. A remove drops every copy whose normalised exe and profile both match, so
// zoom.exe→meetings removes nothing. In one change the remove runs before the add, which is why
// obs64.exe→dev ends up last. Profile ids compare case-sensitively, and null means unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutomationChange,
    ::testing::Values(
        ChangeCase{"one_switch_keeps_every_stored_rule", R"({"daily_diagnostic":true})", kRulesBefore, true},
        ChangeCase{"null_is_unchanged", R"({"daily_diagnostic":null,"auto_boost":null})", kRulesBefore},
        ChangeCase{"nothing_named", "{}", kRulesBefore},
        ChangeCase{"add_rule_trimmed_and_lowered", R"({"add_rule":{"exe":"  MS-Teams.EXE ","profile_id":"meetings"}})",
                   R"([{"exe":"zoom.exe","profile_id":"focus"},{"exe":"obs64.exe","profile_id":"meetings"},)"
                   R"({"exe":"zoom.exe","profile_id":"focus"},{"exe":"ms-teams.exe","profile_id":"meetings"}])"},
        ChangeCase{"add_the_same_rule_in_another_spelling_stores_no_copy",
                   R"({"add_rule":{"profile_id":"meetings","exe":" OBS64.EXE "}})", kRulesBefore},
        ChangeCase{"add_for_a_listed_exe_replaces_its_profile_and_folds_its_copies",
                   R"({"add_rule":{"exe":"Zoom.exe","profile_id":"office"}})",
                   R"([{"exe":"zoom.exe","profile_id":"office"},{"exe":"obs64.exe","profile_id":"meetings"}])"},
        ChangeCase{"remove_takes_every_copy", R"({"remove_rule":{"exe":"zoom.exe","profile_id":"focus"}})",
                   R"([{"exe":"obs64.exe","profile_id":"meetings"}])"},
        ChangeCase{"remove_matches_as_add_normalises", R"({"remove_rule":{"exe":" OBS64.exe ","profile_id":"meetings"}})",
                   R"([{"exe":"zoom.exe","profile_id":"focus"},{"exe":"zoom.exe","profile_id":"focus"}])"},
        ChangeCase{"remove_of_a_rule_not_there_changes_nothing",
                   R"({"remove_rule":{"exe":"zoom.exe","profile_id":"meetings"}})", kRulesBefore},
        ChangeCase{"remove_then_add_in_one_change",
                   R"({"remove_rule":{"exe":"obs64.exe","profile_id":"meetings"},)"
                   R"("add_rule":{"exe":"obs64.exe","profile_id":"dev"}})",
                   R"([{"exe":"zoom.exe","profile_id":"focus"},{"exe":"zoom.exe","profile_id":"focus"},)"
                   R"({"exe":"obs64.exe","profile_id":"dev"}])"},
        ChangeCase{"add_a_path", R"({"auto_boost":true,"add_rule":{"exe":"jogos/x.exe","profile_id":"office"}})",
                   "Parâmetro inválido: regra de aplicativo inválida"},
        ChangeCase{"add_for_a_profile_not_there", R"({"daily_diagnostic":true,"add_rule":{"exe":"a.exe","profile_id":"foco"}})",
                   "Não encontrado: perfil foco"},
        ChangeCase{"profile_ids_compare_exactly", R"({"add_rule":{"exe":"a.exe","profile_id":"Office"}})",
                   "Não encontrado: perfil Office"},
        ChangeCase{"an_unknown_switch", R"({"daily_diagnostic":true,"daily_diagnostics":true})",
                   kBadChange + "unknown field `daily_diagnostics`, " + kKnownFields},
        ChangeCase{"bookkeeping_is_not_a_change", R"({"last_cleanup":99})",
                   kBadChange + "unknown field `last_cleanup`, " + kKnownFields},
        ChangeCase{"a_change_by_position", "[true, false]",
                   kBadChange + "invalid type: sequence, expected struct ConfigChange"},
        ChangeCase{"a_change_that_is_no_record", "true",
                   kBadChange + "invalid type: boolean `true`, expected struct ConfigChange"}),
    [](const auto& info) { return info.param.label; });

// The limit holds for rules added; rules an older release stored past it
// stay (none dropped unasked) until the user removes them.
TEST_F(AutomationSettings, ARulePastTheLimitIsRefusedAndNamesIt) {
    // With 50 rules stored, adding app50.exe is refused each of three times and the stored text
    // stays the same.
    store_raw("automation", aw::json{{"app_profiles", numbered_rules(50)}}.dump());
    const std::string full = *stored_text("automation");
    const aw::json new_rule = {{"add_rule", {{"exe", "app50.exe"}, {"profile_id", "office"}}}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(failure_text(call("automation_change", {{"change", new_rule}})), kTooManyRules);
    EXPECT_EQ(stored_text("automation"), full);
    // A listed exe's rule is replaced, not added.
    const auto replaced =
        ok("automation_change", {{"change", {{"add_rule", {{"exe", "APP7.exe"}, {"profile_id", "dev"}}}}}});
    ASSERT_EQ(replaced["app_profiles"].size(), 50u);
    EXPECT_EQ(replaced["app_profiles"][7]["profile_id"], "dev");

    // 55 rules stored past the limit survive a switch change. After removing app0.exe, 54 remain,
    // still over 50, so a new exe is still refused.
    store_raw("automation", aw::json{{"app_profiles", numbered_rules(55)}}.dump());
    EXPECT_EQ(ok("automation_change", {{"change", {{"auto_boost", true}}}})["app_profiles"].size(), 55u);
    EXPECT_EQ(ok("automation_change", {{"change", {{"remove_rule", numbered_rules(1)[0]}}}})["app_profiles"].size(),
              54u);
    const aw::json another = {{"add_rule", {{"exe", "novo.exe"}, {"profile_id", "office"}}}};
    EXPECT_EQ(failure_text(call("automation_change", {{"change", another}})), kTooManyRules);
}

// The profiles a rule may name cannot be read: no rule is stored, the way
// back is named; a switch still changes.
TEST_F(AutomationSettings, WithTheWorkProfilesDamagedNoRuleIsAdded) {
    // With the work profiles unreadable, a rule cannot be checked: the add is refused, no
    // automation document is written, and the message says nothing changed.
    store_raw("work_profiles", "{nao json");
    const std::string text = failure_text(
        call("automation_change", {{"change", {{"add_rule", {{"exe", "ms-teams.exe"}, {"profile_id", "meetings"}}}}}}));
    EXPECT_EQ(text,
              "Banco de dados: os perfis de trabalho gravados não puderam ser lidos (o texto gravado não é JSON válido); "
              "nada foi alterado");
    EXPECT_FALSE(stored_text("automation").has_value());
    // A switch-only change needs no profile lookup, so it still succeeds, and the refused add left
    // no rule behind.
    EXPECT_EQ(ok("automation_change", {{"change", {{"auto_boost", true}}}})["app_profiles"].size(), 0u);
}

// Two windows each change their own switch from a copy read before the other's
// change: both are stored.
TEST_F(AutomationSettings, ChangesFromTwoStaleCopiesAreBothKept) {
    // Each change names one switch. The second answer holds both, because a change applies only
    // the fields it names to the stored document instead of writing back the caller's copy.
    ok("automation_get");
    ok("automation_change", {{"change", {{"daily_diagnostic", true}}}});
    const auto stored = ok("automation_change", {{"change", {{"weekly_cleanup", true}}}});
    EXPECT_EQ(stored["daily_diagnostic"], true);
    EXPECT_EQ(stored["weekly_cleanup"], true);
}

TEST_F(AutomationSettings, AChangeOfTheWrongTypeIsRefusedByTheConventions) {
    // Like automation_set, a wrongly typed field is refused while the arguments are decoded.
    EXPECT_EQ(failure_text(call("automation_change", {{"change", {{"weekly_cleanup", 1}}}})),
              "invalid args `change` for command `automation_change`: invalid type: integer `1`, expected a boolean");
}

// ---- the serialised update ---------------------------------------------------------------

// A tick reads the settings, the user saves the page while the tick runs, and
// the tick then records its run: the user's save must survive, and the
// tick's bookkeeping too.
TEST_F(AutomationSettings, AUserSaveDuringATickIsNotUndoneByTheTicksBookkeeping) {
    // Uses the shared AutomationDocument directly. The tick's load happens first, the user's save
    // lands in between, and only then is the bookkeeping recorded.
    automation::AutomationDocument& doc = *state_->automation;
    const Config at_tick_start = doc.load();
    EXPECT_FALSE(at_tick_start.weekly_cleanup);

    Config user;
    user.weekly_cleanup = true;
    user.app_profiles = {{"game.exe", "jogo"}};
    ASSERT_TRUE(doc.save_user_part(user));

    // Bookkeeping is given as a callback that edits only Bookkeeping fields, so it is applied to
    // the document as stored now, not to the stale at_tick_start copy.
    ASSERT_TRUE(doc.save_bookkeeping([](automation::Bookkeeping& b) {
        b.last_cleanup = 1234;
        b.known_startup = {"HKCU|a"};
    }));
    const Config now = doc.load();
    // The user's weekly_cleanup and rule and the tick's last_cleanup and known_startup must all be
    // present together.
    EXPECT_TRUE(now.weekly_cleanup);
    EXPECT_EQ(now.app_profiles, user.app_profiles);
    EXPECT_EQ(now.last_cleanup, 1234);
    EXPECT_EQ(now.known_startup, std::vector<std::string>{"HKCU|a"});

    // And the next save of the page keeps what the tick recorded.
    user.weekly_cleanup = false;
    // A later save of the page writes only the user part, so the tick's last_cleanup of 1234 must
    // remain.
    ASSERT_TRUE(doc.save_user_part(user));
    EXPECT_EQ(doc.load().last_cleanup, 1234);
}

TEST_F(AutomationSettings, TheTicksBookkeepingIsNotWrittenOverAnUnreadDocument) {
    sql(R"(INSERT INTO settings VALUES ('automation', '{"daily_diagnostic":true}'))");
    break_settings();
    // With settings access broken, save_bookkeeping returns false instead of writing bookkeeping
    // over a document it could not read.
    EXPECT_FALSE(state_->automation->save_bookkeeping([](automation::Bookkeeping& b) { b.last_diagnostic = 5; }));
    repair_settings();
    // After repair, the stored daily switch is still the only content, with no last_diagnostic 5
    // merged in.
    EXPECT_EQ(stored_text("automation"), R"({"daily_diagnostic":true})");
}

}  // namespace
}  // namespace aw::app
