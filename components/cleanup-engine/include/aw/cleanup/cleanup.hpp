#pragma once
// The six categories of disposable files: analysing what a cleanup would
// remove and performing it. Stateless; every call resolves its folders again.
//
// Folders are walked and files deleted relative to open directory handles
// that refuse to follow junctions and symbolic links (aw/win/file_walk.hpp),
// so a folder swapped for a link during an elevated run cannot redirect the
// deletion elsewhere.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/common/stop_flag.hpp"
#include "aw/win/file_walk.hpp"

namespace aw::win {
struct Platform;
class SystemApi;
class ShellApi;
}  // namespace aw::win

namespace aw::store {
class SnapshotStore;
struct OperationSpec;
}

namespace aw::cleanup {

// Always handled in this order.
enum class CleanupCategory : std::uint8_t { UserTemp, WindowsTemp, CrashDumps, WerReports, OwnLogs, RecycleBin };

inline constexpr std::array<CleanupCategory, 6> kCleanupCategories = {
    CleanupCategory::UserTemp,   CleanupCategory::WindowsTemp, CleanupCategory::CrashDumps,
    CleanupCategory::WerReports, CleanupCategory::OwnLogs,     CleanupCategory::RecycleBin};

struct CategoryFacts {
    std::string_view variant;    // "UserTemp": log events and journal descriptions
    std::string_view json_name;  // "user_temp": every JSON document and argument
    std::string_view label;
    std::string_view description;
    std::uint64_t min_age_days;
    bool requires_admin;
    bool needs_confirmation;
    bool safe_auto;
};

const CategoryFacts& category_facts(CleanupCategory category);
std::optional<CleanupCategory> category_from_json_name(std::string_view name);

// A `categories` element as the front end sends it: the JSON name, or an
// object whose only key is the name and whose value is null. The error is the
// JSON reader's description ("unknown variant `x`, expected one of ...").
ReadResult<CleanupCategory> cleanup_category_from_json(const json& value);
// The whole `categories` list.
ReadResult<std::vector<CleanupCategory>> cleanup_categories_from_json(const json& value);

struct CleanupScanEntry {
    CleanupCategory category = CleanupCategory::UserTemp;
    std::string label;
    std::string description;
    std::vector<std::string> paths;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t min_age_days = 0;
    bool requires_admin = false;
    bool needs_confirmation = false;
    bool safe_auto = false;
    bool available = true;
    std::optional<std::string> unavailable_reason;
};

struct CleanupReport {
    CleanupCategory category = CleanupCategory::UserTemp;
    std::uint64_t deleted_files = 0;
    std::uint64_t freed_bytes = 0;
    std::uint64_t skipped_in_use = 0;
    std::uint64_t skipped_denied = 0;
    std::uint64_t removed_dirs = 0;
    std::vector<std::string> errors;
    std::int64_t duration_ms = 0;
    // The stop request (a quit) ended the run: the counts are what was done,
    // and the rest was left. Not part of the JSON forms.
    bool stopped = false;
    // The entry limit that ended a folder's walk (0: none did): the counts
    // are what was done up to it, and the rest was left. Not part of the JSON forms.
    std::uint64_t cut_at_limit = 0;
};

// At most this many entries are examined under one folder.
inline constexpr std::uint64_t kEntryLimit = 500'000;
// At most this many error texts are kept per folder.
inline constexpr std::size_t kErrorLimit = 20;

// What the engine reaches the machine through.
struct CleanupContext {
    std::shared_ptr<const win::SystemApi> system;
    std::shared_ptr<win::ShellApi> shell;
    std::shared_ptr<const win::FileWalkApi> files;
    // The precise system time; empty reads the system's clock each time.
    std::function<win::FileTime()> clock;
    std::uint64_t entry_limit = kEntryLimit;
    // Set (by a quit): the walk stops before its next entry, what was done is
    // reported with `stopped`, and a batch begins no further category. Null:
    // never stops early.
    const StopFlag* stop = nullptr;
    // Told "deleted" after each file a run deleted. The test configuration
    // holds a run there; the program sets none.
    std::function<void(std::string_view step)> step_probe;
};

CleanupContext cleanup_context(const win::Platform& platform);

// One folder of a category: as the user reads it, and where this build finds it.
struct CleanupFolder {
    std::string text;
    std::filesystem::path local;
    // The folder above it that the walk starts from by path: the drive's root
    // (for the program's logs, what the data folder's one rule gives, as the
    // log's own pruning has it: aw::win::in_data_folder). Everything between
    // it and `local` must be a plain folder, never a link or junction.
    std::filesystem::path trusted;
};

// The category's folders that exist now (links followed), as Windows opens
// them (the normal form, short names spelled out). The Windows folder and the
// local application data come from the system's folder queries, not from
// environment variables another process could have set for us; the user's
// temporary folder is the one the system reports (it follows TMP and TEMP on
// purpose). Both of the user's folders are taken only while they lie inside
// the user's own profile folder and outside its personal folders (Desktop,
// Documents, Downloads...): anything a program of the user can change must
// not steer an elevated cleanup elsewhere. A folder refused so gives none
// here; the analysis and the run say why. `log_dir` is the program's own log
// folder.
std::vector<CleanupFolder> cleanup_category_folders(const CleanupContext& ctx, CleanupCategory category,
                                                    const std::filesystem::path& log_dir);

// Never fails: problems make the category unavailable with a reason (a
// folder the system named outside where the category may clean among them).
CleanupScanEntry analyze_cleanup_category(const CleanupContext& ctx, CleanupCategory category,
                                          const std::filesystem::path& log_dir);
std::vector<CleanupScanEntry> analyze_all_cleanup(const CleanupContext& ctx, const std::filesystem::path& log_dir);

// Cleans one category. Refused before anything is touched when it needs a
// confirmation that was not given (Invalid) or needs elevation (RequiresAdmin),
// and (Denied, with the analysis's reason) when the folder the system names
// lies where the category may not clean or is reached through a link.
Result<CleanupReport> run_cleanup(const CleanupContext& ctx, CleanupCategory category,
                                  const std::filesystem::path& log_dir, bool confirmed);

// JSON forms.
json cleanup_category_json(CleanupCategory category);       // "user_temp"
json cleanup_report_json(const CleanupReport& report);      // keys in ascending order
ordered_json cleanup_report_record(const CleanupReport& report);  // fields in declared order
ordered_json cleanup_report_list(const std::vector<CleanupReport>& reports);
std::string cleanup_report_list_json(const std::vector<CleanupReport>& reports);
ordered_json cleanup_scan_entry_json(const CleanupScanEntry& entry);
ordered_json cleanup_scan_list_json(const std::vector<CleanupScanEntry>& entries);

// ---- one category cleaned under its journal row ------------------------------------------
//
// Every caller that cleans (the page's batch, a plan's clean action, the
// automation's weekly cleanup) cleans a category through this one run, so a
// quit or the entry limit is recorded and answered the same way everywhere.

// How a category's journalled cleanup ended.
enum class CleanupEnd : std::uint8_t {
    NotBegun,  // the program quits: no row written, nothing deleted
    Refused,   // its planned row could not be written: nothing deleted
    Failed,    // the cleanup failed; its row is `failed`
    Complete,  // it ran to its end; its row is `succeeded`
    Stopped,   // the quit stopped it between files; its row stays interrupted and says what it removed
    AtLimit,   // the entry limit cut a folder's walk; its row stays interrupted and names the limit
};

struct JournalledCleanup {
    CleanupEnd end = CleanupEnd::NotBegun;
    // What was done. Failed or refused: zero counts and the error's text in
    // `errors`. Stopped or cut at the limit: the row's text among `errors`
    // too, so that every answer showing the report says it is not complete.
    CleanupReport report;
    std::optional<std::string> op_id;
    // The row's message.
    std::optional<std::string> message;
    // Failed: the cleanup's error. Refused: the journal's. Otherwise, when
    // set: the finished row could not be written (what was done stands).
    std::optional<CoreError> error;
};

struct JournalledCleanupHooks {
    // The finished row's message for a cleanup that ran to its end; none when unset.
    std::function<std::optional<std::string>(const CleanupReport&)> done_message;
    // Told "planned" (its row written), "changed" (the cleanup over) and
    // "finished" (its row finished). The test configuration holds a run there.
    std::function<void(std::string_view step)> step_probe;
};

// Cleans one category under its journal row: nothing is begun once `stop`
// is set, nothing deleted when the planned row cannot be written, and the
// row is finished with what the cleanup did (`clean` runs it; it reads
// the same stop flag between files). `row` gives the description, batch,
// state before, risk and elevation; a cleanup is always journalled in the
// category "cleanup" and never reversible.
JournalledCleanup clean_with_journal(store::SnapshotStore& store, const store::OperationSpec& row,
                                     CleanupCategory category, const StopFlag* stop,
                                     const std::function<Result<CleanupReport>()>& clean,
                                     const JournalledCleanupHooks& hooks = {});

// The body of the command `cleanup_run` once the caller holds the busy guard:
// one journalled operation per category (at most the first six, in request
// order), one stored run of kind "cleanup" under a new "cleanup" batch id.
// A category whose planned row cannot be written is not cleaned. A category
// the stop request ended or the entry limit cut keeps its row interrupted
// (status planned) with a message saying what it removed and that the rest
// was left, and its report carries that text; after a stop the categories
// after it are neither begun nor journalled. Fails (Db) when any row or the
// run cannot be stored; the cleanups done stay done and the error's text
// says how many files went.
Result<std::vector<CleanupReport>> cleanup_run_batch(store::SnapshotStore& store, const CleanupContext& ctx,
                                                     std::span<const CleanupCategory> categories,
                                                     bool confirm_permanent, const std::filesystem::path& log_dir);

}  // namespace aw::cleanup
