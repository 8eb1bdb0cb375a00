/*
 * Keeps the program's history in a SQLite file: the operations journal, run reports, settings
 * documents and restores waiting for a later run. open_store opens and checks the file, switches
 * it to WAL and applies migrations, and only then hands out a shared SnapshotStore. Its database
 * methods take mutex_, fetch a lazily prepared cached statement, bind it inside a StmtScope and
 * read rows through Row, so a type mismatch or a SQLite failure comes back as a Db error. An
 * operation is written as a planned row and later overwritten by its final row, and an undo moves
 * through begin_undo and end_undo with the undos table keeping the status to return to.
 */
#include "aw/store/snapshot_store.hpp"

#include <algorithm>
#include <chrono>
#include <array>
#include <limits>

#include <fmt/format.h>
#include <sqlite3.h>

#include "aw/common/log.hpp"
#include "aw/common/util.hpp"

namespace aw::store {

// Maps a SQLite result code to a user text; each known failure family gets a fixed sentence, and
// any other code keeps SQLite's own message.
aw::CoreError database_error(int code, std::string_view sqlite_message) {
    // The primary code: an extended one (SQLITE_BUSY_SNAPSHOT, SQLITE_IOERR_WRITE)
    // reads as its family.
    std::string_view text;
    // Keeps only the low byte: SQLITE_IOERR_WRITE is 778, and 778 & 0xFF is 10, which is
    // SQLITE_IOERR.
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            text = kDatabaseInUseText;
            break;
        case SQLITE_FULL:
            text = "o disco da pasta de dados está cheio; nada foi alterado. Libere espaço no disco e tente de novo";
            break;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            text = "o arquivo ardentwave.db não pode ser gravado; nada foi alterado. Verifique se ele e a pasta de "
                   "dados não estão somente leitura e se sua conta pode alterá-los";
            break;
        case SQLITE_IOERR:
            text = "o disco da pasta de dados falhou ao ler ou gravar o arquivo ardentwave.db; nada foi alterado. "
                   "Verifique se o disco está conectado e sem erros e tente de novo";
            break;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            text = "o arquivo ardentwave.db está danificado; nada foi alterado nele";
            break;
        case SQLITE_CANTOPEN:
            text = "o arquivo ardentwave.db não pôde ser aberto. Verifique se a pasta de dados existe e se sua conta "
                   "pode gravar nela";
            break;
        case SQLITE_NOMEM:
            text = "faltou memória para o banco de dados; nada foi alterado. Feche outros programas e tente de novo";
            break;
        default:
            // Refusals the program's own statements word (a trigger's text,
            // a constraint), and the rest as SQLite words them.
            return aw::CoreError::db(std::string(sqlite_message));
    }
    return aw::CoreError::db(std::string(text));
}

