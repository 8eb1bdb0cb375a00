// The work-profile, report and history commands over an application state:
// arguments read by the dispatcher, the stored profiles kept when the
// database cannot be read, the history's limits, the export and the reveal.
#include <gtest/gtest.h>

#include <fstream>

#include "aw/business/work_profiles.hpp"
#include "lib/dispatch.hpp"
#include "lib/folders.hpp"
#include "support/state_fixture.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;
using testing::StateFixture;

class BusinessCommands : public StateFixture {
protected:
    // Runs the command and expects a failure whose JSON body is a single string, returned decoded
    // so callers compare plain text; a failure body that is not a JSON string makes
    // `get<std::string>` throw.
    std::string failure(std::string name, aw::json args) {
        const Answer a = call(std::move(name), std::move(args));
        EXPECT_EQ(a.kind, Answer::Kind::Failure) << a.json;
        return aw::json::parse(a.json).get<std::string>();
    }
};

// With nothing stored, the list comes from the built-ins, and reading it writes nothing to the
// settings table.
TEST_F(BusinessCommands, ProfilesAreServedSavedAndResetThroughTheDispatcher) {
    const auto builtins = ok("work_profiles");
    EXPECT_EQ(builtins, business::work_profile_list_json(business::builtin_work_profiles()));
    EXPECT_EQ(stored_text("work_profiles"), std::nullopt);

    // Copying through `dump` and `parse` turns the ordered list entry into a plain `aw::json` that
    // can be edited freely.
    auto profile = aw::json::parse(builtins[0].dump());
    // Removing `close` makes the argument reader refuse the save with the invalid-argument text
    // naming the command, the argument and the missing field.
    profile.erase("close");
    EXPECT_EQ(failure("work_profile_save", {{"profile", profile}}),
              invalid_args_text("work_profile_save", "profile", "missing field `close`"));
    // The entry is stored trimmed and lowercased: " Zoom.EXE " is read back as "zoom.exe".
    profile["close"] = {" Zoom.EXE "};
    EXPECT_EQ(ok("work_profile_save", {{"profile", profile}}), nullptr);
    EXPECT_EQ(ok("work_profiles")[0]["close"], aw::ordered_json({"zoom.exe"}));
    // A save with an id absent from the list is refused as not found, not added.
    profile["id"] = "nenhum";
    EXPECT_EQ(failure("work_profile_save", {{"profile", profile}}), "Não encontrado: perfil nenhum");

    // Reset answers null and brings back exactly the built-in list.
    EXPECT_EQ(ok("work_profile_reset"), nullptr);
    EXPECT_EQ(ok("work_profiles"), builtins);
}

// A stored list that cannot be read must survive both the read and a save.
TEST_F(BusinessCommands, ASaveNeverReplacesAStoredListTheDatabaseCannotRead) {
    const std::string mine = R"([["a","Meu","",[],["x.exe"],null]])";
    sql("INSERT INTO settings VALUES ('work_profiles', '" + mine + "')");
    // Once the settings cannot be read, the list command fails instead of falling back to the
    // built-ins.
    break_settings();
    // Neither shown as the built-ins nor replaced by them.
    EXPECT_TRUE(failure("work_profiles", aw::json::object()).starts_with("Banco de dados: os perfis de trabalho gravados não puderam ser lidos ("));
    // The save is refused with a database error rather than writing a fresh list over the unread
    // one.
    const std::string refused = failure(
        "work_profile_save", {{"profile", aw::json::parse(R"({"id":"office","name":"n","description":"d",
                                                                  "preserve":[],"close":[]})")}});
    EXPECT_TRUE(refused.starts_with("Banco de dados: ")) << refused;
    repair_settings();
    // After repair, the stored text still equals the original list re-serialized, so no step
    // replaced it.
    EXPECT_EQ(stored_text("work_profiles"), aw::json::parse(mine).dump());
}

// One bad `limit` argument: `name` titles the generated test, and `command` and `args` are what is
// sent.
struct LimitCase {
    std::string name;
    std::string command;
    aw::json args;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class HistoryLimit : public BusinessCommands, public ::testing::WithParamInterface<LimitCase> {};

// Each refusal text names both `limit` and the command, showing the argument reader rejected the
// call.
TEST_P(HistoryLimit, IsRefusedByTheArgumentReaderBeforeTheBodyRuns) {
    const std::string text = failure(GetParam().command, GetParam().args);
    EXPECT_NE(text.find("limit"), std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().command), std::string::npos) << text;
}

// Negative, fractional, text and 4294967296 (one past the 32-bit maximum) are refused for both
// commands; a missing limit is checked for `history_ops` only.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryLimit,
    ::testing::Values(LimitCase{"OpsNegative", "history_ops", {{"limit", -1}}},
                      LimitCase{"OpsFraction", "history_ops", {{"limit", 1.5}}},
                      LimitCase{"OpsText", "history_ops", {{"limit", "10"}}},
                      LimitCase{"OpsAbove32Bits", "history_ops", {{"limit", 4294967296ULL}}},
                      LimitCase{"OpsMissing", "history_ops", aw::json::object()},
                      LimitCase{"RunsNegative", "history_runs", {{"limit", -1}}},
                      LimitCase{"RunsFraction", "history_runs", {{"limit", 1.5}}},
                      LimitCase{"RunsText", "history_runs", {{"limit", "10"}}},
                      LimitCase{"RunsAbove32Bits", "history_runs", {{"limit", 4294967296ULL}}}),
    [](const auto& info) { return info.param.name; });

TEST_F(BusinessCommands, HistoryListsNewestFirstWithinTheirCaps) {
    EXPECT_EQ(ok("history_ops", {{"limit", 10}}), aw::ordered_json::array());
    EXPECT_EQ(ok("history_runs", {{"limit", 10}}), aw::ordered_json::array());
    // Inserts 1001 operations op-1 to op-1001, with `i` in a column whose order the list follows,
    // so op-1001 is the newest.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
        "INSERT INTO operations SELECT 'op-' || i, NULL, 'power', 'd', 'low', 0, 'succeeded', '{}', 'null', NULL, 1, "
        "i, 0 FROM n");
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
        "INSERT INTO runs SELECT 'run-' || i, 'cleanup', i, '[]' FROM n");
    // A run newer than all the others (9999 > 500) whose report is not JSON; it must be listed
    // with a null report rather than break the list.
    sql("INSERT INTO runs VALUES ('run-bad', 'profile', 9999, 'not json')");

    // A limit of 5000 is capped at 1000: of the 1001 rows, op-1001 comes first and op-2 last, and
    // op-1 is dropped.
    const auto ops = ok("history_ops", {{"limit", 5000}});
    ASSERT_EQ(ops.size(), 1000u);
    EXPECT_EQ(ops[0]["id"], "op-1001");
    EXPECT_EQ(ops[0]["status"], "succeeded");
    EXPECT_EQ(ops[999]["id"], "op-2");
    // A limit of zero gives an empty list, not the cap.
    EXPECT_EQ(ok("history_ops", {{"limit", 0}}), aw::ordered_json::array());

    // Runs are capped at 500: run-bad comes first, then run-500 down to run-2, and run-1 is
    // dropped.
    const auto runs = ok("history_runs", {{"limit", 5000}});
    ASSERT_EQ(runs.size(), 500u);
    EXPECT_EQ(runs[0], aw::ordered_json::parse(R"({"id":"run-bad","kind":"profile","created_at":9999,"report":null})"));
    EXPECT_EQ(runs[1]["report"], aw::ordered_json::array());
    EXPECT_EQ(ok("history_runs", {{"limit", 0}}), aw::ordered_json::array());
}

