/*
 * Tests the operations journal of SnapshotStore. A change first writes a planned row through
 * begin_operation, then finish_operation or write_outcome replaces it with the final row; a
 * PendingOperation dropped without finishing stops counting as running. Other tests plant rows by
 * raw SQL or refuse writes with triggers, to check how odd stored words, wrong storage types and
 * failed writes are read back, logged or returned as errors. The undo path (begin_undo,
 * list_undos_under_way, end_undo), the marking of interrupted rows and concurrent journalling are
 * covered as well.
 */
#include <sqlite3.h>

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

#include "aw/common/log.hpp"
#include "aw/store/unrecorded.hpp"
#include "store_fixture.hpp"

namespace aw::store {
namespace {

using testing::RawDb;
using testing::StoreTest;

// Spec used by most journal tests; PlannedRowThenFinishedRowReplacesIt checks each of these fields
// on the stored row, and compares the before JSON byte for byte, so its key order matters.
OperationSpec sample_spec() {
    OperationSpec intent;
    intent.category = "startup";
    intent.description = "Desativar OneDrive na inicialização";
    intent.batch_id = "plan-1-0";
    intent.before = aw::ordered_json{{"id", "HKCU_RUN|OneDrive"}, {"value", "AgAAAA=="}};
    intent.risk = Risk::Medium;
    intent.requires_admin = true;
    intent.reversible = true;
    return intent;
}

class Journal : public StoreTest {
protected:
    // Makes a failed begin_operation a non-fatal expectation; on failure it returns a
    // default-constructed PendingOperation, so the test goes on and fails at its later checks
    // instead of stopping here.
    PendingOperation begin(const OperationSpec& intent) {
        auto begun = store().begin_operation(intent);
        EXPECT_TRUE(begun.has_value()) << begun.error().display();
        return begun ? std::move(*begun) : PendingOperation{};
    }
};

// The program knows the rows its changes are running: from the planned row
// until the change is finished (written or not) or given up.
TEST_F(Journal, ARowIsRunningFromItsBeginUntilItsChangeEnds) {
    auto finished = begin(sample_spec());
    const std::string finished_id = finished.record.id;
    // Held in an optional so that reset() can destroy the PendingOperation without finishing it,
    // which is the path this part of the test checks.
    auto given_up = std::make_optional(begin(sample_spec()));
    const std::string given_up_id = given_up->record.id;
    EXPECT_TRUE(store().running_operation(finished_id));
    EXPECT_TRUE(store().running_operation(given_up_id));

    // finish_operation is static: the PendingOperation carries its own store, as
    // PlannedRowThenFinishedRowReplacesIt checks, so no store reference is passed.
    SnapshotStore::finish_operation(std::move(finished), OperationStatus::Succeeded, nullptr, std::nullopt);
    EXPECT_FALSE(store().running_operation(finished_id));
    EXPECT_TRUE(store().running_operation(given_up_id));
    // A change that returns before its end leaves the row planned, and no longer running.
    given_up.reset();
    EXPECT_FALSE(store().running_operation(given_up_id));
    EXPECT_FALSE(store().running_operation("op-unknown"));

    // A finish whose row cannot be written ends the run all the same.
    auto unwritten = begin(sample_spec());
    const std::string unwritten_id = unwritten.record.id;
    // The trigger lets planned inserts through and fails any other insert, so the row is already
    // planned and running when its final write is refused.
    RawDb(file()).exec("CREATE TRIGGER refuse BEFORE INSERT ON operations WHEN NEW.status <> 'planned' "
                      "BEGIN SELECT RAISE(FAIL, 'cheio'); END");
    // write_outcome hands back the finished record even when its row was not written, so the
    // caller still learns the status; the second value carries the write error.
    auto [record, written] =
        SnapshotStore::write_outcome(std::move(unwritten), OperationStatus::Succeeded, nullptr, std::nullopt);
    EXPECT_FALSE(written.has_value());
    EXPECT_EQ(record.status, OperationStatus::Succeeded);
    // Even with the write refused, the run has ended for running_operation.
    EXPECT_FALSE(store().running_operation(unwritten_id));
}

// A change made whose later write failed names the database's cause alone:
// never its "nada foi alterado" nor its "tente de novo".
struct UnrecordedCase {
    // name labels each instance through PrintTo and the name generator; text is the exact sentence
    // unrecorded_text must give for error.
    const char* name;
    aw::CoreError error;
    const char* text;
};
void PrintTo(const UnrecordedCase& c, std::ostream* os) { *os << c.name; }

class UnrecordedText : public ::testing::TestWithParam<UnrecordedCase> {};

TEST_P(UnrecordedText, SaysWhatWasDoneAndWhyTheHistoryLacksIt) {
    EXPECT_EQ(unrecorded_text("Steam foi desabilitado na inicialização", GetParam().error), GetParam().text);
}

// The SQLITE_FULL and SQLITE_BUSY cases expect the error's text to read as a plain cause, while a
// CoreError::db text is expected to pass through as written.
INSTANTIATE_TEST_SUITE_P(
    Causes, UnrecordedText,
    ::testing::Values(
        UnrecordedCase{"DiskFull", database_error(SQLITE_FULL, "database or disk is full"),
                       "Steam foi desabilitado na inicialização, mas o histórico não pôde registrar isso (o disco da "
                       "pasta de dados está cheio)."},
        UnrecordedCase{"HeldByAnotherProgram", database_error(SQLITE_BUSY, "database is locked"),
                       "Steam foi desabilitado na inicialização, mas o histórico não pôde registrar isso (o banco de "
                       "dados está em uso por outro programa, que não o liberou a tempo)."},
        UnrecordedCase{"OwnRefusal", aw::CoreError::db("no such table: runs"),
                       "Steam foi desabilitado na inicialização, mas o histórico não pôde registrar isso (no such "
                       "table: runs)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Unrecorded, KeepsTheFirstFailureAndAnswersNullWithoutOne) {
    Unrecorded u;
    EXPECT_FALSE(u.noted());
    EXPECT_TRUE(u.json().is_null());
    u.note("Perfil Foco aplicado", aw::CoreError::db("primeira"));
    // The second note is only logged; the stored sentence still names the first cause.
    u.note("Perfil Foco aplicado", aw::CoreError::db("segunda"));
    EXPECT_EQ(u.json(), "Perfil Foco aplicado, mas o histórico não pôde registrar isso (primeira).");
}

TEST_F(Journal, PlannedRowThenFinishedRowReplacesIt) {
    // t0 and t1 bracket the begin, so started_at, stamped during begin_operation, can be checked
    // to fall between them.
    const auto t0 = aw::now_ms();
    auto pending = begin(sample_spec());
    const auto t1 = aw::now_ms();
    EXPECT_EQ(pending.store, store_);
    EXPECT_TRUE(pending.record.id.starts_with("op-"));

    // The read returns a result holding an optional: the outer level says whether the read worked,
    // the inner one whether a row with this id exists.
    auto planned = store().get_operation(pending.record.id);
    ASSERT_TRUE(planned.has_value()) << planned.error().display();
    ASSERT_TRUE(planned->has_value());
    const OperationRecord& p = **planned;
    EXPECT_EQ(p.status, OperationStatus::Planned);
    EXPECT_EQ(p.batch_id, "plan-1-0");
    EXPECT_EQ(p.category, "startup");
    EXPECT_EQ(p.description, "Desativar OneDrive na inicialização");
    EXPECT_EQ(p.risk, Risk::Medium);
    EXPECT_TRUE(p.requires_admin);
    EXPECT_TRUE(p.reversible);
    EXPECT_EQ(aw::to_compact(p.before), R"({"id":"HKCU_RUN|OneDrive","value":"AgAAAA=="})");
    // Until it is finished a planned row has no after state, no message and zero duration.
    EXPECT_TRUE(p.after.is_null());
    EXPECT_FALSE(p.message.has_value());
    EXPECT_EQ(p.duration_ms, 0);
    EXPECT_GE(p.started_at, t0);
    EXPECT_LE(p.started_at, t1);

    // The finished record is returned; the list read below must hold exactly this one row, showing
    // the finish replaced the planned row rather than adding a second.
    const auto finished = SnapshotStore::finish_operation(std::move(pending), OperationStatus::Succeeded,
                                                          aw::ordered_json{{"value", nullptr}}, "Desativado");
    EXPECT_GE(finished.duration_ms, 0);
    EXPECT_EQ(finished.status, OperationStatus::Succeeded);

    auto all = store().list_operations(10);
    ASSERT_TRUE(all.has_value()) << all.error().display();
    ASSERT_EQ(all->size(), 1u);
    // Comparing the JSON of the two records checks every field at once, including status, message
    // and duration.
    EXPECT_EQ(aw::to_compact(operation_record_json(all->front())), aw::to_compact(operation_record_json(finished)));
    EXPECT_EQ(all->front().message, "Desativado");
    EXPECT_EQ(aw::to_compact(all->front().after), R"({"value":null})");
}

TEST_F(Journal, ListIsNewestFirstAndHonoursTheLimit) {
    // Rows are inserted directly with started_at out of insertion order, so the order read back
    // can only come from started_at.
    for (int i = 0; i < 4; ++i) {
        OperationRecord r;
        r.id = "op-" + std::to_string(i);
        r.category = "cleanup";
        r.description = "d";
        r.before = nullptr;
        r.after = nullptr;
        r.started_at = 1000 + (i * 7 % 4) * 10;  // 1000, 1030, 1020, 1010
        ASSERT_TRUE(store().insert_operation(r).has_value());
    }
    auto two = store().list_operations(2);
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 2u);
    // Newest first: op-1 (1030), then op-2 (1020); the limit of 2 leaves out op-3 (1010) and op-0
    // (1000).
    EXPECT_EQ((*two)[0].id, "op-1");
    EXPECT_EQ((*two)[1].id, "op-2");
    // An unknown id is a successful read with no row, not an error.
    auto none = store().get_operation("op-404");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

// Rows the store would never write itself, read back by its rules.
struct StoredWordsCase {
    // risk, status, before and after are raw column texts; the want_ fields are what both reads
    // must turn them into.
    std::string name;
    std::string risk, status, before, after;
    Risk want_risk;
    OperationStatus want_status;
    std::string want_before, want_after;
};

void PrintTo(const StoredWordsCase& c, std::ostream* os) { *os << c.name; }

class StoredWords : public StoreTest, public ::testing::WithParamInterface<StoredWordsCase> {};

TEST_P(StoredWords, ReadBackByTheReadingRules) {
    const auto& c = GetParam();
    {
        RawDb raw(file());
        // The positional INSERT follows the column order id, batch_id, category, description,
        // risk, requires_admin, status, before_json, after_json, message, reversible, started_at,
        // duration_ms; started_at 5 and duration_ms 9 are checked below.
        raw.exec(fmt::format("INSERT INTO operations VALUES ('op-x', NULL, 'process', 'd', '{}', 0, '{}', '{}', '{}', "
                             "'m', 1, 5, 9)",
                             c.risk, c.status, c.before, c.after));
    }
    auto one = store().get_operation("op-x");
    ASSERT_TRUE(one.has_value()) << one.error().display();
    ASSERT_TRUE(one->has_value());
    auto list = store().list_operations(5);
    ASSERT_TRUE(list.has_value()) << list.error().display();
    ASSERT_EQ(list->size(), 1u);
    // The single read and the list read must apply the same reading rules to the same row.
    for (const OperationRecord* r : {&**one, &list->front()}) {
        EXPECT_EQ(r->risk, c.want_risk);
        EXPECT_EQ(r->status, c.want_status);
        EXPECT_EQ(aw::to_compact(r->before), c.want_before);
        EXPECT_EQ(aw::to_compact(r->after), c.want_after);
        EXPECT_EQ(r->started_at, 5);
        EXPECT_EQ(r->duration_ms, 9);
    }
}

// Expected rules: an unknown risk reads as Low and an unknown status as Failed, with words matched
// only in exact lower case; JSON that fails to parse, has trailing text or repeats a key reads as
// null, while surrounding spaces are allowed and key order is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredWords,
    ::testing::Values(
        StoredWordsCase{"UnknownWordsAndBrokenJson", "critical", "unknown", "{", "null", Risk::Low,
                        OperationStatus::Failed, "null", "null"},
        StoredWordsCase{"KnownWordsKeepKeyOrder", "high", "rolled_back", R"({"b":1,"a":2})", "[1]", Risk::High,
                        OperationStatus::RolledBack, R"({"b":1,"a":2})", "[1]"},
        StoredWordsCase{"TrailingTextAndDuplicateKey", "medium", "skipped", R"({"a":1} x)", R"({"a":1,"a":2})",
                        Risk::Medium, OperationStatus::Skipped, "null", "null"},
        StoredWordsCase{"WordsAreCaseSensitive", "HIGH", "Succeeded", " 7 ", "\"s\"", Risk::Low,
                        OperationStatus::Failed, "7", "\"s\""}),
    [](const ::testing::TestParamInfo<StoredWordsCase>& i) { return i.param.name; });

// A column of the wrong storage type fails the row, and with it the whole list.
struct WrongTypeCase {
    std::string name;
    std::string column;
    std::string value;  // SQL literal
    // The exact error text get_operation must give for the bad row; the list warning must carry
    // the same text.
    std::string display;
};

void PrintTo(const WrongTypeCase& c, std::ostream* os) { *os << c.name; }

class WrongStorageType : public ::testing::TestWithParam<WrongTypeCase> {};

// Builds the VALUES list of one operations row in column order from defaults, each an SQL literal,
// with overrides replacing named columns. Example: overrides {category: NULL} with id op-bad gives
// 'op-bad', NULL, NULL, 'd', 'low', 0, 'planned', ...
std::string row_values(const std::map<std::string, std::string>& overrides, const std::string& id) {
    static const char* const columns[] = {"id",          "batch_id",   "category",   "description", "risk",
                                          "requires_admin", "status",  "before_json", "after_json", "message",
                                          "reversible",  "started_at", "duration_ms"};
    std::map<std::string, std::string> v = {
        {"id", "'" + id + "'"}, {"batch_id", "NULL"},     {"category", "'cleanup'"}, {"description", "'d'"},
        {"risk", "'low'"},      {"requires_admin", "0"},  {"status", "'planned'"},   {"before_json", "'null'"},
        {"after_json", "'null'"}, {"message", "NULL"},    {"reversible", "0"},       {"started_at", "1"},
        {"duration_ms", "0"}};
    for (const auto& [k, val] : overrides) v[k] = val;
    std::string out;
    // Joins with ", " in the fixed column array order; the map's own order is alphabetical and
    // would not match the table's columns.
    for (const char* c : columns) out += (out.empty() ? "" : ", ") + v[c];
    return out;
}

TEST_P(WrongStorageType, FailsTheRowWithDbAndTheListLeavesItOut) {
    const auto& c = GetParam();
    // Uses its own folder instead of the fixture's store, because the table has to be created by
    // hand before the store first opens the file.
    testing::TempFolder dir;
    const auto file = dir.path() / "ardentwave.db";
    {
        // A table without NOT NULL so that NULLs can be planted; version 1 so
        // the store takes it as its own.
        RawDb raw(file);
        raw.exec(
            "CREATE TABLE operations (id TEXT PRIMARY KEY, batch_id TEXT, category TEXT, description TEXT, risk "
            "TEXT, requires_admin INTEGER, status TEXT, before_json TEXT, after_json TEXT, message TEXT, reversible "
            "INTEGER, started_at INTEGER, duration_ms INTEGER); PRAGMA user_version = 1;");
        // A readable row beside the bad one, so the list can be shown to leave out only the
        // unreadable row.
        raw.exec("INSERT INTO operations VALUES (" + row_values({}, "op-good") + ")");
        raw.exec("INSERT INTO operations VALUES (" + row_values({{c.column, c.value}}, "op-bad") + ")");
    }
    auto store = open_store(file);
    ASSERT_TRUE(store.has_value()) << store.error().display();

    auto good = (*store)->get_operation("op-good");
    ASSERT_TRUE(good.has_value()) << good.error().display();
    EXPECT_TRUE(good->has_value());

    auto bad = (*store)->get_operation("op-bad");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind(), aw::ErrorKind::Db);
    EXPECT_EQ(bad.error().display(), c.display);

    // The history keeps the rows it can read; the damaged one is logged.
    aw::log::CaptureSink capture;
    // The capture sink starts just before this list call, so the one record expected is the
    // warning about op-bad.
    auto list = (*store)->list_operations(10);
    ASSERT_TRUE(list.has_value()) << list.error().display();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].id, "op-good");
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].level, aw::log::Level::Warn);
    EXPECT_EQ(capture.records()[0].fields_json,
              R"({"message":"operação ilegível ignorada","e":")" + c.display + R"(","id":"op-bad"})");
}

