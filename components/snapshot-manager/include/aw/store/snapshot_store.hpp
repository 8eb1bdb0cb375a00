#pragma once
// The program's only persistent state: one SQLite file holding the operations
// journal, the run reports, the key/value settings and the pending restores of
// a game session.
//
// One connection sits behind one std::mutex, taken by each operation for its
// own statements only. A thread that unwinds while holding it releases it like
// any other scope exit, and every statement is reset on the way out, so the
// store stays usable afterwards; there is no "poisoned" state to recover from.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/store/documents.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace aw::store {

// The error of a failed SQLite call (`code`: its result code, extended or
// primary) in the user's words: what happened and what to do for a database
// another program holds, a full disk, a file that cannot be written or read,
// a damaged file, or too little memory; SQLite's own message for the rest
// (the refusals the program's own statements word).
aw::CoreError database_error(int code, std::string_view sqlite_message);

// The text of a database another program held past the wait for it.
inline constexpr std::string_view kDatabaseInUseText =
    "o banco de dados está em uso por outro programa, que não o liberou a tempo; tente de novo em alguns segundos "
    "e, se continuar, feche o outro programa que usa o arquivo ardentwave.db (ou outra cópia do Ardentwave)";

enum class Risk : std::uint8_t { Low, Medium, High };
// RollingBack: an undo is under way (begin_undo); a row is left so only by a
// run that ended before the undo's end, and the next start finishes it.
enum class OperationStatus : std::uint8_t { Planned, Succeeded, Failed, Skipped, RolledBack, RollingBack };

// "low", "medium", "high" — in the database and in JSON alike.
std::string_view risk_word(Risk risk) noexcept;
std::optional<Risk> risk_from_word(std::string_view word) noexcept;
// "planned", "succeeded", "failed", "skipped", "rolled_back", "rolling_back".
std::string_view status_word(OperationStatus status) noexcept;
std::optional<OperationStatus> status_from_word(std::string_view word) noexcept;
// "Planned", "Succeeded", ..., "RollingBack": the report's CSV and the undo's refusals name a status so.
std::string_view status_variant(OperationStatus status) noexcept;

template <class BasicJson>
void to_json(BasicJson& j, Risk risk) {
    j = risk_word(risk);
}
template <class BasicJson>
void to_json(BasicJson& j, OperationStatus status) {
    j = status_word(status);
}

// One row of the operations journal.
struct OperationRecord {
    std::string id;
    std::optional<std::string> batch_id;
    std::string category;
    std::string description;
    Risk risk = Risk::Low;
    bool requires_admin = false;
    OperationStatus status = OperationStatus::Planned;
    aw::ordered_json before;  // the undo data
    aw::ordered_json after;   // null until finished
    std::optional<std::string> message;
    bool reversible = false;
    std::int64_t started_at = 0;   // ms since the Unix epoch
    std::int64_t duration_ms = 0;  // 0 while planned
};

// {"id", "batch_id", "category", "description", "risk", "requires_admin",
//  "status", "before", "after", "message", "reversible", "started_at",
//  "duration_ms"} in that order; before/after embedded as values.
aw::ordered_json operation_record_json(const OperationRecord& record);
aw::ordered_json operation_records_json(const std::vector<OperationRecord>& records);

// What a caller journals before it changes the machine.
struct OperationSpec {
    std::string category;
    std::string description;
    std::optional<std::string> batch_id;
    aw::ordered_json before;
    Risk risk = Risk::Low;
    bool requires_admin = false;
    bool reversible = false;
};

class SnapshotStore;

// A change journalled as planned (begin_operation) and not yet finished; hand
// it to finish_operation or complete_operation once the change has run.
struct PendingOperation {
    OperationRecord record;
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<SnapshotStore> store;
    // Holds the row among the store's running ones until the change is
    // finished or given up (the last copy let go).
    std::shared_ptr<void> running;
};

