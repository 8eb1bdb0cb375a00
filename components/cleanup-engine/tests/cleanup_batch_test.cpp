// The `cleanup_run` body with its journal rows and stored run, and the JSON
// forms the front end and the journal read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>
#include <sqlite3.h>

#include "aw/store/snapshot_store.hpp"
#include "cleanup_fixture.hpp"

namespace aw::cleanup::testing {
namespace {

// Adds a snapshot store on top of CleanupFixture, so each test can run cleanup_run_batch against a
// real database and then read back the operation rows and stored runs it wrote.
class CleanupBatch : public CleanupFixture {
protected:
    void SetUp() override {
        CleanupFixture::SetUp();
        // The store file sits in the fixture's base folder. The journal-fault test opens this same
        // path directly with sqlite to add a trigger, so both places must name the same file.
        auto s = store::open_store(base_ / "ardentwave.db");
        ASSERT_TRUE(s) << s.error().display();
        store_ = *s;
    }
    void TearDown() override {
        // The store pointer is dropped before the base fixture's teardown runs, so that teardown
        // never runs while this fixture still holds the database.
        store_.reset();
        CleanupFixture::TearDown();
    }

    // Reads up to 100 operation rows. If the listing fails, the EXPECT records the failure and an
    // empty vector comes back, so a caller's size assertion fails instead of reading a missing
    // value.
    std::vector<store::OperationRecord> rows() {
        auto ops = store_->list_operations(100);
        EXPECT_TRUE(ops);
        auto out = ops ? *ops : std::vector<store::OperationRecord>{};
        // Newest first by start time; the test reads them in planning order,
        // which the id's process-wide counter (its last part) gives.
        auto counter = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
        // The counter is compared as a number, not as text: an id ending in "-12" sorts after one
        // ending in "-9", where a string compare would put it first.
        std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return counter(a.id) < counter(b.id); });
        return out;
    }

    std::shared_ptr<store::SnapshotStore> store_;
};

// Two categories with one old file each: 2 days old in the user temp folder and 20 days old among
// the logs. Each report comes back in the order asked. Both rows share one batch id, and exactly
// one run is stored under that id.
TEST_F(CleanupBatch, EachCategoryIsJournalledCleanedAndTheRunStored) {
    put(CleanupCategory::UserTemp, "a.tmp", 10, now_ - days(2));
    put(CleanupCategory::OwnLogs, "ardentwave.2024-01-01.log", 30, now_ - days(20));
    const std::vector<CleanupCategory> asked = {CleanupCategory::UserTemp, CleanupCategory::OwnLogs};
    const auto reports = cleanup_run_batch(*store_, ctx_, asked, false, logs_);
    ASSERT_TRUE(reports) << reports.error().display();
    ASSERT_EQ(reports->size(), 2u);
    EXPECT_EQ((*reports)[0].freed_bytes, 10u);
    EXPECT_EQ((*reports)[1].freed_bytes, 30u);

    const auto ops = rows();
    ASSERT_EQ(ops.size(), 2u);
    ASSERT_TRUE(ops[0].batch_id);
    EXPECT_TRUE(ops[0].batch_id->starts_with("cleanup-"));
    EXPECT_EQ(ops[1].batch_id, ops[0].batch_id);
    EXPECT_EQ(ops[0].category, "cleanup");
    EXPECT_EQ(ops[0].description, "Limpeza: UserTemp");
    EXPECT_EQ(ops[1].description, "Limpeza: OwnLogs");
    // The before value holds only the category's JSON name, not its folder or its counts.
    EXPECT_EQ(to_compact(ops[0].before), R"({"category":"user_temp"})");
    EXPECT_EQ(ops[0].status, store::OperationStatus::Succeeded);
    EXPECT_FALSE(ops[0].reversible);
    EXPECT_FALSE(ops[0].requires_admin);
    EXPECT_EQ(ops[0].risk, store::Risk::Low);
    EXPECT_EQ(ops[0].message, std::nullopt);
    // The value form keeps its keys in ascending order.
    const std::string after = to_compact(ops[0].after);
    // duration_ms changes from run to run, so only the text before and after its value is
    // compared.
    EXPECT_TRUE(after.starts_with(R"({"category":"user_temp","deleted_files":1,"duration_ms":)")) << after;
    EXPECT_TRUE(after.ends_with(R"("errors":[],"freed_bytes":10,"removed_dirs":0,"skipped_denied":0,"skipped_in_use":0})"))
        << after;

    auto runs = store_->list_runs(10);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ((*runs)[0].id, *ops[0].batch_id);
    EXPECT_EQ((*runs)[0].kind, "cleanup");
    // The stored run keeps the list form, whose fields stay in declared order. That differs from
    // the row's after value, whose keys are sorted.
    EXPECT_EQ(to_compact((*runs)[0].report), cleanup_report_list_json(*reports));
}