// Each case puts NULL, a BLOB, TEXT or REAL where the store expects another storage type; the
// expected error names the column and the storage type it found.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongStorageType,
    ::testing::Values(
        WrongTypeCase{"NullCategory", "category", "NULL",
                      "Banco de dados: coluna category com tipo de armazenamento inesperado (NULL)"},
        WrongTypeCase{"NullRisk", "risk", "NULL",
                      "Banco de dados: coluna risk com tipo de armazenamento inesperado (NULL)"},
        WrongTypeCase{"BlobDescription", "description", "X'00'",
                      "Banco de dados: coluna description com tipo de armazenamento inesperado (BLOB)"},
        WrongTypeCase{"NullBeforeJson", "before_json", "NULL",
                      "Banco de dados: coluna before_json com tipo de armazenamento inesperado (NULL)"},
        WrongTypeCase{"BlobMessage", "message", "X'41'",
                      "Banco de dados: coluna message com tipo de armazenamento inesperado (BLOB)"},
        WrongTypeCase{"TextStartedAt", "started_at", "'ontem'",
                      "Banco de dados: coluna started_at com tipo de armazenamento inesperado (TEXT)"},
        WrongTypeCase{"RealDuration", "duration_ms", "1.5",
                      "Banco de dados: coluna duration_ms com tipo de armazenamento inesperado (REAL)"},
        WrongTypeCase{"NullRequiresAdmin", "requires_admin", "NULL",
                      "Banco de dados: coluna requires_admin com tipo de armazenamento inesperado (NULL)"}),
    [](const ::testing::TestParamInfo<WrongTypeCase>& i) { return i.param.name; });