namespace {

// Log target for every message this file writes.
constexpr std::string_view kTarget = "aw_snapshot";
// nothing_changed searches for this phrase before appending it, so that no text says it twice.
constexpr std::string_view kNothingChanged = "nada foi alterado";

// Schema version 1. The tables are created in this order; no column has a
// default, so every insert names all values.
constexpr std::string_view kSchemaV1 =
    "CREATE TABLE operations ("
    "id TEXT PRIMARY KEY, "
    "batch_id TEXT, "
    "category TEXT NOT NULL, "
    "description TEXT NOT NULL, "
    "risk TEXT NOT NULL, "
    "requires_admin INTEGER NOT NULL, "
    "status TEXT NOT NULL, "
    "before_json TEXT NOT NULL, "
    "after_json TEXT NOT NULL, "
    "message TEXT, "
    "reversible INTEGER NOT NULL, "
    "started_at INTEGER NOT NULL, "
    "duration_ms INTEGER NOT NULL); "
    "CREATE INDEX operations_started ON operations(started_at DESC); "
    "CREATE TABLE runs ("
    "id TEXT PRIMARY KEY, "
    "kind TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, "
    "report_json TEXT NOT NULL); "
    "CREATE TABLE settings ("
    "key TEXT PRIMARY KEY, "
    "value_json TEXT NOT NULL); "
    "CREATE TABLE pending_restore ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "kind TEXT NOT NULL, "
    "payload_json TEXT NOT NULL, "
    "created_at INTEGER NOT NULL);";

// Schema version 2: the status a row had before its undo began, kept while
// the undo is under way (the row's status 'rolling_back'), so that an undo a
// run did not finish can put the row back as it was. A row here whose
// operation is not 'rolling_back' is left over and means nothing.
constexpr std::string_view kSchemaV2 = "CREATE TABLE undos (op_id TEXT PRIMARY KEY, status TEXT NOT NULL);";

constexpr std::array<std::string_view, 2> kMigrations = {kSchemaV1, kSchemaV2};

// EXRESCODE makes results extended codes, which database_error folds back to their family; NOMUTEX
// leaves serializing the connection to the store's own mutex_.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_EXRESCODE |
                           SQLITE_OPEN_NOMUTEX;

// Indexed by SnapshotStore::Stmt.
constexpr std::array<const char*, 18> kSql = {
    "INSERT OR REPLACE INTO operations VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)",
    "SELECT * FROM operations ORDER BY started_at DESC LIMIT ?1",
    "SELECT * FROM operations WHERE id = ?1",
    "UPDATE operations SET status = ?2, message = COALESCE(?3, message) WHERE id = ?1",
    "INSERT OR REPLACE INTO runs VALUES (?1,?2,?3,?4)",
    "SELECT id, kind, created_at, report_json FROM runs ORDER BY created_at DESC LIMIT ?1",
    "SELECT value_json FROM settings WHERE key = ?1",
    "INSERT OR REPLACE INTO settings VALUES (?1, ?2)",
    "INSERT INTO pending_restore (kind, payload_json, created_at) VALUES (?1, ?2, ?3)",
    "SELECT id, kind, payload_json FROM pending_restore ORDER BY id DESC",
    "DELETE FROM pending_restore WHERE id = ?1",
    "UPDATE operations SET message = CASE WHEN reversible THEN ?1 ELSE ?2 END "
    "WHERE status = 'planned' AND message IS NULL",
    "SELECT * FROM operations WHERE category = ?1 AND started_at >= ?2 ORDER BY started_at ASC",
    "INSERT OR REPLACE INTO undos SELECT ?1, ?2 WHERE EXISTS (SELECT 1 FROM operations WHERE id = ?1 AND status = ?2)",
    "UPDATE operations SET status = 'rolling_back' WHERE id = ?1 AND status = ?2",
    "UPDATE operations SET status = CASE WHEN ?2 THEN 'rolled_back' "
    "ELSE COALESCE((SELECT status FROM undos WHERE op_id = ?1), 'succeeded') END, "
    "message = CASE WHEN ?2 THEN COALESCE(?3, message) ELSE message END "
    "WHERE id = ?1 AND status = 'rolling_back'",
    "DELETE FROM undos WHERE op_id = ?1",
    "SELECT * FROM operations WHERE status = 'rolling_back' ORDER BY started_at ASC",
};

// Reads the connection's most recent error, so it must run before another call on db replaces it.
aw::CoreError db_error(sqlite3* db) { return database_error(sqlite3_errcode(db), sqlite3_errmsg(db)); }

// Leaves a cached statement reset and unbound however the caller's scope ends,
// so that a failure or an exception never leaves it half-stepped.
class StmtScope {
public:
    explicit StmtScope(sqlite3_stmt* s) : s_(s) {}
    // Runs even when a step failed or threw, and the statement stays cached, ready for its next
    // binding.
    ~StmtScope() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    StmtScope(const StmtScope&) = delete;
    StmtScope& operator=(const StmtScope&) = delete;

private:
    sqlite3_stmt* s_;
};

// Binding: each returns false on failure, leaving the message on the connection.
bool bind_value(sqlite3_stmt* s, int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need only live through this call;
    // the explicit length means no terminator is needed.
    return sqlite3_bind_text64(s, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}
bool bind_value(sqlite3_stmt* s, int i, const std::optional<std::string>& v) {
    // An empty optional binds SQL NULL. In the UPDATEs that use COALESCE, a NULL message keeps the
    // stored one.
    return v ? bind_value(s, i, std::string_view(*v)) : sqlite3_bind_null(s, i) == SQLITE_OK;
}
bool bind_value(sqlite3_stmt* s, int i, std::int64_t v) { return sqlite3_bind_int64(s, i, v) == SQLITE_OK; }
// Booleans are stored as the integers 0 and 1; Row::boolean reads any nonzero value as true.
bool bind_value(sqlite3_stmt* s, int i, bool v) { return sqlite3_bind_int64(s, i, v ? 1 : 0) == SQLITE_OK; }

// Names a storage class for the mismatch text; every code other than the four listed reads as
// NULL.
std::string_view storage_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

// Typed access to the current row; a column of another storage type is Db,
// never a silent conversion.
class Row {
public:
    explicit Row(sqlite3_stmt* s) : s_(s) {}

    aw::Result<std::string> text(int i) const {
        if (sqlite3_column_type(s_, i) != SQLITE_TEXT) return mismatch(i);
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        const int n = sqlite3_column_bytes(s_, i);
        // Copies exactly sqlite3_column_bytes bytes, so a text with an embedded NUL keeps all of
        // it.
        return std::string(p != nullptr ? p : "", static_cast<std::size_t>(n));
    }

    aw::Result<std::optional<std::string>> optional_text(int i) const {
        // NULL is the only case that gives an empty optional; any other non-text type is still a
        // mismatch.
        if (sqlite3_column_type(s_, i) == SQLITE_NULL) return std::optional<std::string>{};
        auto t = text(i);
        if (!t) return aw::fail(std::move(t.error()));
        return std::optional<std::string>(std::move(*t));
    }

    aw::Result<std::int64_t> integer(int i) const {
        // A REAL or a numeric text is refused rather than converted, so a 1.0 in duration_ms fails
        // the row.
        if (sqlite3_column_type(s_, i) != SQLITE_INTEGER) return mismatch(i);
        return static_cast<std::int64_t>(sqlite3_column_int64(s_, i));
    }

    aw::Result<bool> boolean(int i) const {
        auto v = integer(i);
        if (!v) return aw::fail(std::move(v.error()));
        return *v != 0;
    }

    // Stored JSON text; text that does not parse reads as null.
    aw::Result<aw::ordered_json> json(int i) const {
        auto t = text(i);
        if (!t) return aw::fail(std::move(t.error()));
        auto v = aw::parse_ordered_json_strict(*t);
        return v ? std::move(*v) : aw::ordered_json(nullptr);
    }

private:
    // Builds, for example, "coluna status com tipo de armazenamento inesperado (INTEGER)"; "?"
    // stands in when SQLite gives no column name.
    std::unexpected<aw::CoreError> mismatch(int i) const {
        const char* name = sqlite3_column_name(s_, i);
        return aw::fail(aw::CoreError::db(fmt::format("coluna {} com tipo de armazenamento inesperado ({})",
                                                      name != nullptr ? name : "?",
                                                      storage_name(sqlite3_column_type(s_, i)))));
    }

    sqlite3_stmt* s_;
};

// Declares var from a Result, or returns its error from the enclosing function. It also declares
// var_r, so a name can be used once per scope, which is why end_undo puts its first s inside a
// block.
#define AW_TRY(var, expr)                                   \
    auto var##_r = (expr);                                  \
    if (!var##_r) return aw::fail(std::move(var##_r.error())); \
    auto var = std::move(*var##_r)

// Columns are read by position, in the version-1 table order that SELECT * yields. Every column is
// read before the record is filled, so the first bad column fails the whole row.
aw::Result<OperationRecord> read_operation(const Row& row) {
    OperationRecord r;
    AW_TRY(id, row.text(0));
    AW_TRY(batch_id, row.optional_text(1));
    AW_TRY(category, row.text(2));
    AW_TRY(description, row.text(3));
    AW_TRY(risk, row.text(4));
    AW_TRY(requires_admin, row.boolean(5));
    AW_TRY(status, row.text(6));
    AW_TRY(before, row.json(7));
    AW_TRY(after, row.json(8));
    AW_TRY(message, row.optional_text(9));
    AW_TRY(reversible, row.boolean(10));
    AW_TRY(started_at, row.integer(11));
    AW_TRY(duration_ms, row.integer(12));
    r.id = std::move(id);
    r.batch_id = std::move(batch_id);
    r.category = std::move(category);
    r.description = std::move(description);
    // An unknown risk word reads as Low and an unknown status as Failed, so a row with a foreign
    // word is still listed rather than dropped.
    r.risk = risk_from_word(risk).value_or(Risk::Low);
    r.requires_admin = requires_admin;
    r.status = status_from_word(status).value_or(OperationStatus::Failed);
    r.before = std::move(before);
    r.after = std::move(after);
    r.message = std::move(message);
    r.reversible = reversible;
    r.started_at = started_at;
    r.duration_ms = duration_ms;
    return r;
}

// A run as stored: its report is parsed once the connection is free again.
struct RunRow {
    std::string id;
    std::string kind;
    std::int64_t created_at = 0;
    std::string report;
};

aw::Result<RunRow> read_run(const Row& row) {
    AW_TRY(id, row.text(0));
    AW_TRY(kind, row.text(1));
    AW_TRY(created_at, row.integer(2));
    AW_TRY(report, row.text(3));
    return RunRow{std::move(id), std::move(kind), created_at, std::move(report)};
}

// Unlike operations, a bad pending row is not skipped: this reader answers no optional, so collect
// fails the whole list.
aw::Result<PendingRestoreRow> read_pending(const Row& row) {
    AW_TRY(id, row.integer(0));
    AW_TRY(kind, row.text(1));
    AW_TRY(payload, row.json(2));
    return PendingRestoreRow{id, std::move(kind), std::move(payload)};
}

// Steps a query to the end, turning each row into a T (a reader that answers
// an optional T leaves out the rows it answers none for); the first bad row or
// step failure gives its error and no partial list.
template <class T, class Read>
aw::Result<std::vector<T>> collect(sqlite3* db, sqlite3_stmt* s, Read read) {
    std::vector<T> out;
    for (;;) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return out;
        // Any result other than ROW or DONE, such as BUSY after the busy handler gives up, ends
        // the list with the connection's error.
        if (rc != SQLITE_ROW) return aw::fail(db_error(db));
        auto item = read(Row(s));
        if (!item) return aw::fail(std::move(item.error()));
        // Decided at compile time: a reader that answers optional<T> may drop a row by answering
        // empty.
        if constexpr (std::is_same_v<std::decay_t<decltype(*item)>, std::optional<T>>) {
            if (*item) out.push_back(std::move(**item));
        } else {
            out.push_back(std::move(*item));
        }
    }
}

// Exceptions stay inside the store; the few that can happen here (allocation)
// reach the caller as a Db error like any other failure of the store.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    // Only std::exception is caught; the Result that f returns passes through unchanged.
    try {
        return f();
    } catch (const std::exception& e) {
        return aw::fail(aw::CoreError::db(e.what()));
    }
}

// Runs one or more statements without caching them; sqlite3_exec stops at the first one that
// fails.
aw::Result<void> exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return {};
    // The code comes from the connection and the message from exec's own buffer, which is freed
    // here; database_error may still replace the message with a fixed text.
    const int code = sqlite3_errcode(db);
    std::string msg = err != nullptr ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    return aw::fail(database_error(code, msg));
}

// Prepared and finalized on each call rather than cached, since it runs before the store exists.
aw::Result<std::uint32_t> read_user_version(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr) != SQLITE_OK) return aw::fail(db_error(db));
    const int rc = sqlite3_step(s);
    aw::Result<std::uint32_t> out = aw::fail(aw::CoreError::db("PRAGMA user_version sem resultado"));
    if (rc == SQLITE_ROW) {
        const sqlite3_int64 v = sqlite3_column_int64(s, 0);
        // user_version is a signed 32-bit value, so a negative one is refused here rather than
        // wrapped to a huge unsigned number.
        if (v < 0 || v > std::numeric_limits<std::uint32_t>::max())
            out = aw::fail(aw::CoreError::db(fmt::format("user_version fora do intervalo: {}", v)));
        else
            out = static_cast<std::uint32_t>(v);
    } else if (rc != SQLITE_DONE) {
        out = aw::fail(db_error(db));
    }
    sqlite3_finalize(s);
    return out;
}

