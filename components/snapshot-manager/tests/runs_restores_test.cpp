/*
 * Tests the store's runs and pending_restore tables. Rows are saved with the store's own time
 * stamp, replaced by id, and listed newest first within a limit. RawDb plants rows the store would
 * not write itself. A report or payload that is not JSON reads as null, but a column of the wrong
 * storage type fails the whole list. Pending restores take increasing ids that are never reused
 * and are deleted by id.
 */
#include "store_fixture.hpp"

namespace aw::store {
namespace {

using testing::RawDb;
using testing::StoreTest;

class Runs : public StoreTest {};

TEST_F(Runs, SaveStampsTheTimeAndReplacesTheSameId) {
    // t0 and t1 bracket both saves, so created_at must be a stamp the store took itself.
    const auto t0 = aw::now_ms();
    ASSERT_TRUE(store().save_run("cleanup-1-0", "cleanup", aw::ordered_json{{"b", 1}, {"a", 2}}).has_value());
    // The same id saved again replaces the row, so one row remains, holding the second report.
    ASSERT_TRUE(store().save_run("cleanup-1-0", "cleanup", aw::ordered_json::array({1, 2})).has_value());
    const auto t1 = aw::now_ms();

    auto runs = store().list_runs(10);
    ASSERT_TRUE(runs.has_value()) << runs.error().display();
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ(runs->front().id, "cleanup-1-0");
    EXPECT_EQ(runs->front().kind, "cleanup");
    EXPECT_GE(runs->front().created_at, t0);
    EXPECT_LE(runs->front().created_at, t1);
    EXPECT_EQ(aw::to_compact(runs->front().report), "[1,2]");
}

TEST_F(Runs, ListIsNewestFirstWithUnreadableReportAsNull) {
    ASSERT_TRUE(store().save_run("diag-1", "diagnostic", aw::ordered_json{{"z", 0}, {"a", 1}}).has_value());
    {
        RawDb raw(file());
        // Rows were inserted as diag, boost, profile. With times 200, 300 and 100, newest first
        // gives boost-1, diag-1, profile-1, so the order follows created_at and not insertion.
        raw.exec("UPDATE runs SET created_at = 200");
        // A report of "not json" still lists the row, with a null report rather than an error.
        raw.exec("INSERT INTO runs VALUES ('boost-1', 'boost', 300, 'not json')");
        raw.exec("INSERT INTO runs VALUES ('profile-1', 'profile', 100, '{}')");
    }
    auto runs = store().list_runs(10);
    ASSERT_TRUE(runs.has_value()) << runs.error().display();
    ASSERT_EQ(runs->size(), 3u);
    EXPECT_EQ((*runs)[0].id, "boost-1");
    EXPECT_TRUE((*runs)[0].report.is_null());
    EXPECT_EQ((*runs)[1].id, "diag-1");
    EXPECT_EQ(aw::to_compact((*runs)[1].report), R"({"z":0,"a":1})");
    EXPECT_EQ((*runs)[2].id, "profile-1");
    EXPECT_EQ((*runs)[2].created_at, 100);

    // A limit of 2 keeps the two newest: boost-1, then diag-1.
    auto two = store().list_runs(2);
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[1].id, "diag-1");
}

// A report written by hand or by an older writer may repeat a key: the
// report is still shown, each repeated key with its later value, in the place
// of its first.
TEST_F(Runs, AReportThatRepeatsAKeyIsReadWithTheLaterValue) {
    {
        RawDb raw(file());
        raw.exec(R"(INSERT INTO runs VALUES ('boost-1', 'boost', 1,
                 '{"game":"cs2","summary":{"avg":60,"avg":90},"game":"dota2","notes":[]}'))");
    }
    auto runs = store().list_runs(10);
    ASSERT_TRUE(runs.has_value()) << runs.error().display();
    ASSERT_EQ(runs->size(), 1u);
    // "game" keeps its first place but takes "dota2", and the nested "avg" becomes 90: the rule
    // holds at every depth.
    EXPECT_EQ(aw::to_compact(runs->front().report), R"({"game":"dota2","summary":{"avg":90},"notes":[]})");
}