struct RunRecord {
    std::string id;
    std::string kind;  // "optimize", "cleanup", "boost", "profile", "diagnostic"
    std::int64_t created_at = 0;
    aw::ordered_json report;  // null when the stored text is not valid JSON
};

struct PendingRestoreRow {
    std::int64_t id = 0;
    std::string kind;  // "power", "procs"
    aw::ordered_json payload;  // null when the stored text is not valid JSON
};

namespace detail {

template <class>
inline constexpr bool dependent_false = false;

// Compact JSON text of any value nlohmann can write; a throwing conversion
// becomes Db with the writer's message.
template <class T>
aw::Result<std::string> to_json_text(const T& value) {
    try {
        if constexpr (std::is_constructible_v<aw::ordered_json, const T&>) {
            return aw::to_compact(aw::ordered_json(value));
        } else if constexpr (std::is_constructible_v<aw::json, const T&>) {
            return aw::to_compact(aw::json(value));
        } else {
            static_assert(dependent_false<T>, "the value has no JSON form");
        }
    } catch (const std::exception& e) {
        return aw::fail(aw::CoreError::db(e.what()));
    }
}

// Reads `text` as a T; none when it is not JSON or not of that shape.
template <class T>
std::optional<T> from_json_text(std::string_view text) {
    try {
        if constexpr (std::is_same_v<T, aw::ordered_json>) {
            auto v = aw::parse_ordered_json_strict(text);
            if (!v) return std::nullopt;
            return std::move(*v);
        } else if constexpr (std::is_same_v<T, aw::json>) {
            auto v = aw::parse_json_strict(text);
            if (!v) return std::nullopt;
            return std::move(*v);
        } else if constexpr (requires(const aw::ordered_json& j) { j.template get<T>(); }) {
            auto v = aw::parse_ordered_json_strict(text);
            if (!v) return std::nullopt;
            return v->template get<T>();
        } else if constexpr (requires(const aw::json& j) { j.template get<T>(); }) {
            auto v = aw::parse_json_strict(text);
            if (!v) return std::nullopt;
            return v->template get<T>();
        } else {
            static_assert(dependent_false<T>, "the type cannot be read from JSON");
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace detail

// While it lives, the statements its thread runs share one wait for another
// program's lock: the first that meets the lock waits up to the store's wait,
// and the ones after it wait no longer than that wait's end. A change made of
// several writes is thus refused after one wait, not after one per write.
// Scopes nest; an inner one has a wait of its own.
class SharedLockWait {
public:
    SharedLockWait() noexcept;
    ~SharedLockWait();
    SharedLockWait(const SharedLockWait&) = delete;
    SharedLockWait& operator=(const SharedLockWait&) = delete;

    // True once a wait in this scope ran out with the database still locked.
    bool ran_out() const noexcept { return ran_out_; }

private:
    friend class SnapshotStore;
    SharedLockWait* outer_;
    std::optional<std::chrono::steady_clock::time_point> until_;
    bool ran_out_ = false;
};

class SnapshotStore : public std::enable_shared_from_this<SnapshotStore> {
public:
    ~SnapshotStore();
    SnapshotStore(const SnapshotStore&) = delete;
    SnapshotStore& operator=(const SnapshotStore&) = delete;

    // --- operations journal -------------------------------------------------

    // Sets the outcome and duration and rewrites the row on the pending
    // operation's own store (INSERT OR REPLACE). Never fails: a write failure
    // is logged, and the planned row written by begin_operation stays, to be
    // marked interrupted at the next start.
    static OperationRecord finish_operation(PendingOperation pending, OperationStatus status,
                                            aw::ordered_json after, std::optional<std::string> message);

    // Journal first, then change: writes the planned row (carrying what the
    // undo needs) and fails when it cannot be written, so that the caller makes
    // no change that the journal does not know of.
    aw::Result<PendingOperation> begin_operation(const OperationSpec& intent);
    // Like finish_operation, but a row that cannot be written is an error
    // (the record is still what the change did).
    static aw::Result<OperationRecord> complete_operation(PendingOperation pending, OperationStatus status,
                                                          aw::ordered_json after, std::optional<std::string> message);
    // The finished row and whether it could be written (a failure is
    // logged): for a change that was made, which is answered as made either
    // way (see Unrecorded).
    static std::pair<OperationRecord, aw::Result<void>> write_outcome(PendingOperation pending,
                                                                      OperationStatus status, aw::ordered_json after,
                                                                      std::optional<std::string> message);

    // At start, before anything runs: every row still `planned` was left by a
    // run that ended in the middle of its change. Such rows keep their status
    // and get a message (when they have none): `reversible_message` for a
    // change that can be undone, `other_message` for one that cannot (a
    // cleanup, a close); returns how many were marked.
    aw::Result<std::size_t> mark_interrupted_operations(std::string_view reversible_message,
                                                        std::string_view other_message);

    aw::Result<void> insert_operation(const OperationRecord& record);
    // Whether a change of this program is running the row now (begun and not
    // finished): a planned row it does not hold was left by a run that ended
    // in the middle of its change.
    bool running_operation(std::string_view id) const;
    // Newest first by start time. A row that cannot be read is logged and
    // left out; the others are answered.
    aw::Result<std::vector<OperationRecord>> list_operations(std::uint32_t limit);
    // The rows of one category started at or after `since` (ms), oldest
    // first; unreadable rows are logged and left out as above.
    aw::Result<std::vector<OperationRecord>> list_operations_since(std::string_view category, std::int64_t since);
    aw::Result<std::optional<OperationRecord>> get_operation(std::string_view id);
    // An undo is journalled as a change is: begin_undo marks the row
    // 'rolling_back' (keeping the status it had) before the item is touched,
    // and fails when the row cannot be marked or no longer has status `from`;
    // then nothing may be undone. end_undo finishes it once the item was
    // restored (`made`: rolled_back, with `message` when given) or not
    // (back to the status it had, to be tried again). A run that ends
    // between the two leaves the row 'rolling_back': the next start looks at
    // the item and ends the undo either way (list_undos_under_way, oldest
    // first). Every undo of a journalled row goes through these three.
    aw::Result<void> begin_undo(std::string_view id, OperationStatus from);
    aw::Result<void> end_undo(std::string_view id, bool made, const std::optional<std::string>& message);
    aw::Result<std::vector<OperationRecord>> list_undos_under_way();
    // Records an undo made without begin_undo, once the item is back (a game
    // session's end, its next start's recovery). Without a message the
    // stored one is kept; an unknown id is no error.
    aw::Result<void> mark_operation_rolled_back(std::string_view id, std::optional<std::string> message);

    // --- runs ------------------------------------------------------------------

    // Stores the report as compact JSON, stamped with now_ms() taken under the lock.
    template <class T>
    aw::Result<void> save_run(std::string_view id, std::string_view kind, const T& report) {
        auto text = detail::to_json_text(report);
        if (!text) return aw::fail(std::move(text.error()));
        return save_run_text(id, kind, *text);
    }
    // Newest first by creation time.
    aw::Result<std::vector<RunRecord>> list_runs(std::uint32_t limit);

    // --- settings --------------------------------------------------------------

    // The document under `key` read as a T; none when there is no row, when the
    // database cannot be read, or when the document is not a T. For callers
    // that only need a value with a default of their own.
    template <class T>
    std::optional<T> get_setting(std::string_view key) noexcept {
        try {
            auto r = read_setting<T>(key);
            if (!r) return std::nullopt;
            return std::move(*r);
        } catch (...) {
            return std::nullopt;
        }
    }

    // Like get_setting, but a failed database read is an error rather than
    // "absent": a caller that reads a document, changes it and writes it back
    // must not replace the user's stored document with defaults because the
    // read failed. None still means no row or a document that is not a T.
    template <class T>
    aw::Result<std::optional<T>> read_setting(std::string_view key) {
        auto text = read_setting_text(key);
        if (!text) return aw::fail(std::move(text.error()));
        if (!*text) return std::optional<T>{};
        return detail::from_json_text<T>(**text);
    }

    // The one reader of the program's stored documents: none when there is
    // no row; Db "<doc.unreadable> (<why>)" when the database cannot be read,
    // the text is not JSON or `parse` (json -> ReadResult<T>) refuses it. A
    // document that exists but cannot be read is never taken for an absent
    // one, so that no save writes defaults over the user's data.
    template <class T, class Parse>
    aw::Result<std::optional<T>> read_document(const StoredDocument& doc, Parse&& parse) {
        auto text = read_setting_text(doc.key);
        if (!text) return aw::fail(unreadable_document(doc, text.error().text()));
        if (!*text) return std::optional<T>{};
        auto value = read_document_text(**text, parse);
        if (!value) return aw::fail(unreadable_document(doc, value.error()));
        return std::optional<T>(std::move(*value));
    }

    // The one read, change and write of a stored document, one writer at a
    // time (hold_document): reads it (`absent` when there is none), lets
    // `change` edit it (T& -> Result<void>; its error writes nothing) and
    // stores `to_json` of the result, which it answers. A document that is
    // there but cannot be read is never written over: its error (that of
    // read_document, logged) comes back, and the way back is its restore,
    // write_document with `readable_too` false, which keeps its text.
    template <class T, class Parse, class ToJson, class Change>
    aw::Result<T> update_document(const StoredDocument& doc, Parse&& parse, ToJson&& to_json, T absent,
                                  Change&& change) {
        auto held = hold_document(doc);
        auto stored = read_document<T>(doc, parse);
        if (!stored) {
            log_unreadable_not_written(doc, stored.error());
            return aw::fail(std::move(stored.error()));
        }
        T value = *stored ? std::move(**stored) : std::move(absent);
        if (auto changed = change(value); !changed) return aw::fail(std::move(changed.error()));
        auto json_text = detail::to_json_text(to_json(std::as_const(value)));
        if (!json_text) return aw::fail(std::move(json_text.error()));
        if (auto saved = set_setting_text(doc.key, *json_text); !saved) return aw::fail(std::move(saved.error()));
        return value;
    }

    // Stores `value` as the document, one writer at a time (hold_document).
    // A stored text that does not read as it is first kept, exactly, in a file of the folder `damaged/` beside the
    // database (named with the document and the UTC time, and in the log);
    // when it cannot be kept nothing is written. A database that cannot be
    // read writes nothing. With `readable_too` false a document that reads
    // is left as it is (Invalid): only a damaged one is replaced.
    // Answers the file that keeps the replaced text, if any.
    template <class T, class Parse>
    aw::Result<std::optional<std::filesystem::path>> write_document(const StoredDocument& doc, Parse&& parse,
                                                                    const T& value, bool readable_too) {
        auto json_text = detail::to_json_text(value);
        if (!json_text) return aw::fail(std::move(json_text.error()));
        auto held = hold_document(doc);
        // Stored as any type: only text can read as the document, and the
        // bytes of any other are kept all the same.
        auto stored = read_setting_bytes(doc.key);
        if (!stored) return aw::fail(unreadable_document(doc, stored.error().text()));
        std::optional<std::filesystem::path> kept;
        if (*stored) {
            if ((*stored)->text && read_document_text((*stored)->bytes, parse)) {
                if (!readable_too) return aw::fail(aw::CoreError::invalid(std::string(kDocumentReadsText)));
            } else {
                auto file = keep_damaged_text(doc, (*stored)->bytes);
                if (!file) return aw::fail(std::move(file.error()));
                kept = std::move(*file);
            }
        }
        if (auto saved = set_setting_text(doc.key, *json_text); !saved) return aw::fail(std::move(saved.error()));
        return kept;
    }

    // One writer at a time for each stored document: every writer in this
    // program holds its document across its read, its change and its write
    // (update_document and write_document take it themselves), so that no
    // write carries back a document that another changed meanwhile.
    [[nodiscard]] std::unique_lock<std::mutex> hold_document(const StoredDocument& doc);

    // The error of a stored document that is there but cannot be read.
    static aw::CoreError unreadable_document(const StoredDocument& doc, std::string_view why);

    // Why a page's writer stored nothing over a document that cannot be
    // read (`read_error`, from read_document): the page shows the defaults
    // in its place, so a write from it would replace the user's other stored
    // choices. Logged as an error naming the document, as update_document
    // logs its own refusal; the way back is stored_document_reset, which
    // keeps the damaged text.
    static aw::CoreError refused_over_unreadable(const StoredDocument& doc, const aw::CoreError& read_error);

    // `error` as a page's writer that stored nothing answers it (Db): its
    // text, then that nothing was changed.
    static aw::CoreError nothing_changed(const aw::CoreError& error);

    // Why write_document with `readable_too` false left a document as it is:
    // the stored text reads.
    static constexpr std::string_view kDocumentReadsText = "o documento gravado pode ser lido; nada foi substituído";
    static bool document_reads(const aw::CoreError& e) {
        return e.kind() == aw::ErrorKind::Invalid && e.text() == kDocumentReadsText;
    }

    // The user's words for a document that is JSON of the wrong shape, from
    // the reader's own text (which is the JSON library's English and may
    // name internal types): "o documento não tem a forma esperada", with the
    // field where the reader names one.
    static std::string wrong_shape_reason(std::string_view reader_text);

    template <class T>
    aw::Result<void> set_setting(std::string_view key, const T& value) {
        auto text = detail::to_json_text(value);
        if (!text) return aw::fail(std::move(text.error()));
        return set_setting_text(key, *text);
    }

    // --- pending restores --------------------------------------------------------

    // Returns the new row id.
    template <class T>
    aw::Result<std::int64_t> add_pending_restore(std::string_view kind, const T& payload) {
        auto text = detail::to_json_text(payload);
        if (!text) return aw::fail(std::move(text.error()));
        return add_pending_restore_text(kind, *text);
    }
    // Newest first.
    aw::Result<std::vector<PendingRestoreRow>> list_pending_restores();
    // An unknown id is no error.
    aw::Result<void> delete_pending_restore(std::int64_t id);

    // --- waiting for another program's lock --------------------------------------

    // A statement that finds the database locked by another program waits up
    // to five seconds for it (one wait for all the statements of a
    // SharedLockWait). From this call on no wait goes past `until`: the quit
    // gives all its writes one budget rather than five seconds each.
    void limit_waits(std::chrono::steady_clock::time_point until) noexcept;
    // Called on the waiting thread each time a statement begins such a wait
    // (tests release the other program's lock there). Set before the store
    // is shared.
    void on_lock_wait(std::function<void()> observer) { lock_wait_observer_ = std::move(observer); }
    // How many statements have met another program's lock and begun to wait
    // for it since the store was opened (the test configuration reports it:
    // a test lets go of its lock once the program is seen waiting for it).
    std::uint64_t lock_waits() const noexcept { return lock_waits_.load(); }

    // --- where a damaged document's text is kept -------------------------------

    // Writes `bytes` to a new file under the first name `name_for` gives
    // (attempt 0, 1, ...; an empty name ends them) that nothing holds yet;
    // answers the file's path, or why nothing was written.
    using KeepCopy = std::function<std::expected<std::filesystem::path, std::string>(
        const std::function<std::string(unsigned attempt)>& name_for, std::string_view bytes)>;
    // How the copies are written (the program: into the data folder's
    // `damaged/`, reached without following a link). Set before the store is
    // shared; without it no damaged document is replaced.
    void keep_damaged_copies_with(KeepCopy keep) { keep_copy_ = std::move(keep); }

private:
    friend aw::Result<std::shared_ptr<SnapshotStore>> open_store(const std::filesystem::path& path);

    enum class Stmt : std::uint8_t {
        InsertOperation,
        ListOperations,
        GetOperation,
        MarkRolledBack,
        InsertRun,
        ListRuns,
        GetSetting,
        SetSetting,
        InsertPending,
        ListPending,
        DeletePending,
        MarkInterrupted,
        ListCategorySince,
        KeepUndoFrom,
        BeginUndo,
        EndUndo,
        ForgetUndoFrom,
        ListUndosUnderWay,
        Count
    };

    explicit SnapshotStore(sqlite3* db) : db_(db) {}

    aw::Result<void> save_run_text(std::string_view id, std::string_view kind, std::string_view json_text);
    aw::Result<std::optional<std::string>> read_setting_text(std::string_view key);
    // A stored value as its bytes, whatever its storage type (NULL: none).
    struct StoredBytes {
        std::string bytes;
        bool text;  // stored as TEXT
    };
    aw::Result<std::optional<StoredBytes>> read_setting_bytes(std::string_view key);
    // `text` read as the document, or why it does not read.
    template <class Parse>
    static auto read_document_text(std::string_view text, Parse& parse)
        -> std::expected<typename std::invoke_result_t<Parse&, const aw::json&>::value_type, std::string> {
        auto doc = aw::parse_json_strict(text);
        if (!doc) return std::unexpected(std::string("o texto gravado não é JSON válido"));
        auto value = parse(std::as_const(*doc));
        if (!value) return std::unexpected(wrong_shape_reason(value.error()));
        return std::move(*value);
    }
    // The log line of a writer that left an unreadable document as it is.
    static void log_unreadable_not_written(const StoredDocument& doc, const aw::CoreError& error);
    // Writes `text` to a new file through keep_copy_.
    aw::Result<std::filesystem::path> keep_damaged_text(const StoredDocument& doc, std::string_view text);
    aw::Result<void> set_setting_text(std::string_view key, std::string_view json_text);
    aw::Result<std::int64_t> add_pending_restore_text(std::string_view kind, std::string_view json_text);

    // The cached statement for `which`, prepared on first use; call with the lock held.
    aw::Result<sqlite3_stmt*> statement(Stmt which);
    aw::Result<void> insert_operation_locked(const OperationRecord& record);
    aw::CoreError last_error() const;

    // SQLite's busy handler: true while the wait for the lock may go on.
    static int on_busy(void* self, int attempt) noexcept;

    std::mutex mutex_;
    // hold_document's: one for each of kStoredDocuments, the last for any other.
    std::array<std::mutex, kStoredDocuments.size() + 1> document_writers_;
    sqlite3* db_;
    // Where the text of a replaced damaged document is kept.
    KeepCopy keep_copy_;
    // When the current wait for the lock began (under the lock), and the
    // latest instant any wait may reach (steady clock ticks; max when none).
    std::chrono::steady_clock::time_point busy_since_{};
    std::function<void()> lock_wait_observer_;
    mutable std::mutex running_mutex_;
    std::set<std::string, std::less<>> running_;
    std::atomic<std::uint64_t> lock_waits_{0};
    std::atomic<std::chrono::steady_clock::rep> wait_limit_{std::numeric_limits<std::chrono::steady_clock::rep>::max()};
    // Set while planned rows cannot be written, so that an outage is logged
    // once (and again after a row was written), not at every attempt.
    std::atomic<bool> planned_failing_{false};
    sqlite3_stmt* statements_[static_cast<std::size_t>(Stmt::Count)] = {};
};

// Opens (creating when absent) and migrates the database at `path`.
aw::Result<std::shared_ptr<SnapshotStore>> open_store(const std::filesystem::path& path);

}  // namespace aw::store