// Applies, in order, each migration above the file's current version. Each runs in its own
// transaction together with its user_version update, so a version is recorded only along with its
// tables. A new file at version 0 gets both migrations; at version 1 only kSchemaV2 runs, setting
// version 2.
aw::Result<void> migrate(sqlite3* db) {
    auto version = read_user_version(db);
    if (!version) return aw::fail(std::move(version.error()));
    for (std::size_t i = 0; i < kMigrations.size(); ++i) {
        const auto n = static_cast<std::uint32_t>(i + 1);
        if (n <= *version) continue;
        const std::string batch =
            fmt::format("BEGIN; {} PRAGMA user_version = {}; COMMIT;", kMigrations[i], n);
        if (auto r = exec(db, batch); !r) {
            // A batch that stopped half-way leaves its transaction open.
            if (sqlite3_get_autocommit(db) == 0) (void)exec(db, "ROLLBACK");
            return r;
        }
        aw::log::info(kTarget, "migração aplicada", {{"version", n}});
    }
    return {};
}

// Refuses, without writing anything, a schema newer than kMigrations knows (version 3 while 2 are
// known) and a file whose quick_check does not answer exactly "ok".
aw::Result<void> check_before_use(sqlite3* db) {
    auto version = read_user_version(db);
    if (!version) return aw::fail(std::move(version.error()));
    if (*version > kMigrations.size())
        return aw::fail(aw::CoreError::db(fmt::format(
            "o banco de dados é de uma versão mais nova do Ardentwave (esquema {}, esta versão conhece até {}); "
            "nada foi alterado nele",
            *version, kMigrations.size())));
    sqlite3_stmt* s = nullptr;
    // quick_check(1) stops at the first problem it finds; a failed prepare is itself read as
    // damage.
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return aw::fail(aw::CoreError::db(fmt::format("o banco de dados está danificado ({}); nada foi alterado nele",
                                                      sqlite3_errmsg(db))));
    }
    std::string verdict;
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        verdict = text != nullptr ? text : "";
    } else {
        verdict = sqlite3_errmsg(db);
    }
    sqlite3_finalize(s);
    // Line breaks become spaces so the verdict fits inside one error sentence and one log line.
    for (char& c : verdict)
        if (c == '\n' || c == '\r') c = ' ';
    if (verdict != "ok")
        return aw::fail(
            aw::CoreError::db(fmt::format("o banco de dados está danificado ({}); nada foi alterado nele", verdict)));
    return {};
}