// Journal first: a planned row that cannot be written is the caller's error
// (so its change is not made), logged once; a finish that cannot be written
// is logged and leaves the planned row to be marked interrupted at the next
// start.
TEST_F(Journal, PlannedRowThatCannotBeWrittenIsAnError) {
    aw::log::CaptureSink capture;
    RawDb raw(file());
    // A trigger refusing every insert makes the planned-row write fail before any change could
    // begin.
    raw.exec("CREATE TRIGGER no_insert BEFORE INSERT ON operations BEGIN SELECT RAISE(FAIL, 'journal full'); END");

    auto refused = store().begin_operation(sample_spec());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), aw::ErrorKind::Db);
    // The store returns the error and logs it exactly once, at error level, with the change's
    // category.
    EXPECT_EQ(refused.error().display(), "Banco de dados: journal full");
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].level, aw::log::Level::Error);
    EXPECT_EQ(capture.records()[0].fields_json,
              R"({"message":"falha ao gravar operação planejada; nada foi alterado","e":"Banco de dados: journal full","c":"startup"})");
    // With the trigger gone the planned row can be written again, before the finish is made to
    // fail.
    raw.exec("DROP TRIGGER no_insert");

    auto pending = begin(sample_spec());
    const auto id = pending.record.id;
    // Added after begin, this trigger leaves the planned row in place and refuses only the
    // finishing write.
    raw.exec("CREATE TRIGGER no_finish BEFORE INSERT ON operations BEGIN SELECT RAISE(FAIL, 'journal full'); END");
    const auto finished =
        SnapshotStore::finish_operation(std::move(pending), OperationStatus::Succeeded, nullptr, std::nullopt);
    // The finish still reports the status asked for though nothing was written; the failure shows
    // only in the second log record and in the row still planned.
    EXPECT_EQ(finished.status, OperationStatus::Succeeded);
    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records()[1].fields_json,
              R"({"message":"falha ao gravar operação","e":"Banco de dados: journal full","id":")" + id + R"("})");
    auto row = store().get_operation(id);
    ASSERT_TRUE(row.has_value() && row->has_value());
    EXPECT_EQ((*row)->status, OperationStatus::Planned);
}