TEST_F(BusinessCommands, ExportWritesIntoTheReportsFolderAndRevealRefusesWhatIsOutside) {
    // Before any export the reports folder does not exist, so reveal fails as not found.
    EXPECT_EQ(failure("reveal_report", {{"path", path_text(state_->reports_dir / "x.csv")}}),
              "Não encontrado: pasta de relatórios");
    // The format is case-sensitive: "Csv" is refused, and the refusal creates no folder.
    EXPECT_EQ(failure("report_export", {{"format", "Csv"}}), "Parâmetro inválido: formato deve ser json ou csv");
    EXPECT_FALSE(fs::exists(state_->reports_dir));

    // The export answers with the written file's path, which is inside the reports folder and
    // named with the `ardentwave-` prefix.
    const auto written = ok("report_export", {{"format", "csv"}});
    const fs::path file = path_from_utf8(written.get<std::string>());
    EXPECT_EQ(file.parent_path(), state_->reports_dir);
    EXPECT_TRUE(file.filename().string().starts_with("ardentwave-"));
    std::ifstream in(file, std::ios::binary);
    // 21 bytes cover the 3-byte UTF-8 byte-order mark plus the 18-byte semicolon header with CRLF.
    std::string head(21, '\0');
    in.read(head.data(), 21);
    EXPECT_EQ(head, "\xEF\xBB\xBF" "secao;item;valor\r\n");

    const auto json = ok("report_export", {{"format", "json"}});
    std::ifstream jin(path_from_utf8(json.get<std::string>()), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(jin)), std::istreambuf_iterator<char>());
    std::vector<std::string> keys;
    // `ordered_json` keeps the file's key order, so the comparison checks the order of the
    // sections, not just their presence.
    const auto doc = aw::ordered_json::parse(text);
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"generated_at", "app_version", "system", "health", "ram_total",
                                              "ram_avail", "top_cpu", "top_mem", "diagnostics", "events", "failures",
                                              "maintenance"}));

    std::ofstream(state_->data_dir / "outro.csv") << "x";
    // The path is built under the reports folder but climbs out with `..`, so reveal refuses it by
    // where it resolves.
    EXPECT_EQ(failure("reveal_report", {{"path", path_text(state_->reports_dir / ".." / ".." / "outro.csv")}}),
              "Operação bloqueada: caminho fora da pasta de relatórios");
    // Explorer under Wine opens a window that never ends; the simulated shell records the start.
    if (!machine_.simulated()) return;
    EXPECT_EQ(ok("reveal_report", {{"path", written.get<std::string>()}}), nullptr);
    const auto log = machine_.shell_log();
    ASSERT_TRUE(log.has_value());
    ASSERT_FALSE(log->empty());
    EXPECT_EQ(log->back()["program"], "C:\\Windows\\explorer.exe");
    // Explorer is started with `/select,` and the canonical path of the exported file.
    EXPECT_EQ(log->back()["args"], aw::json({"/select,", path_text(fs::canonical(file))}));
}

}  // namespace
}  // namespace aw::app