// SQLite takes UTF-8 file names, and u8string gives that form whatever the platform's native path
// encoding is.
std::string utf8_path(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

}  // namespace

// Opens or creates the file and returns the store only after every check and migration has passed;
// on any failure after construction, dropping the shared_ptr closes the connection.
aw::Result<std::shared_ptr<SnapshotStore>> open_store(const std::filesystem::path& path) {
    return guarded([&]() -> aw::Result<std::shared_ptr<SnapshotStore>> {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(utf8_path(path).c_str(), &db, kOpenFlags, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open may still hand back a connection that holds the message; without one,
            // sqlite3_errstr gives the code's generic text. sqlite3_close accepts a null pointer.
            auto err = database_error(rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            sqlite3_close(db);
            return aw::fail(std::move(err));
        }
        // From here the store owns the connection and closes it on every exit.
        std::shared_ptr<SnapshotStore> store(new SnapshotStore(db));
        // Extended codes are turned on for the connection as well; database_error reduces them to
        // their family.
        sqlite3_extended_result_codes(db, 1);
        // The handler gets the raw store pointer, which stays valid because the connection is
        // closed only in the store's destructor.
        if (sqlite3_busy_handler(db, &SnapshotStore::on_busy, store.get()) != SQLITE_OK) return aw::fail(db_error(db));
        // SQLite opens a file it may not write read-only without a word; the
        // program would then run and refuse its changes one by one.
        if (sqlite3_db_readonly(db, "main") == 1)
            return aw::fail(aw::CoreError::db(
                "o banco de dados não pode ser gravado (arquivo somente leitura); nada foi alterado nele"));
        // Before anything writes: a database of a newer program, or one whose
        // pages are damaged, is left exactly as it is.
        if (auto ready = check_before_use(db); !ready) return aw::fail(std::move(ready.error()));
        // WAL lets readers run alongside a writer; synchronous NORMAL leaves syncing to
        // checkpoints rather than every commit.
        if (auto r = exec(db, "PRAGMA journal_mode = 'WAL'"); !r) return aw::fail(std::move(r.error()));
        if (auto r = exec(db, "PRAGMA synchronous = 'NORMAL'"); !r) return aw::fail(std::move(r.error()));
        // Migration comes after the version check, so it never runs against a newer schema.
        if (auto r = migrate(db); !r) return aw::fail(std::move(r.error()));
        return store;
    });
}

namespace {

// The innermost SharedLockWait of the calling thread; SQLite calls the busy
// handler on the thread that runs the statement.
thread_local SharedLockWait* t_shared_wait = nullptr;

}  // namespace

// Scopes nest per thread: the constructor pushes itself and the destructor restores the outer one,
// so scopes must end in reverse order of creation, as locals do.
SharedLockWait::SharedLockWait() noexcept : outer_(t_shared_wait) { t_shared_wait = this; }

SharedLockWait::~SharedLockWait() { t_shared_wait = outer_; }

// SQLite's busy handler: returning 1 retries after the sleep, and returning 0 gives up, so the
// statement fails with SQLITE_BUSY. Attempt 0 starts a new wait, which is counted and reported to
// lock_wait_observer_ once.
int SnapshotStore::on_busy(void* self, int attempt) noexcept {
    using namespace std::chrono;
    // Short sleeps first, as SQLite's own timeout does: most locks are brief.
    constexpr std::array<int, 8> kSleepMs = {1, 2, 5, 10, 20, 25, 50, 100};
    constexpr milliseconds kWait{5000};
    auto& store = *static_cast<SnapshotStore*>(self);
    const auto now = steady_clock::now();
    if (attempt == 0) {
        store.busy_since_ = now;
        store.lock_waits_.fetch_add(1);
        if (store.lock_wait_observer_) {
            try {
                store.lock_wait_observer_();
            } catch (...) {
                // An observer has no say in the wait.
            }
        }
    }
    // The deadline is the earlier of two times: 5 seconds after this wait began, and the limit set
    // by limit_waits.
    auto limit =
        std::min(store.busy_since_ + kWait, steady_clock::time_point(steady_clock::duration(store.wait_limit_.load())));
    SharedLockWait* shared = t_shared_wait;
    // Inside a SharedLockWait, the first wait fixes one deadline for every later wait on the
    // thread, so several statements together wait no longer than one would; ran_out_ records that
    // the deadline passed.
    if (shared != nullptr) {
        if (!shared->until_) shared->until_ = limit;
        limit = std::min(limit, *shared->until_);
    }
    if (now >= limit) {
        if (shared != nullptr) shared->ran_out_ = true;
        return 0;
    }
    // Attempt 3 sleeps 10 ms and attempts from 7 on sleep 100 ms. A sleep never goes past the
    // deadline, so with 4 ms left it is 4 ms, and it is never shorter than 1 ms.
    const auto step = milliseconds(kSleepMs[std::min<std::size_t>(static_cast<std::size_t>(attempt), kSleepMs.size() - 1)]);
    const auto left = duration_cast<milliseconds>(limit - now);
    sqlite3_sleep(static_cast<int>(std::max(milliseconds(1), std::min(step, left)).count()));
    return 1;
}

// Stores the deadline as a raw tick count in an atomic that on_busy reads on whatever thread is
// waiting; it only shortens waits, and the 5-second cap still holds.
void SnapshotStore::limit_waits(std::chrono::steady_clock::time_point until) noexcept {
    wait_limit_.store(until.time_since_epoch().count());
}

// Every cached statement is finalized before closing, since SQLite will not close a connection
// with statements still open; entries never prepared are null, which sqlite3_finalize accepts.
SnapshotStore::~SnapshotStore() {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
}

aw::CoreError SnapshotStore::last_error() const { return db_error(db_); }

// Prepares each text on first use and keeps it until the store is destroyed; PERSISTENT tells
// SQLite it will be reused. Callers hold mutex_, since the cache and the connection are shared.
aw::Result<sqlite3_stmt*> SnapshotStore::statement(Stmt which) {
    static_assert(kSql.size() == static_cast<std::size_t>(Stmt::Count), "one text per cached statement");
    const auto i = static_cast<std::size_t>(which);
    if (statements_[i] == nullptr) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(db_, kSql[i], -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
            // A failed prepare caches nothing, so the next call tries again.
            sqlite3_finalize(s);
            return aw::fail(last_error());
        }
        statements_[i] = s;
    }
    return statements_[i];
}