// Unelevated and unconfirmed, CrashDumps fails its confirmation check and WindowsTemp fails its
// admin check. Each failure still yields a report in its place, holding only the error text, with
// zero counts and zero duration. UserTemp, asked last, still runs.
TEST_F(CleanupBatch, AFailingCategoryGetsAFailedRowAndAnErrorReportWhileTheOthersRun) {
    sys_->elevated = false;
    const fs::path dump = put(CleanupCategory::CrashDumps, "x.dmp", 10, now_ - days(30));
    put(CleanupCategory::UserTemp, "a.tmp", 10, now_ - days(2));
    const std::vector<CleanupCategory> asked = {CleanupCategory::CrashDumps, CleanupCategory::WindowsTemp,
                                                CleanupCategory::UserTemp};
    const auto reports = cleanup_run_batch(*store_, ctx_, asked, false, logs_);
    ASSERT_TRUE(reports);
    ASSERT_EQ(reports->size(), 3u);
    const std::string confirm = "Parâmetro inválido: Despejos de falha de aplicativos exige confirmação explícita";
    const std::string admin = "Requer privilégio de administrador: Temporários do Windows";
    EXPECT_EQ((*reports)[0].errors, std::vector<std::string>{confirm});
    EXPECT_EQ((*reports)[0].deleted_files, 0u);
    EXPECT_EQ((*reports)[0].duration_ms, 0);
    EXPECT_EQ((*reports)[1].errors, std::vector<std::string>{admin});
    EXPECT_EQ((*reports)[2].deleted_files, 1u);
    // The dump survives because run_cleanup checks confirmation before it resolves or walks any
    // folder.
    EXPECT_TRUE(fs::exists(dump));

    const auto ops = rows();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].status, store::OperationStatus::Failed);
    EXPECT_EQ(ops[0].message, confirm);
    // A failed category writes no after value; only its message holds the reason.
    EXPECT_TRUE(ops[0].after.is_null());
    EXPECT_EQ(ops[1].status, store::OperationStatus::Failed);
    EXPECT_EQ(ops[1].message, admin);
    EXPECT_EQ(ops[2].status, store::OperationStatus::Succeeded);
}

// The journal refuses a write (a full or read-only disk): without its planned
// row nothing is deleted; a deletion already done is answered with its counts
// next to the database error, since it cannot be undone.
struct JournalFault {
    // Used as the instantiated test's name suffix and by PrintTo.
    const char* name;
    // The text placed after "ON" in the trigger: a table name, with an optional WHEN clause so
    // that one case refuses only the rows inserted with status planned.
    const char* refused;  // which inserts the trigger refuses
    // Whether the file is expected to be gone, which holds when the refused write comes after the
    // walk.
    bool deletes;
};
// Lets gtest print a failing case by its name rather than by its raw bytes.
void PrintTo(const JournalFault& c, std::ostream* os) { *os << c.name; }