// The next start tells each row a run left planned that it was interrupted:
// only a change that can be undone is pointed to the undo (a cleanup or a
// close cannot be), and a row that says already what happened keeps its text.
TEST_F(Journal, InterruptedRowsAreToldByWhetherTheyCanBeUndone) {
    // Taking only the id drops the PendingOperation at once, leaving its row planned as an
    // interrupted run would.
    const auto reversible = begin(sample_spec()).record.id;
    OperationSpec cleanup = sample_spec();
    cleanup.category = "cleanup";
    cleanup.reversible = false;
    const auto for_good = begin(cleanup).record.id;
    auto told = begin(cleanup);
    const auto told_id = told.record.id;
    // Completing with status Planned keeps the row planned but gives it a message, which the
    // marking below must leave alone.
    ASSERT_TRUE(SnapshotStore::complete_operation(std::move(told), OperationStatus::Planned, nullptr,
                                                  "Interrompida: 1 arquivo(s) removido(s)"));

    // The first text goes to reversible rows, the second to the others; 2 of the 3 planned rows
    // are counted, leaving out the one that already had a message.
    auto marked = store().mark_interrupted_operations("pode ser desfeita", "não pode ser desfeita");
    ASSERT_TRUE(marked) << marked.error().display();
    EXPECT_EQ(*marked, 2u);
    const auto message = [&](const std::string& id) { return store().get_operation(id).value().value().message; };
    EXPECT_EQ(message(reversible), "pode ser desfeita");
    EXPECT_EQ(message(for_good), "não pode ser desfeita");
    EXPECT_EQ(message(told_id), "Interrompida: 1 arquivo(s) removido(s)");
}