// --- operations journal ---------------------------------------------------------

aw::Result<void> SnapshotStore::insert_operation_locked(const OperationRecord& r) {
    // Expects the caller to hold mutex_. Binding stops at the first failure through &&, and the
    // error read afterwards is the connection's.
    AW_TRY(s, statement(Stmt::InsertOperation));
    StmtScope scope(s);
    // before and after are stored as compact JSON text; Row::json reads them back, with null for
    // any text that does not parse.
    const std::string before = aw::to_compact(r.before);
    const std::string after = aw::to_compact(r.after);
    const bool bound = bind_value(s, 1, std::string_view(r.id)) && bind_value(s, 2, r.batch_id) &&
                       bind_value(s, 3, std::string_view(r.category)) && bind_value(s, 4, std::string_view(r.description)) &&
                       bind_value(s, 5, risk_word(r.risk)) && bind_value(s, 6, r.requires_admin) &&
                       bind_value(s, 7, status_word(r.status)) && bind_value(s, 8, std::string_view(before)) &&
                       bind_value(s, 9, std::string_view(after)) && bind_value(s, 10, r.message) && bind_value(s, 11, r.reversible) &&
                       bind_value(s, 12, r.started_at) && bind_value(s, 13, r.duration_ms);
    if (!bound || sqlite3_step(s) != SQLITE_DONE) return aw::fail(last_error());
    return {};
}

aw::Result<void> SnapshotStore::insert_operation(const OperationRecord& record) {
    return guarded([&]() -> aw::Result<void> {
        std::lock_guard lock(mutex_);
        return insert_operation_locked(record);
    });
}

namespace {

// A fresh id and start time; after is null and the duration 0 until the outcome is written over
// the same id.
OperationRecord planned_record(const OperationSpec& intent) {
    OperationRecord r;
    r.id = aw::new_id("op");
    r.started_at = aw::now_ms();
    r.batch_id = intent.batch_id;
    r.category = intent.category;
    r.description = intent.description;
    r.risk = intent.risk;
    r.requires_admin = intent.requires_admin;
    r.reversible = intent.reversible;
    r.before = intent.before;
    r.status = OperationStatus::Planned;
    r.after = nullptr;
    r.duration_ms = 0;
    return r;
}

}  // namespace

// Writes the planned row before the change is made, so a change the journal cannot hold is never
// started. The PendingOperation it answers holds a shared reference to the store and a handle
// whose release removes the id from running_.
aw::Result<PendingOperation> SnapshotStore::begin_operation(const OperationSpec& intent) {
    OperationRecord r = planned_record(intent);
    if (auto written = insert_operation(r); !written) {
        // A task retried at every tick meets the same outage again and again.
        if (!planned_failing_.exchange(true))
            aw::log::error(kTarget, "falha ao gravar operação planejada; nada foi alterado",
                           {{"e", written.error().display()}, {"c", r.category}});
        return aw::fail(std::move(written.error()));
    }
    planned_failing_.store(false);
    {
        std::lock_guard lock(running_mutex_);
        running_.insert(r.id);
    }
    // The deleter captures a weak pointer rather than the store, so the handle owns nothing; once
    // the store is gone, the erase is skipped.
    std::shared_ptr<void> running(nullptr, [weak = weak_from_this(), id = r.id](void*) {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->running_mutex_);
            self->running_.erase(id);
        }
    });
    // Taken after the insert so the row's own write is not counted as the change's time.
    return PendingOperation{std::move(r), std::chrono::steady_clock::now(), shared_from_this(), std::move(running)};
}

// True from begin_operation until the outcome is written, or until the last copy of the
// operation's handle is dropped.
bool SnapshotStore::running_operation(std::string_view id) const {
    std::lock_guard lock(running_mutex_);
    return running_.find(id) != running_.end();
}

// Overwrites the planned row, keyed by the same id, with the final status, after, message and
// duration. A failed write is logged and answered next to the record, which carries the outcome
// either way.
std::pair<OperationRecord, aw::Result<void>> SnapshotStore::write_outcome(PendingOperation pending,
                                                                          OperationStatus status,
                                                                          aw::ordered_json after,
                                                                          std::optional<std::string> message) {
    OperationRecord r = std::move(pending.record);
    r.status = status;
    r.after = std::move(after);
    r.message = std::move(message);
    const auto elapsed = std::chrono::steady_clock::now() - pending.started;
    // Truncated toward zero and never below 0; an elapsed 1499.7 ms is stored as 1499.
    r.duration_ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    // A PendingOperation without a store cannot be recorded, so it answers a Db error.
    auto written = pending.store ? pending.store->insert_operation(r)
                                 : aw::Result<void>(aw::fail(aw::CoreError::db("operação sem banco de dados")));
    if (!written)
        aw::log::error(kTarget, "falha ao gravar operação", {{"e", written.error().display()}, {"id", r.id}});
    // Finished, whether or not its row says so.
    pending.running.reset();
    return {std::move(r), std::move(written)};
}