// Reuses the store fixture, with one instance per journal fault.
class CleanupJournalFault : public CleanupBatch, public ::testing::WithParamInterface<JournalFault> {};

TEST_P(CleanupJournalFault, NothingIsDeletedUnjournalledAndNothingDoneIsHidden) {
    const fs::path old_file = put(CleanupCategory::UserTemp, "a.tmp", 10, now_ - days(2));
    {
        // A second connection to the same database file adds the trigger. RAISE(ABORT, ...) makes
        // the matching insert fail with that message, which the test then looks for in the Db
        // error's text.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((base_ / "ardentwave.db").string().c_str(), &db), SQLITE_OK);
        // For the "runs" case this gives "CREATE TRIGGER refuse BEFORE INSERT ON runs BEGIN SELECT
        // RAISE(ABORT, 'database or disk is full'); END;".
        const std::string sql = std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + GetParam().refused +
                                " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    const std::vector<CleanupCategory> asked = {CleanupCategory::UserTemp};
    const auto reports = cleanup_run_batch(*store_, ctx_, asked, false, logs_);
    ASSERT_FALSE(reports);
    EXPECT_EQ(reports.error().kind(), ErrorKind::Db);
    EXPECT_NE(reports.error().text().find("database or disk is full"), std::string::npos) << reports.error().text();
    // The file is kept exactly when the refused write comes before the deletion, which is the
    // planned-row case.
    EXPECT_EQ(fs::exists(old_file), !GetParam().deletes);
    if (GetParam().deletes) {
        // When the deletion already happened, the error text also carries what was removed (one
        // file here), so the counts are not lost with the failed write.
        EXPECT_NE(reports.error().text().find("removeu 1 arquivos"), std::string::npos) << reports.error().text();
    }
}

// Three cases. Refusing the planned row stops the run before anything is deleted. Refusing the
// finished row, or the stored run, comes after the file is deleted.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupJournalFault,
    ::testing::Values(JournalFault{"PlannedRow", "operations WHEN NEW.status = 'planned'", false},
                      JournalFault{"FinishedRow", "operations WHEN NEW.status != 'planned'", true},
                      JournalFault{"StoredRun", "runs", true}),
    [](const ::testing::TestParamInfo<JournalFault>& i) { return std::string(i.param.name); });

// A quit sets the stop flag: the walk ends before its next entry, the row
// says the cleanup was cut short with what it removed and that the rest was
// left, and no later category is begun.
TEST_F(CleanupBatch, AStopRequestEndsTheWalkAndTheRowSaysWhatWasLeft) {
    const fs::path first = put(CleanupCategory::UserTemp, "a.tmp", 10, now_ - days(2));
    const fs::path second = put(CleanupCategory::UserTemp, "b.tmp", 20, now_ - days(2));
    const fs::path log = put(CleanupCategory::OwnLogs, "ardentwave.2024-01-01.log", 30, now_ - days(20));
    std::atomic<bool> stop{false};
    ctx_.stop = &stop;
    // The walk calls the probe after each actual deletion. Setting stop there means the next
    // listed entry's stop check ends the walk, so only one of the two files is deleted.
    ctx_.step_probe = [&](std::string_view step) {
        if (step == "deleted") stop = true;
    };
    const std::vector<CleanupCategory> asked = {CleanupCategory::UserTemp, CleanupCategory::OwnLogs};
    const auto reports = cleanup_run_batch(*store_, ctx_, asked, false, logs_);
    ASSERT_TRUE(reports) << reports.error().display();
    ASSERT_EQ(reports->size(), 1u);
    EXPECT_EQ((*reports)[0].deleted_files, 1u);
    EXPECT_TRUE((*reports)[0].stopped);
    // The order of a folder listing is not fixed, so the test only checks that the two files now
    // differ: exactly one of them was removed.
    EXPECT_NE(fs::exists(first), fs::exists(second)) << "one of the two was removed";
    // A stopped report breaks the run, so the batch never begins OwnLogs.
    EXPECT_TRUE(fs::exists(log)) << "the next category was not begun";

    const auto ops = rows();
    ASSERT_EQ(ops.size(), 1u);
    // The row stays Planned. The stopped run is never recorded as Succeeded; its message and after
    // value say what was done.
    EXPECT_EQ(ops[0].status, store::OperationStatus::Planned);
    EXPECT_EQ(ops[0].message, fmt::format("Interrompida: o Ardentwave foi encerrado durante esta limpeza. 1 arquivo(s) "
                                          "removido(s) ({} B liberados); os demais ficaram onde estavam.",
                                          (*reports)[0].freed_bytes));
    EXPECT_EQ(ops[0].after["deleted_files"], 1);
    // The answer says so too: its report is not one that looks complete.
    EXPECT_EQ((*reports)[0].errors, std::vector<std::string>{*ops[0].message});
}