// A task retried at every tick against a journal that cannot be written
// (the weekly cleanup every 10 s) logs the outage once, and once more when a
// row was written in between and the journal fails anew.
TEST_F(Journal, APlannedRowOutageIsLoggedOncePerOutage) {
    aw::log::CaptureSink capture;
    RawDb raw(file());
    const std::string refuse =
        "CREATE TRIGGER no_insert BEFORE INSERT ON operations BEGIN SELECT RAISE(FAIL, 'journal full'); END";
    // Counts only the planned-row failure records among everything captured.
    const auto logged = [&] {
        std::size_t n = 0;
        for (const auto& r : capture.records())
            n += r.fields_json.find("falha ao gravar operação planejada") != std::string::npos ? 1 : 0;
        return n;
    };

    raw.exec(refuse);
    // Three failing ticks in one outage must produce a single log record.
    for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(store().begin_operation(sample_spec()).has_value());
    EXPECT_EQ(logged(), 1u);

    raw.exec("DROP TRIGGER no_insert");
    // A successful planned write ends the outage, so the next failure is logged again, bringing
    // the count to 2.
    ASSERT_TRUE(store().begin_operation(sample_spec()).has_value());
    raw.exec(refuse);
    for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(store().begin_operation(sample_spec()).has_value());
    EXPECT_EQ(logged(), 2u);
}