TEST_F(Runs, RowOfWrongStorageTypeFailsTheWholeList) {
    {
        RawDb raw(file());
        raw.exec("INSERT INTO runs VALUES ('a', 'cleanup', 1, '{}')");
        // Row 'a' is readable, but one created_at stored as TEXT fails the whole list, and the
        // error names the column and the storage type.
        raw.exec("INSERT INTO runs VALUES ('b', 'cleanup', 'ontem', '{}')");
    }
    auto runs = store().list_runs(10);
    ASSERT_FALSE(runs.has_value());
    EXPECT_EQ(runs.error().display(),
              "Banco de dados: coluna created_at com tipo de armazenamento inesperado (TEXT)");
}

class PendingRestores : public StoreTest {};

TEST_F(PendingRestores, NewestFirstAndDeletedById) {
    const auto t0 = aw::now_ms();
    auto a = store().add_pending_restore("power", aw::ordered_json{{"guid", "381B4222-F694-41F0-9685-FF5BB260DF2E"}});
    auto b = store().add_pending_restore("procs", aw::ordered_json::array({aw::ordered_json{{"pid", 42}}}));
    auto c = store().add_pending_restore("power", aw::ordered_json{{"overlay", nullptr}});
    const auto t1 = aw::now_ms();
    ASSERT_TRUE(a && b && c);
    // Ids grow in the order the rows were added.
    EXPECT_LT(*a, *b);
    EXPECT_LT(*b, *c);

    auto rows = store().list_pending_restores();
    ASSERT_TRUE(rows.has_value()) << rows.error().display();
    ASSERT_EQ(rows->size(), 3u);
    // The list is the reverse of the adding order: c, b, a.
    EXPECT_EQ((*rows)[0].id, *c);
    EXPECT_EQ((*rows)[1].id, *b);
    EXPECT_EQ((*rows)[2].id, *a);
    EXPECT_EQ((*rows)[1].kind, "procs");
    EXPECT_EQ(aw::to_compact((*rows)[1].payload), R"([{"pid":42}])");

    RawDb raw(file());
    // Checking the smallest and largest stamp against t0 and t1 covers every row's stamp.
    for (const auto& stamp : {raw.query("SELECT min(created_at) FROM pending_restore"),
                              raw.query("SELECT max(created_at) FROM pending_restore")}) {
        EXPECT_GE(std::stoll(stamp), t0);
        EXPECT_LE(std::stoll(stamp), t1);
    }

    ASSERT_TRUE(store().delete_pending_restore(*b).has_value());
    ASSERT_TRUE(store().delete_pending_restore(*b).has_value()) << "a missing row is no error";
    rows = store().list_pending_restores();
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].id, *c);
    EXPECT_EQ((*rows)[1].id, *a);

    // AUTOINCREMENT: an id is never handed out twice, even after the newest row goes.
    ASSERT_TRUE(store().delete_pending_restore(*c).has_value());
    auto d = store().add_pending_restore("procs", aw::ordered_json::array());
    ASSERT_TRUE(d.has_value());
    EXPECT_GT(*d, *c);
}

TEST_F(PendingRestores, UnreadablePayloadIsNullAndWrongTypeFails) {
    RawDb raw(file());
    // A cut-off payload still lists its row, with payload null.
    raw.exec("INSERT INTO pending_restore (kind, payload_json, created_at) VALUES ('power', '{\"guid\":', 1)");
    auto rows = store().list_pending_restores();
    ASSERT_TRUE(rows.has_value()) << rows.error().display();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_TRUE(rows->front().payload.is_null());

    // A one-byte BLOB in kind fails the whole list, including the readable row added before it.
    raw.exec("INSERT INTO pending_restore (kind, payload_json, created_at) VALUES (X'00', '[]', 2)");
    rows = store().list_pending_restores();
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().display(), "Banco de dados: coluna kind com tipo de armazenamento inesperado (BLOB)");
}

}  // namespace
}  // namespace aw::store