// A folder past the entry limit: its walk ends there, its row is not
// recorded as a complete cleanup but names the limit, with what was removed
// and that the rest was left, and the answer carries the same text. The next
// category runs, since the limit is per folder.
TEST_F(CleanupBatch, ACategoryCutAtTheEntryLimitIsRecordedAndAnsweredAsSuch) {
    // Five old files with a limit of 3. The walk counts every listed entry, so entries 1 to 3 are
    // deleted and entry 4 ends the walk. The count lives inside each folder walk, so the logs
    // folder starts again at zero.
    for (int i = 0; i < 5; ++i) put(CleanupCategory::UserTemp, fmt::format("t{}.tmp", i), 10, now_ - days(2));
    const fs::path log = put(CleanupCategory::OwnLogs, "ardentwave.2024-01-01.log", 30, now_ - days(20));
    ctx_.entry_limit = 3;
    const std::vector<CleanupCategory> asked = {CleanupCategory::UserTemp, CleanupCategory::OwnLogs};
    const auto reports = cleanup_run_batch(*store_, ctx_, asked, false, logs_);
    ASSERT_TRUE(reports) << reports.error().display();
    ASSERT_EQ(reports->size(), 2u);
    EXPECT_EQ((*reports)[0].deleted_files, 3u);
    // 30 B is 3 files of 10 bytes each, the same counts the report holds.
    const std::string cut = "Interrompida: a limpeza parou no limite de 3 itens examinados por pasta. 3 arquivo(s) "
                            "removido(s) (30 B liberados); os demais ficaram onde estavam.";
    EXPECT_EQ((*reports)[0].errors, std::vector<std::string>{cut});
    EXPECT_TRUE((*reports)[1].errors.empty());
    // The log is deleted, which proves the cut category did not stop the next one.
    EXPECT_FALSE(fs::exists(log));

    const auto ops = rows();
    ASSERT_EQ(ops.size(), 2u);
    // A cut category is left Planned, like a stopped one, while the category after it finishes as
    // Succeeded.
    EXPECT_EQ(ops[0].status, store::OperationStatus::Planned) << "not recorded as a complete cleanup";
    EXPECT_EQ(ops[0].message, cut);
    EXPECT_EQ(ops[0].after["deleted_files"], 3);
    EXPECT_EQ(ops[1].status, store::OperationStatus::Succeeded);
    EXPECT_FALSE(ops[1].message);
}

// With stop already set, the batch returns an empty list, writes no rows and leaves the file in
// place.
TEST_F(CleanupBatch, AStopRequestBeforeTheBatchBeginsNothing) {
    const fs::path old_file = put(CleanupCategory::UserTemp, "a.tmp", 10, now_ - days(2));
    std::atomic<bool> stop{true};
    ctx_.stop = &stop;
    const std::vector<CleanupCategory> asked = {CleanupCategory::UserTemp};
    const auto reports = cleanup_run_batch(*store_, ctx_, asked, false, logs_);
    ASSERT_TRUE(reports) << reports.error().display();
    EXPECT_TRUE(reports->empty());
    EXPECT_TRUE(fs::exists(old_file));
    EXPECT_TRUE(rows().empty());
}