struct RollbackCase {
    // stored is the message the finish wrote, given the one passed to mark_operation_rolled_back,
    // want the message expected afterwards.
    std::string name;
    std::optional<std::string> stored;
    std::optional<std::string> given;
    std::optional<std::string> want;
};

void PrintTo(const RollbackCase& c, std::ostream* os) { *os << c.name; }

class MarkRolledBack : public StoreTest, public ::testing::WithParamInterface<RollbackCase> {};

TEST_P(MarkRolledBack, SetsTheStatusAndKeepsOrReplacesTheMessage) {
    const auto& c = GetParam();
    auto begun = store().begin_operation(sample_spec());
    ASSERT_TRUE(begun.has_value()) << begun.error().display();
    const auto id = begun->record.id;
    // The finish result is not checked; what matters is that the row's message is now c.stored.
    SnapshotStore::finish_operation(std::move(*begun), OperationStatus::Succeeded, nullptr, c.stored);

    ASSERT_TRUE(store().mark_operation_rolled_back(id, c.given).has_value());
    auto row = store().get_operation(id);
    ASSERT_TRUE(row.has_value() && row->has_value());
    EXPECT_EQ((*row)->status, OperationStatus::RolledBack);
    EXPECT_EQ((*row)->message, c.want);
    RawDb raw(file());
    // Read straight from the file, the stored word for RolledBack must be rolled_back.
    EXPECT_EQ(raw.query("SELECT status FROM operations"), "rolled_back");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkRolledBack,
    ::testing::Values(RollbackCase{"NoMessageKeepsStored", "Desativado", std::nullopt, "Desativado"},
                      RollbackCase{"MessageReplacesStored", "Desativado", "Revertido", "Revertido"},
                      RollbackCase{"NoMessageNoneStored", std::nullopt, std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<RollbackCase>& i) { return i.param.name; });

TEST_F(Journal, RollingBackAnUnknownIdIsNoError) {
    // An unknown id succeeds and creates no row, so the list stays empty.
    EXPECT_TRUE(store().mark_operation_rolled_back("op-404", "x").has_value());
    auto all = store().list_operations(10);
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(all->empty());
}

// ---- an undo under way ------------------------------------------------------------------------

struct UndoCase {
    // from is the starting status and the one begin_undo is told it has; made says whether the
    // undo was carried out; want and want_message are the row after end_undo.
    std::string name;
    OperationStatus from;
    bool made;
    OperationStatus want;
    std::optional<std::string> want_message;
};
void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

class UndoUnderWay : public StoreTest, public ::testing::WithParamInterface<UndoCase> {};

// The row says the undo is under way until it ends, and then says undone or
// what it said before; nothing of the undo is left behind.
TEST_P(UndoUnderWay, IsSaidUntilItEndsUndoneOrAsTheRowWas) {
    const auto& c = GetParam();
    OperationRecord r;
    r.id = "op-1-1";
    r.category = "startup";
    r.description = "d";
    r.status = c.from;
    r.reversible = true;
    r.before = aw::ordered_json::object();
    r.after = nullptr;
    r.message = "antes";
    r.started_at = 5;
    // Inserted directly so the row can start in any status, including Planned for an interrupted
    // change.
    ASSERT_TRUE(store().insert_operation(r));

    // While under way the row reads RollingBack, stored as rolling_back, and is the one entry of
    // list_undos_under_way.
    ASSERT_TRUE(store().begin_undo(r.id, c.from));
    EXPECT_EQ((*store().get_operation(r.id))->status, OperationStatus::RollingBack);
    auto under_way = store().list_undos_under_way();
    ASSERT_TRUE(under_way);
    ASSERT_EQ(under_way->size(), 1u);
    EXPECT_EQ(under_way->front().id, r.id);
    EXPECT_EQ(RawDb(file()).query("SELECT status FROM operations"), "rolling_back");

    // With made false the given message is dropped and the row goes back to its earlier status and
    // message.
    ASSERT_TRUE(store().end_undo(r.id, c.made, "Revertido"));
    const auto row = **store().get_operation(r.id);
    EXPECT_EQ(row.status, c.want);
    EXPECT_EQ(row.message, c.want_message);
    EXPECT_TRUE(store().list_undos_under_way()->empty());
    // end_undo removes the undos row whichever way the undo ended.
    EXPECT_EQ(RawDb(file()).query("SELECT count(*) FROM undos"), "0");
}

// A planned row, left by an interrupted change, is undone just like a succeeded one.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndoUnderWay,
    ::testing::Values(UndoCase{"SucceededUndone", OperationStatus::Succeeded, true, OperationStatus::RolledBack, "Revertido"},
                      UndoCase{"SucceededNotUndone", OperationStatus::Succeeded, false, OperationStatus::Succeeded, "antes"},
                      UndoCase{"InterruptedUndone", OperationStatus::Planned, true, OperationStatus::RolledBack, "Revertido"},
                      UndoCase{"InterruptedNotUndone", OperationStatus::Planned, false, OperationStatus::Planned, "antes"}),
    [](const ::testing::TestParamInfo<UndoCase>& i) { return i.param.name; });