// For callers that must act on a journal failure: the record is answered only if its row was
// written.
aw::Result<OperationRecord> SnapshotStore::complete_operation(PendingOperation pending, OperationStatus status,
                                                              aw::ordered_json after,
                                                              std::optional<std::string> message) {
    auto [record, written] = write_outcome(std::move(pending), status, std::move(after), std::move(message));
    if (!written) return aw::fail(std::move(written.error()));
    return std::move(record);
}

// Closes rows that a run left planned: each planned row without a message gets reversible_message
// if it is reversible and other_message otherwise, and its status stays planned. Answers how many
// rows changed, which is 0 when none match.
aw::Result<std::size_t> SnapshotStore::mark_interrupted_operations(std::string_view reversible_message,
                                                                   std::string_view other_message) {
    return guarded([&]() -> aw::Result<std::size_t> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::MarkInterrupted));
        StmtScope scope(s);
        if (!bind_value(s, 1, reversible_message) || !bind_value(s, 2, other_message) || sqlite3_step(s) != SQLITE_DONE)
            return aw::fail(last_error());
        return static_cast<std::size_t>(sqlite3_changes(db_));
    });
}

// For callers that carry on regardless: the record is answered even when its row was not written,
// because write_outcome has already logged the failure.
OperationRecord SnapshotStore::finish_operation(PendingOperation pending, OperationStatus status,
                                                aw::ordered_json after, std::optional<std::string> message) {
    return write_outcome(std::move(pending), status, std::move(after), std::move(message)).first;
}

namespace {

// One damaged row must not hide the rest of the history: it is logged and left out.
aw::Result<std::optional<OperationRecord>> readable_operation(const Row& row) {
    auto record = read_operation(row);
    if (record) return std::optional<OperationRecord>(std::move(*record));
    // Column 0 is read again only to name the row in the log, and it shows "?" when even the id is
    // unreadable.
    auto id = row.text(0);
    aw::log::warn(kTarget, "operação ilegível ignorada",
                  {{"e", record.error().display()}, {"id", id ? *id : std::string("?")}});
    return std::optional<OperationRecord>{};
}

}  // namespace

// Newest first by started_at, at most limit rows; damaged rows are left out, so fewer may come
// back.
aw::Result<std::vector<OperationRecord>> SnapshotStore::list_operations(std::uint32_t limit) {
    return guarded([&]() -> aw::Result<std::vector<OperationRecord>> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::ListOperations));
        StmtScope scope(s);
        if (!bind_value(s, 1, static_cast<std::int64_t>(limit))) return aw::fail(last_error());
        return collect<OperationRecord>(db_, s, readable_operation);
    });
}

// Rows of one category whose started_at is at or after since, oldest first, with no limit.
aw::Result<std::vector<OperationRecord>> SnapshotStore::list_operations_since(std::string_view category,
                                                                              std::int64_t since) {
    return guarded([&]() -> aw::Result<std::vector<OperationRecord>> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::ListCategorySince));
        StmtScope scope(s);
        if (!bind_value(s, 1, category) || !bind_value(s, 2, since)) return aw::fail(last_error());
        return collect<OperationRecord>(db_, s, readable_operation);
    });
}

// Unlike in the listings, a damaged row here is an error rather than an absence; a missing id
// answers an empty optional.
aw::Result<std::optional<OperationRecord>> SnapshotStore::get_operation(std::string_view id) {
    return guarded([&]() -> aw::Result<std::optional<OperationRecord>> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::GetOperation));
        StmtScope scope(s);
        if (!bind_value(s, 1, id)) return aw::fail(last_error());
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return std::optional<OperationRecord>{};
        if (rc != SQLITE_ROW) return aw::fail(last_error());
        AW_TRY(record, read_operation(Row(s)));
        return std::optional<OperationRecord>(std::move(record));
    });
}

// Marks an operation as being undone only while it still has status from: it first stores from in
// undos, then sets the row to rolling_back. If either statement changes no row, as when the row is
// already rolling_back, the call ends with an Invalid error naming the expected status.
aw::Result<void> SnapshotStore::begin_undo(std::string_view id, OperationStatus from) {
    return guarded([&]() -> aw::Result<void> {
        std::lock_guard lock(mutex_);
        // The status to go back to is kept first: a run that ends between the
        // two writes leaves the row as it was and a line that means nothing.
        for (const Stmt which : {Stmt::KeepUndoFrom, Stmt::BeginUndo}) {
            AW_TRY(s, statement(which));
            StmtScope scope(s);
            const bool bound = bind_value(s, 1, id) && bind_value(s, 2, status_word(from));
            if (!bound || sqlite3_step(s) != SQLITE_DONE) return aw::fail(last_error());
            // sqlite3_changes counts only the last statement's rows, so each step is checked on
            // its own.
            if (sqlite3_changes(db_) == 0)
                return aw::fail(aw::CoreError::invalid(
                    fmt::format("a operação {} não está mais em estado {}; nada foi desfeito", id, status_variant(from))));
        }
        return {};
    });
}

// Ends an undo under way. If made, the row becomes rolled_back and a given message replaces the
// old one. Otherwise the status kept by begin_undo comes back, or succeeded when no undos line
// exists, and the message stays. A row that is not rolling_back is left alone without an error.
aw::Result<void> SnapshotStore::end_undo(std::string_view id, bool made, const std::optional<std::string>& message) {
    return guarded([&]() -> aw::Result<void> {
        std::lock_guard lock(mutex_);
        {
            AW_TRY(s, statement(Stmt::EndUndo));
            StmtScope scope(s);
            const bool bound = bind_value(s, 1, id) && bind_value(s, 2, made) && bind_value(s, 3, message);
            if (!bound || sqlite3_step(s) != SQLITE_DONE) return aw::fail(last_error());
        }
        // Left over when this fails: the row is ended all the same.
        AW_TRY(s, statement(Stmt::ForgetUndoFrom));
        StmtScope scope(s);
        if (!bind_value(s, 1, id) || sqlite3_step(s) != SQLITE_DONE)
            aw::log::warn(kTarget, "estado anterior de uma reversão não apagado", {{"id", id}, {"e", last_error().display()}});
        return {};
    });
}