TEST_F(CleanupBatch, SevenCategoriesRunSixAndAnEmptyListStoresAnEmptyRun) {
    // An empty bin (0 items) means the RecycleBin run skips the empty call and reports zero.
    shell_->bin = win::RecycleBinInfo{0, 0};
    const std::vector<CleanupCategory> seven = {CleanupCategory::UserTemp,   CleanupCategory::UserTemp,
                                                CleanupCategory::OwnLogs,    CleanupCategory::RecycleBin,
                                                CleanupCategory::CrashDumps, CleanupCategory::WerReports,
                                                CleanupCategory::WindowsTemp};
    // Seven categories are asked with confirmation. Only the first six run, in the order asked,
    // the duplicate UserTemp included; the seventh, WindowsTemp, gets neither a report nor a row.
    const auto reports = cleanup_run_batch(*store_, ctx_, seven, true, logs_);
    ASSERT_TRUE(reports);
    ASSERT_EQ(reports->size(), 6u);
    EXPECT_EQ((*reports)[1].category, CleanupCategory::UserTemp) << "a duplicate runs again";
    EXPECT_EQ((*reports)[5].category, CleanupCategory::WerReports);
    EXPECT_EQ(rows().size(), 6u);

    // An empty list still stores a run, whose report is "[]", so there are now two runs.
    const auto none = cleanup_run_batch(*store_, ctx_, {}, true, logs_);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto runs = store_->list_runs(10);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 2u);
    bool found_empty = false;
    // Runs are searched rather than indexed, since the test does not depend on the order list_runs
    // returns them in.
    for (const auto& r : *runs) found_empty = found_empty || to_compact(r.report) == "[]";
    EXPECT_TRUE(found_empty);
    EXPECT_EQ(cleanup_report_list_json({}), "[]");
}

// ---- JSON forms -------------------------------------------------------------------------------

TEST(CleanupJson, ScanEntriesAndReportsKeepTheirDeclaredFieldOrder) {
    CleanupScanEntry e;
    e.category = CleanupCategory::WindowsTemp;
    e.label = "Temporários do Windows";
    e.description = "d";
    e.min_age_days = 7;
    e.requires_admin = true;
    e.safe_auto = true;
    e.available = false;
    e.unavailable_reason = "Requer executar o Ardentwave como administrador.";
    // The scan entry's JSON keeps the struct's declared field order, with paths as an empty list
    // when none were found.
    EXPECT_EQ(to_compact(cleanup_scan_entry_json(e)),
              R"({"category":"windows_temp","label":"Temporários do Windows","description":"d","paths":[],)"
              R"("files":0,"bytes":0,"min_age_days":7,"requires_admin":true,"needs_confirmation":false,)"
              R"("safe_auto":true,"available":false,"unavailable_reason":"Requer executar o Ardentwave como administrador."})");
    e.unavailable_reason.reset();
    // With no reason set, the key is still written, with null as its value.
    EXPECT_TRUE(to_compact(cleanup_scan_entry_json(e)).ends_with(R"("unavailable_reason":null})"));

    CleanupReport r;
    r.category = CleanupCategory::RecycleBin;
    r.deleted_files = 3;
    // This value is above 2^32, which checks that byte counts are written as full 64-bit integers.
    r.freed_bytes = 5'000'000'000ULL;
    r.errors = {"e"};
    r.duration_ms = 12;
    EXPECT_EQ(cleanup_report_list_json({r}),
              R"([{"category":"recycle_bin","deleted_files":3,"freed_bytes":5000000000,"skipped_in_use":0,)"
              R"("skipped_denied":0,"removed_dirs":0,"errors":["e"],"duration_ms":12}])");
    // A single report's value form sorts its keys, while the list form above keeps declared order;
    // the same report appears in both orders.
    EXPECT_EQ(to_compact(cleanup_report_json(r)),
              R"({"category":"recycle_bin","deleted_files":3,"duration_ms":12,"errors":["e"],)"
              R"("freed_bytes":5000000000,"removed_dirs":0,"skipped_denied":0,"skipped_in_use":0})");
    // A category on its own is written as its JSON name string.
    EXPECT_EQ(to_compact(cleanup_category_json(CleanupCategory::OwnLogs)), R"("own_logs")");
}