// An undo begins only from the status its caller read: a row undone or being
// undone meanwhile, or gone, is left as it is.
TEST_F(Journal, AnUndoDoesNotBeginFromAnotherStatus) {
    auto begun = store().begin_operation(sample_spec());
    ASSERT_TRUE(begun);
    const std::string id = begun->record.id;
    SnapshotStore::finish_operation(std::move(*begun), OperationStatus::Succeeded, nullptr, "Desativado");
    // The row is now RollingBack, so a second begin from Succeeded must be refused, and so must
    // one for an id that does not exist.
    ASSERT_TRUE(store().begin_undo(id, OperationStatus::Succeeded));
    for (const auto& [which, from] : {std::pair{id, OperationStatus::Succeeded}, std::pair{std::string("op-404"),
                                                                                          OperationStatus::Succeeded}}) {
        const auto again = store().begin_undo(which, from);
        ASSERT_FALSE(again) << which;
        // Both refusals give the same text, naming the id and the status the caller expected.
        EXPECT_EQ(again.error().display(),
                  "Parâmetro inválido: a operação " + which + " não está mais em estado Succeeded; nada foi desfeito");
    }
    // The first undo still ends as it began.
    ASSERT_TRUE(store().end_undo(id, false, std::nullopt));
    // end_undo with made false has put the row back to Succeeded with its message.
    EXPECT_EQ((*store().get_operation(id))->status, OperationStatus::Succeeded);
    EXPECT_EQ((*store().get_operation(id))->message, "Desativado");
}

// Several threads journalling at once through the one connection.
TEST_F(Journal, ConcurrentJournallingLosesNothing) {
    // 4 threads of 25 operations each must leave 100 finished rows.
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < kEach; ++i) {
                auto p = store().begin_operation(sample_spec());
                // A failed begin is skipped here; the count check below then catches it.
                if (p) SnapshotStore::finish_operation(std::move(*p), OperationStatus::Succeeded, nullptr, std::nullopt);
            }
        });
    }
    for (auto& t : threads) t.join();
    auto all = store().list_operations(1000);
    ASSERT_TRUE(all.has_value()) << all.error().display();
    ASSERT_EQ(all->size(), static_cast<std::size_t>(kThreads * kEach));
    std::set<std::string> ids;
    for (const auto& r : *all) {
        EXPECT_EQ(r.status, OperationStatus::Succeeded);
        ids.insert(r.id);
    }
    // The set must be as large as the list, so no two operations were given the same id.
    EXPECT_EQ(ids.size(), all->size());
}

}  // namespace
}  // namespace aw::store