// Rows still rolling_back, oldest first: undos that a run began and did not end.
aw::Result<std::vector<OperationRecord>> SnapshotStore::list_undos_under_way() {
    return guarded([&]() -> aw::Result<std::vector<OperationRecord>> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::ListUndosUnderWay));
        StmtScope scope(s);
        return collect<OperationRecord>(db_, s, readable_operation);
    });
}

// Sets rolled_back whatever the row's current status is; a null message keeps the stored one, and
// an unknown id changes nothing and still succeeds.
aw::Result<void> SnapshotStore::mark_operation_rolled_back(std::string_view id, std::optional<std::string> message) {
    return guarded([&]() -> aw::Result<void> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::MarkRolledBack));
        StmtScope scope(s);
        const bool bound = bind_value(s, 1, id) && bind_value(s, 2, status_word(OperationStatus::RolledBack)) && bind_value(s, 3, message);
        if (!bound || sqlite3_step(s) != SQLITE_DONE) return aw::fail(last_error());
        return {};
    });
}

// --- runs --------------------------------------------------------------------------

aw::Result<void> SnapshotStore::save_run_text(std::string_view id, std::string_view kind, std::string_view json_text) {
    // created_at is the time of this write; a second save with the same id replaces the earlier
    // run and its time.
    return guarded([&]() -> aw::Result<void> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::InsertRun));
        StmtScope scope(s);
        const bool bound = bind_value(s, 1, id) && bind_value(s, 2, kind) && bind_value(s, 3, aw::now_ms()) && bind_value(s, 4, json_text);
        if (!bound || sqlite3_step(s) != SQLITE_DONE) return aw::fail(last_error());
        return {};
    });
}

aw::Result<std::vector<RunRecord>> SnapshotStore::list_runs(std::uint32_t limit) {
    // The first phase copies the raw rows, newest first and at most limit of them, while mutex_ is
    // held.
    auto rows = guarded([&]() -> aw::Result<std::vector<RunRow>> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::ListRuns));
        StmtScope scope(s);
        if (!bind_value(s, 1, static_cast<std::int64_t>(limit))) return aw::fail(last_error());
        return collect<RunRow>(db_, s, read_run);
    });
    if (!rows) return aw::fail(std::move(rows.error()));
    // The reports are this caller's own work: parsed without the connection,
    // so that other commands need not wait for them. Text that does not
    // parse reads as null; a key written twice keeps its later value, so
    // that one repeat does not hide a whole report.
    return guarded([&]() -> aw::Result<std::vector<RunRecord>> {
        std::vector<RunRecord> out;
        out.reserve(rows->size());
        for (RunRow& r : *rows) {
            auto report = aw::parse_ordered_json_later_wins(r.report);
            out.push_back(RunRecord{std::move(r.id), std::move(r.kind), r.created_at,
                                    report ? std::move(*report) : aw::ordered_json(nullptr)});
        }
        return out;
    });
}

// --- settings ------------------------------------------------------------------------

aw::Result<std::optional<std::string>> SnapshotStore::read_setting_text(std::string_view key) {
    // A value stored as anything but text is a Db error; a missing key answers an empty optional.
    return guarded([&]() -> aw::Result<std::optional<std::string>> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::GetSetting));
        StmtScope scope(s);
        if (!bind_value(s, 1, key)) return aw::fail(last_error());
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return std::optional<std::string>{};
        if (rc != SQLITE_ROW) return aw::fail(last_error());
        AW_TRY(text, Row(s).text(0));
        return std::optional<std::string>(std::move(text));
    });
}

// Reads the value whatever its storage class: a BLOB as its bytes and anything else as its text
// form. The flag is true only for TEXT, and a NULL gives empty bytes.
aw::Result<std::optional<SnapshotStore::StoredBytes>> SnapshotStore::read_setting_bytes(std::string_view key) {
    return guarded([&]() -> aw::Result<std::optional<StoredBytes>> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::GetSetting));
        StmtScope scope(s);
        if (!bind_value(s, 1, key)) return aw::fail(last_error());
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return std::optional<StoredBytes>{};
        if (rc != SQLITE_ROW) return aw::fail(last_error());
        const int type = sqlite3_column_type(s, 0);
        const void* p = type == SQLITE_BLOB ? sqlite3_column_blob(s, 0) : sqlite3_column_text(s, 0);
        const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, 0));
        std::string bytes = p != nullptr ? std::string(static_cast<const char*>(p), n) : std::string();
        return std::optional<StoredBytes>(StoredBytes{std::move(bytes), type == SQLITE_TEXT});
    });
}

// Each listed document has its own writer mutex, found by key in kStoredDocuments; a key that is
// not listed shares the last one.
std::unique_lock<std::mutex> SnapshotStore::hold_document(const StoredDocument& doc) {
    for (std::size_t i = 0; i < kStoredDocuments.size(); ++i)
        if (kStoredDocuments[i].key == doc.key) return std::unique_lock(document_writers_[i]);
    return std::unique_lock(document_writers_.back());
}

void SnapshotStore::log_unreadable_not_written(const StoredDocument& doc, const aw::CoreError& error) {
    aw::log::error(kTarget, "documento gravado ilegível; nada foi gravado",
                   {{"documento", doc.key}, {"e", error.display()}});
}

// The document's own unreadable text, followed by why in parentheses.
aw::CoreError SnapshotStore::unreadable_document(const StoredDocument& doc, std::string_view why) {
    return aw::CoreError::db(fmt::format("{} ({})", doc.unreadable, why));
}

