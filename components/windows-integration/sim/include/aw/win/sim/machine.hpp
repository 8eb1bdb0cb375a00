#pragma once
// The simulated Windows machine of the Linux build (only that build sees this
// header): a folder (the machine root) that holds `drive_c/` with the
// machine's real files, and one JSON document per domain (`registry.json`,
// `power.json`, `processes.json`, ...) for what only Windows has. State
// changes are written back, so they outlast the program.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"

namespace aw::win::sim {

// Identity of a document file as read: every write replaces the file, so
// inode, times and size together tell a change.
struct FileStamp {
    std::uint64_t ino = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    std::int64_t size = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// None when the file is not there.
std::optional<FileStamp> file_stamp(const std::filesystem::path& file);

class Machine {
public:
    // Opens an existing machine root (it must hold `drive_c/`).
    static Result<std::shared_ptr<Machine>> open(const std::filesystem::path& root);

    const std::filesystem::path& root() const noexcept { return root_; }
    std::filesystem::path drive_c() const { return root_ / "drive_c"; }

    // "C:\Windows\Temp" -> <root>/drive_c/Windows/Temp, each component in the
    // letter case it has on disk when one exists. Drive C: always exists;
    // another drive X: exists when the root holds `drive_x/`. Drives the
    // machine lacks, relative paths and ".." that would leave the drive give none.
    std::optional<std::filesystem::path> host_path(std::string_view windows_path) const;
    // The inverse, for files found on disk: <root>/drive_d/a/b -> "D:\a\b".
    std::optional<std::string> windows_path(const std::filesystem::path& host) const;

    // One domain document (`<name>.json`); an absent or unreadable file reads
    // as an empty object.
    json load(std::string_view name) const;
    // The same, shared rather than copied: read and parsed again only when
    // the file has changed since, so asking for the machine's state many
    // times a second costs a stat, not a read.
    std::shared_ptr<const json> document(std::string_view name) const;
    // The stamp of `<name>.json`, looked up from the root's folder, which the
    // machine keeps open: one name to find rather than the whole path.
    std::optional<FileStamp> stamp(std::string_view name) const;
    // Read-modify-write of one document under the machine's lock; the file is
    // replaced atomically.
    Result<void> update(std::string_view name, const std::function<void(json&)>& change);

    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();

private:
    explicit Machine(std::filesystem::path root);
    Result<void> save_locked(std::string_view name, const json& doc);

    struct Cached {
        FileStamp stamp;
        std::shared_ptr<const json> doc;
    };

    std::filesystem::path root_;
    int root_fd_ = -1;  // the root folder, for stat; -1 when it could not be opened
    mutable std::mutex mutex_;
    mutable std::map<std::string, Cached, std::less<>> cache_;
};

// The default machine that ships with the program, one document per domain.
// `files.json` lists files to create under drive_c: [{"path", "size", "age_days"}],
// with "text" in place of "size" for a file whose contents matter and
// "dir": true for an empty folder.
struct DefaultDocument {
    std::string_view name;
    std::string_view text;
};
std::span<const DefaultDocument> default_machine_documents();

// Creates a machine root at `root` from the default machine when it has none
// yet (first start); an existing machine is left as it is.
Result<void> seed_default_machine(const std::filesystem::path& root);

// Whether the program runs elevated on this machine: the machine's `elevated`
// fact, or this process being the elevated copy that an accepted "runas"
// relaunch started (ARDENTWAVE_SIM_ELEVATED=1 in its own environment, so the
// elevation lasts for that process only and nothing is written to the machine).
bool process_elevated(const Machine& machine);
inline constexpr const char* kSimElevatedEnv = "ARDENTWAVE_SIM_ELEVATED";
// The first half of that: this process is the elevated copy, whatever its
// machine says (known before the machine is opened).
bool elevated_by_environment();

// Whether the machine is the one seeded in the data folder (ARDENTWAVE_MACHINE unset).
bool machine_in_data_folder();

// The machine root to use: ARDENTWAVE_MACHINE when set, else `<data_dir>/machine`
// seeded on first use.
Result<std::filesystem::path> resolve_machine_root(const std::filesystem::path& data_dir);

}  // namespace aw::win::sim
