#pragma once
// The programs Windows starts at logon, from five places, and switching one
// on or off the way the system's own startup settings do: through the
// entry's approval value under the StartupApproved key. A Run value or a
// Startup-folder item is never edited or deleted. Nothing is cached: every
// call reads the registry and the folders again.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/win/file_walk.hpp"
#include "aw/win/registry.hpp"

namespace aw::win {
struct Platform;
class SystemApi;
class FileInfoApi;
}  // namespace aw::win

namespace aw::store {
class SnapshotStore;
struct OperationRecord;
class Unrecorded;
}  // namespace aw::store

namespace aw::startup {

// Always handled in this order.
enum class StartupSource : std::uint8_t { UserRun, MachineRun, MachineRun32, UserFolder, CommonFolder };

inline constexpr std::array<StartupSource, 5> kStartupSources = {
    StartupSource::UserRun, StartupSource::MachineRun, StartupSource::MachineRun32, StartupSource::UserFolder,
    StartupSource::CommonFolder};

struct SourceFacts {
    std::string_view json_name;  // "user_run"
    std::string_view label;      // "Registro (usuário)"
    win::Hive hive;              // of the Run key (registry sources) and of the approval key
    std::string_view run_key;    // registry sources; empty for folders
    std::string_view folder_variable;  // folder sources: APPDATA or ProgramData
    std::string_view approval_subkey;  // "Run", "Run32", "StartupFolder"
    bool requires_admin;
};

const SourceFacts& source_facts(StartupSource source);

inline constexpr std::string_view kStartupApprovedKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved";
inline constexpr std::string_view kStartupFolderTail = "Microsoft\\Windows\\Start Menu\\Programs\\Startup";

inline constexpr std::string_view kKeepRecommendation = "Manter — segurança, driver, sincronização ou backup";
inline constexpr std::string_view kOptionalRecommendation =
    "Opcional — desative se não precisa do aplicativo assim que o Windows inicia";

struct StartupEntry {
    std::string id;  // "{source}|{name}"
    std::string name;
    StartupSource source = StartupSource::UserRun;
    std::string source_label;
    std::string command;
    std::optional<std::string> exe;
    std::optional<std::string> publisher;
    std::optional<std::string> description;
    std::optional<bool> signed_;  // null when no executable file was examined
    bool enabled = true;
    bool requires_admin = false;
    std::string recommendation;
    std::string impact;
};

// An entry's approval value before a change; none when it had none (or it
// could not be read).
struct ApprovedBackup {
    std::string id;
    std::optional<std::vector<std::uint8_t>> value;

    friend bool operator==(const ApprovedBackup&, const ApprovedBackup&) = default;
};

// Approval values by lower-cased name.
using ApprovalMap = std::map<std::string, std::vector<std::uint8_t>>;

// What the manager reaches the machine through.
struct StartupContext {
    std::shared_ptr<win::Registry> registry;
    std::shared_ptr<const win::SystemApi> system;
    std::shared_ptr<const win::FileInfoApi> files;
    std::shared_ptr<const win::FileWalkApi> walk;
    // The precise system time; empty reads the system's clock.
    std::function<win::FileTime()> clock;
};

StartupContext startup_context(const win::Platform& platform);

// ---- pure rules ----------------------------------------------------------------

// Disabled when the value has a first byte whose lowest bit is set.
bool approval_enabled(const std::vector<std::uint8_t>* value);
// 02 followed by eleven zero bytes.
std::vector<std::uint8_t> startup_approved_enabled_value();
// 03 00 00 00 and the file time as 64-bit little-endian; a time before 1970
// writes 1970-01-01.
std::vector<std::uint8_t> startup_approved_disabled_value(win::FileTime now);

// %NAME% replaced by the variable's value when it is set; anything else left
// as it stands.
std::string expand_environment(std::string_view text, const std::function<std::optional<std::string>(std::string_view)>& env);
// The executable of a command line: the quoted text, or through ".exe"
// (any case), or the first word.
std::optional<std::string> extract_executable(std::string_view expanded);
// "Manter ..." when the name, executable or publisher mentions one of the
// keep words (security, drivers, sync, backup), else "Opcional ...".
std::string_view startup_recommendation(std::string_view name, std::string_view exe, std::string_view publisher);

// ---- the manager -----------------------------------------------------------------

// In source order, then in registry or listing order. Never fails.
std::vector<StartupEntry> list_startup_entries(const StartupContext& ctx);
ApprovalMap read_startup_approved(const StartupContext& ctx, StartupSource source);
StartupEntry build_startup_entry(const StartupContext& ctx, std::string_view name, StartupSource source,
                                 std::string command, const ApprovalMap& approvals);
// NotFound "entrada de inicialização '{id}'".
Result<StartupEntry> find_startup_entry(const StartupContext& ctx, std::string_view id);
Result<std::unique_ptr<win::RegistryKey>> open_startup_approved_key(const StartupContext& ctx, StartupSource source);
// Writes the 12-byte enabled or disabled value (also when the entry is
// already in that state) and returns the value it replaced.
// `before_change`, when set, is handed the value about to be replaced before
// anything is written; an error from it stops the change and is returned.
using BeforeStartupChange = std::function<Result<void>(const ApprovedBackup&)>;
Result<ApprovedBackup> set_startup_enabled(const StartupContext& ctx, std::string_view id, bool enabled,
                                           const BeforeStartupChange& before_change = {});
// The value set_startup_enabled would replace now, without changing anything.
Result<ApprovedBackup> read_startup_backup(const StartupContext& ctx, std::string_view id);
// Writes the saved bytes back, or deletes the value when there were none.
Result<void> restore_startup_approved(const StartupContext& ctx, const ApprovedBackup& backup);

// ---- JSON --------------------------------------------------------------------------

ordered_json startup_entry_json(const StartupEntry& entry);
ordered_json startup_entry_list_json(const std::vector<StartupEntry>& entries);
// {"id": text, "value": [bytes] or null}.
json approved_backup_json(const ApprovedBackup& backup);
// The object form (`value` may be absent) or the array [id, value]; the
// error is the JSON reader's description.
ReadResult<ApprovedBackup> approved_backup_from_json(const ordered_json& value);

// The body of the command `startup_set`: journals the change as a reversible
// "startup" operation and returns its finished record. An unknown id fails
// before anything is journalled; the planned row holds the value being
// replaced before the change is made, and when it cannot be written the
// change is not made (Db). Once made, the change is answered as made: a
// finished row that cannot be written is told in `unrecorded` (when given)
// and the record is still what the change did. `step_probe` is told
// "changed" once the change is made and before its row is completed (the
// test configuration holds a change there).
Result<store::OperationRecord> startup_set_operation(store::SnapshotStore& store, const StartupContext& ctx,
                                                     std::string_view id, bool enabled,
                                                     const std::function<void(std::string_view step)>& step_probe = {},
                                                     store::Unrecorded* unrecorded = nullptr);

}  // namespace aw::startup