// Logs the read error, then refuses with its text, which ends by saying nothing was changed.
aw::CoreError SnapshotStore::refused_over_unreadable(const StoredDocument& doc, const aw::CoreError& read_error) {
    log_unreadable_not_written(doc, read_error);
    return nothing_changed(read_error);
}

// A text without the phrase, such as "x", becomes "x; nada foi alterado".
aw::CoreError SnapshotStore::nothing_changed(const aw::CoreError& error) {
    // The database's own texts say it already.
    if (error.text().find(kNothingChanged) != std::string::npos) return aw::CoreError::db(error.text());
    return aw::CoreError::db(fmt::format("{}; {}", error.text(), kNothingChanged));
}

std::string SnapshotStore::wrong_shape_reason(std::string_view reader_text) {
    constexpr std::string_view kWrongShape = "o documento não tem a forma esperada";
    // The reader's texts that name a field, and how the user reads each.
    struct FieldText {
        std::string_view prefix;    // up to the field's opening backtick
        std::string_view sentence;  // {} is the field's name
    };
    static constexpr FieldText kFieldTexts[] = {
        {"missing field `", "falta o campo “{}”"},
        {"duplicate field `", "o campo “{}” aparece duas vezes"},
        {"invalid type for `", "o campo “{}” não tem o tipo esperado"},
    };
    for (const FieldText& f : kFieldTexts) {
        if (!reader_text.starts_with(f.prefix)) continue;
        const std::string_view rest = reader_text.substr(f.prefix.size());
        const std::size_t end = rest.find('`');
        const std::string_view name = rest.substr(0, end);
        // Only a plain key: a duplicate's name comes from the stored text
        // itself, which may hold anything.
        const bool plain = end != std::string_view::npos && !name.empty() && name.size() <= 64 &&
                           std::ranges::all_of(name, [](char c) {
                               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                      c == '_';
                           });
        if (plain) return fmt::format("{}: {}", kWrongShape, fmt::format(fmt::runtime(f.sentence), name));
        // A prefix matched but its name is not plain; the other prefixes start differently, so
        // none of them can match the same text.
        break;
    }
    return std::string(kWrongShape);
}

// Saves the unreadable text through keep_copy_ before it is replaced. Without that callback, or
// when the callback fails, the error logged and answered says nothing was replaced.
aw::Result<std::filesystem::path> SnapshotStore::keep_damaged_text(const StoredDocument& doc, std::string_view text) {
    const auto refused = [&](const std::string& why) {
        aw::log::error(kTarget, "documento ilegível não guardado; nada foi substituído",
                   {{"documento", doc.key}, {"e", why}});
        return aw::CoreError::io(aw::IoError::other(
            fmt::format("não foi possível guardar uma cópia do documento ilegível ({}); nada foi substituído", why)));
    };
    if (!keep_copy_) return aw::fail(refused("sem pasta para as cópias"));
    // "game_profiles-20250314T101502.123Z.json": UTC, sortable, no character
    // a Windows file name refuses; a second copy within the same
    // millisecond gets a number.
    using namespace std::chrono;
    // UTC from the wall clock's milliseconds, split into a calendar date and a time of day.
    const sys_time<milliseconds> now{milliseconds(aw::now_ms())};
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> time{now - day};
    const std::string stamp =
        fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}Z", static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                    time.minutes().count(), time.seconds().count(), time.subseconds().count());
    // Attempt 0 gives no suffix and attempt 1 gives "-2"; from attempt 100 on, the name is empty.
    const auto name_for = [&](unsigned attempt) -> std::string {
        if (attempt >= 100) return {};
        return fmt::format("{}-{}{}.json", doc.key, stamp, attempt == 0 ? std::string() : fmt::format("-{}", attempt + 1));
    };
    auto file = keep_copy_(name_for, text);
    if (!file) return aw::fail(refused(file.error()));
    aw::log::warn(kTarget, "documento ilegível guardado antes de ser substituído",
              {{"documento", doc.key}, {"arquivo", utf8_path(*file)}});
    return std::move(*file);
}

// Adds the key or replaces its value.
aw::Result<void> SnapshotStore::set_setting_text(std::string_view key, std::string_view json_text) {
    return guarded([&]() -> aw::Result<void> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::SetSetting));
        StmtScope scope(s);
        if (!bind_value(s, 1, key) || !bind_value(s, 2, json_text) || sqlite3_step(s) != SQLITE_DONE) return aw::fail(last_error());
        return {};
    });
}

// --- pending restores ------------------------------------------------------------------

aw::Result<std::int64_t> SnapshotStore::add_pending_restore_text(std::string_view kind, std::string_view json_text) {
    // Answers the new row's AUTOINCREMENT id, read on the same connection while mutex_ is still
    // held, so no other insert can come between the insert and the read.
    return guarded([&]() -> aw::Result<std::int64_t> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::InsertPending));
        StmtScope scope(s);
        const bool bound = bind_value(s, 1, kind) && bind_value(s, 2, json_text) && bind_value(s, 3, aw::now_ms());
        if (!bound || sqlite3_step(s) != SQLITE_DONE) return aw::fail(last_error());
        return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_));
    });
}

// Newest first by id, with no limit.
aw::Result<std::vector<PendingRestoreRow>> SnapshotStore::list_pending_restores() {
    return guarded([&]() -> aw::Result<std::vector<PendingRestoreRow>> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::ListPending));
        StmtScope scope(s);
        return collect<PendingRestoreRow>(db_, s, read_pending);
    });
}

// An id with no row changes nothing and still succeeds.
aw::Result<void> SnapshotStore::delete_pending_restore(std::int64_t id) {
    return guarded([&]() -> aw::Result<void> {
        std::lock_guard lock(mutex_);
        AW_TRY(s, statement(Stmt::DeletePending));
        StmtScope scope(s);
        if (!bind_value(s, 1, id) || sqlite3_step(s) != SQLITE_DONE) return aw::fail(last_error());
        return {};
    });
}

}  // namespace aw::store