TEST(CleanupJson, TheSixCategoriesAreAnalysedInTheirOrder) {
    std::vector<std::string> names;
    // analyze_all_cleanup walks kCleanupCategories, so this order is also the scan's order.
    for (CleanupCategory c : kCleanupCategories) names.emplace_back(category_facts(c).json_name);
    EXPECT_EQ(names, (std::vector<std::string>{"user_temp", "windows_temp", "crash_dumps", "wer_reports", "own_logs",
                                               "recycle_bin"}));
}

struct ArgCase {
    std::string name;
    std::string json;
    // Empty when parsing must fail; error then holds the exact message expected.
    std::optional<std::vector<CleanupCategory>> categories;
    std::string error;
};
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class CategoriesArgument : public ::testing::TestWithParam<ArgCase> {};

TEST_P(CategoriesArgument, ReadsNamesOrUnitObjectsExactly) {
    const ArgCase& p = GetParam();
    // Every case's text is valid JSON, so the strict parse is dereferenced directly; only
    // cleanup_categories_from_json is under test.
    const auto parsed = cleanup_categories_from_json(*parse_json_strict(p.json));
    if (p.categories) {
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, *p.categories);
    } else {
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), p.error);
    }
}

// The names listed in the error follow kCleanupCategories' order.
const std::string kExpected =
    "expected one of `user_temp`, `windows_temp`, `crash_dumps`, `wer_reports`, `own_logs`, `recycle_bin`";

// Accepted forms are a JSON name string, or a map with one key whose value is null. Names are
// case-sensitive, and the enum's own variant name is not accepted. Any other value is named in the
// error by its kind and text, such as "integer `1`" or "map".
INSTANTIATE_TEST_SUITE_P(
    Cases, CategoriesArgument,
    ::testing::Values(
        ArgCase{"Names", R"(["user_temp","recycle_bin"])",
                std::vector<CleanupCategory>{CleanupCategory::UserTemp, CleanupCategory::RecycleBin}, ""},
        ArgCase{"UnitObject", R"([{"own_logs":null}])", std::vector<CleanupCategory>{CleanupCategory::OwnLogs}, ""},
        ArgCase{"Empty", "[]", std::vector<CleanupCategory>{}, ""},
        ArgCase{"UnknownName", R"(["user_temp","temp"])", std::nullopt, "unknown variant `temp`, " + kExpected},
        ArgCase{"CaseMatters", R"(["User_Temp"])", std::nullopt, "unknown variant `User_Temp`, " + kExpected},
        ArgCase{"VariantNameIsNotTheJsonName", R"(["UserTemp"])", std::nullopt,
                "unknown variant `UserTemp`, " + kExpected},
        ArgCase{"ObjectWithValue", R"([{"own_logs":1}])", std::nullopt, "invalid type: integer `1`, expected unit"},
        ArgCase{"ObjectWithTwoKeys", R"([{"own_logs":null,"user_temp":null}])", std::nullopt,
                "invalid value: map, expected map with a single key"},
        ArgCase{"Number", "[3]", std::nullopt, "invalid type: integer `3`, expected string or map"},
        ArgCase{"NotAList", R"("user_temp")", std::nullopt, R"(invalid type: string "user_temp", expected a sequence)"}),
    [](const ::testing::TestParamInfo<ArgCase>& i) { return i.param.name; });

}  // namespace
}  // namespace aw::cleanup::testing
