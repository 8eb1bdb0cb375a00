// Handle-relative walking and deleting on the simulated machine's real files:
// openat with O_NOFOLLOW, fstat on the opened descriptor, unlinkat relative to
// the parent's descriptor. A link is never followed below the starting folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "aw/common/json.hpp"
#include "aw/win/file_walk.hpp"
#include "aw/win/system.hpp"

namespace aw::win {

namespace {

// These codes have no name in codes::. from_errno, open_subdirectory and open_directory return
// them.
constexpr WinCode kStoppedOnSymlink = 681;  // ERROR_STOPPED_ON_SYMLINK
constexpr WinCode kNotADirectory = 267;     // ERROR_DIRECTORY
constexpr WinCode kDirNotEmpty = 145;       // ERROR_DIR_NOT_EMPTY

// Translates a POSIX errno into a Win32 error code, and anything unlisted becomes 31. POSIX lets a
// directory removal report a non-empty directory as either ENOTEMPTY or EEXIST, so both map to
// 145.
WinCode from_errno(int e) {
    switch (e) {
        case ENOENT: return codes::file_not_found;
        case ENOTDIR: return codes::path_not_found;
        case EACCES:
        case EPERM: return codes::access_denied;
        case EBUSY:
        case ETXTBSY: return codes::sharing_violation;
        case ENOTEMPTY:
        case EEXIST: return kDirNotEmpty;
        // ELOOP is what openat with O_NOFOLLOW reports when the last component is a symbolic link,
        // so it maps to the stopped-on-symlink code.
        case ELOOP: return kStoppedOnSymlink;
        case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
        case EROFS: return 19;          // ERROR_WRITE_PROTECT
        case EMFILE:
        case ENFILE: return 4;          // ERROR_TOO_MANY_OPEN_FILES
        case ENOMEM: return 8;          // ERROR_NOT_ENOUGH_MEMORY
        default: return 31;             // ERROR_GEN_FAILURE
    }
}

// Converts a timespec to FILETIME units of 100 ns counted from kFileTimeUnixEpoch. Example: tv_sec
// 1 and tv_nsec 250 give kFileTimeUnixEpoch + 10,000,000 + 2, because integer division drops the
// sub-100 ns remainder.
FileTime to_filetime(const timespec& ts) {
    return kFileTimeUnixEpoch + static_cast<FileTime>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

// The FILE_ATTRIBUTE_* Windows would report: a link is a reparse point, a
// file without its owner's write permission is read-only.
std::uint32_t attributes_of(const struct stat& st) {
    // Links are tested first. Callers pass a stat taken without following links, so a link is
    // reported as itself and its target's type is never consulted.
    if (S_ISLNK(st.st_mode)) return attr::reparse_point;
    if (S_ISDIR(st.st_mode)) return attr::directory;
    // Every other non-directory, including devices and sockets, is reported as an archive file.
    // Only the owner write bit decides read-only; the group and other bits are ignored.
    std::uint32_t a = attr::archive;
    if ((st.st_mode & S_IWUSR) == 0) a |= attr::readonly;
    return a;
}

// Owns one descriptor and closes it on destruction. Copying is deleted, and moving is therefore
// not generated either, so an Fd stays where it was built and its descriptor is closed once.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Files the machine says another program holds open (32) or that its ACL
// protects (5), by their local path.
using LockMap = std::unordered_map<std::string, WinCode>;

// A directory held by descriptor. Every operation works relative to fd_, so renaming or replacing
// the path above it does not redirect later calls. path_ only builds lock-map keys and child
// paths. locks_ is shared by every handle opened from the same root.
class SimDirectory final : public DirectoryHandle {
public:
    SimDirectory(int fd, std::filesystem::path path, std::shared_ptr<const LockMap> locks)
        : fd_(fd), path_(std::move(path)), locks_(std::move(locks)) {}

    // Visits entries in readdir order, skipping "." and "..", and stops early when each returns
    // false. An entry that vanishes or cannot be stat'ed between readdir and fstatat is skipped
    // silently and does not fail the listing.
    WinResult<void> list(const std::function<bool(const DirEntry&)>& each) override {
        // A second descriptor of our own: the directory stream owns and closes it.
        const int dup_fd = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dup_fd < 0) return win_fail(from_errno(errno));
        DIR* dir = ::fdopendir(dup_fd);
        if (dir == nullptr) {
            const int e = errno;
            ::close(dup_fd);
            return win_fail(from_errno(e));
        }
        // entry and st are reused on every iteration, so the callback must copy anything it keeps;
        // the next entry overwrites their contents.
        DirEntry entry;
        struct stat st {};
        while (const dirent* d = ::readdir(dir)) {
            const std::string_view name(d->d_name);
            if (name == "." || name == "..") continue;
            if (::fstatat(fd_.get(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            entry.native.assign(name);
            entry.name.assign(name);
            entry.attributes = attributes_of(st);
            // Only regular files report a size; links and directories show 0.
            entry.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
            entry.last_write = to_filetime(st.st_mtim);
            if (!each(entry)) break;
        }
        ::closedir(dir);
        return {};
    }

    WinResult<std::unique_ptr<DirectoryHandle>> open_subdirectory(const NativeName& name) override {
        // Rejecting multi-part names, "." and ".." keeps every handle at or below the folder the
        // walk started from.
        if (!single_component(name)) return win_fail(codes::invalid_parameter);
        const int fd = ::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            // When openat reports ENOTDIR, a no-follow stat decides between a link (681) and any
            // other non-directory (267). If that stat itself fails, the result is 267.
            if (e == ENOTDIR) {
                struct stat st {};
                const bool link = ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
                return win_fail(link ? kStoppedOnSymlink : kNotADirectory);
            }
            return win_fail(from_errno(e));
        }
        // The child extends path_ and shares locks_, so lock lookups further down use the map that
        // was read when the walk began.
        return std::unique_ptr<DirectoryHandle>(new SimDirectory(fd, path_ / name, locks_));
    }

    // Deletes one plain file no newer than not_after. The checks run in order: not a plain file,
    // then too recent, then read-only. The first that applies is returned as an outcome with
    // nothing deleted, and the size reported is the one seen at the check.
    WinResult<DeletedFile> delete_file(const NativeName& name, FileTime not_after) override {
        if (!single_component(name)) return win_fail(codes::invalid_parameter);
        // O_PATH opens the entry itself (a link stays a link) without reading it.
        const Fd fd(::openat(fd_.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) return win_fail(from_errno(errno));
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return win_fail(from_errno(errno));
        DeletedFile out{DeleteOutcome::Deleted, static_cast<std::uint64_t>(st.st_size)};
        const std::uint32_t a = attributes_of(st);
        // Example: with not_after at T, a read-only file written at T+1 reports TooRecent, not
        // ReadOnly, because the age check comes first.
        if ((a & (attr::reparse_point | attr::directory)) != 0) out.outcome = DeleteOutcome::NotPlainFile;
        else if (to_filetime(st.st_mtim) > not_after) out.outcome = DeleteOutcome::TooRecent;
        else if ((a & attr::readonly) != 0) out.outcome = DeleteOutcome::ReadOnly;
        if (out.outcome != DeleteOutcome::Deleted) return out;
        // The lock map is consulted only once the entry has qualified for deletion, so a locked
        // file still reports its other outcomes first. The key is the normalized local path, the
        // same form load_locks stores.
        if (!locks_->empty()) {
            const auto it = locks_->find((path_ / name).lexically_normal().string());
            if (it != locks_->end()) return win_fail(it->second);
        }
        // unlinkat removes the name in this directory only and never follows
        // a link; make sure the name still stands for the file checked above.
        struct stat now {};
        if (::fstatat(fd_.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return win_fail(from_errno(errno));
        // If another entry has taken the name since the first check, nothing is deleted and the
        // call reports NotPlainFile with size 0.
        if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return DeletedFile{DeleteOutcome::NotPlainFile, 0};
        if (::unlinkat(fd_.get(), name.c_str(), 0) != 0) return win_fail(from_errno(errno));
        return out;
    }

    // Returns true when the directory was removed, and false when the name is not a directory or
    // was modified after not_after. A non-empty directory fails with 145 through from_errno.
    WinResult<bool> remove_subdirectory(const NativeName& name, FileTime not_after) override {
        if (!single_component(name)) return win_fail(codes::invalid_parameter);
        struct stat st {};
        if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return win_fail(from_errno(errno));
        // A link is never removed here: the no-follow stat does not report it as a directory, so
        // the call returns false.
        if (!S_ISDIR(st.st_mode) || to_filetime(st.st_mtim) > not_after) return false;
        if (::unlinkat(fd_.get(), name.c_str(), AT_REMOVEDIR) != 0) return win_fail(from_errno(errno));
        return true;
    }

private:
    // Accepts exactly one path component. Empty names, ".", ".." and anything containing '/' are
    // refused, which keeps every *at call inside this directory.
    static bool single_component(const NativeName& name) {
        return !name.empty() && name != "." && name != ".." && name.find('/') == NativeName::npos;
    }

    Fd fd_;
    std::filesystem::path path_;
    std::shared_ptr<const LockMap> locks_;
};

// A walk starts here. open_directory opens the root by path and hands out a SimDirectory, and
// path_kind answers by path.
class SimFileWalk final : public FileWalkApi {
public:
    explicit SimFileWalk(std::shared_ptr<const SystemApi> system) : system_(std::move(system)) {}

    WinResult<std::unique_ptr<DirectoryHandle>> open_directory(const std::filesystem::path& local) const override {
        // Unlike the children, the root is opened without O_NOFOLLOW, so a link given as the
        // starting folder is followed.
        const int fd = ::open(local.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return win_fail(errno == ENOTDIR ? kNotADirectory : from_errno(errno));
        // The lock map is loaded once here and shared by every handle derived from this root.
        return std::unique_ptr<DirectoryHandle>(new SimDirectory(fd, local, load_locks()));
    }

    PathKind path_kind(const std::filesystem::path& local) const override {
        std::error_code ec;
        const auto s = std::filesystem::status(local, ec);
        // std::filesystem::status follows links. Any status error is reported as Missing, and
        // anything that exists but is not a directory counts as File.
        if (ec || !std::filesystem::exists(s)) return PathKind::Missing;
        return std::filesystem::is_directory(s) ? PathKind::Directory : PathKind::File;
    }

private:
    // Read at the start of each walk, so a test or demo can change it.
    std::shared_ptr<const LockMap> load_locks() const {
        // Every failure below returns an empty map, so a missing or malformed file means no locks
        // at all.
        auto locks = std::make_shared<LockMap>();
        if (!system_) return locks;
        const auto drive_c = system_->local_path("C:\\");
        if (!drive_c) return locks;
        std::ifstream in(drive_c->parent_path() / "file_locks.json", std::ios::binary);
        if (!in) return locks;
        std::stringstream text;
        text << in.rdbuf();
        // Expects an object mapping Windows paths to "in_use" or "denied". Other strings and
        // non-string values are skipped.
        const auto doc = parse_json_strict(text.str());
        if (!doc || !doc->is_object()) return locks;
        for (auto it = doc->begin(); it != doc->end(); ++it) {
            if (!it->is_string()) continue;
            const std::string kind = it->get<std::string>();
            const WinCode code = kind == "in_use" ? codes::sharing_violation
                                 : kind == "denied" ? codes::access_denied
                                                    : codes::success;
            if (code == codes::success) continue;
            // Keys that local_path cannot map are dropped. A later key that normalizes to the same
            // local path overwrites an earlier one.
            if (const auto local = system_->local_path(it.key())) (*locks)[local->lexically_normal().string()] = code;
        }
        return locks;
    }

    std::shared_ptr<const SystemApi> system_;
};

}  // namespace

// Current wall-clock time, converted by the same to_filetime as the listings, so the two can be
// compared directly.
FileTime precise_system_time() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return to_filetime(ts);
}

// Sets only the modification time. The access slot is UTIME_OMIT, and AT_SYMLINK_NOFOLLOW changes
// a link itself rather than its target.
WinResult<void> set_last_write_time(const std::filesystem::path& local, FileTime time) {
    const FileTime since_unix = time - kFileTimeUnixEpoch;
    FileTime secs = since_unix / 10'000'000;
    FileTime rest = since_unix % 10'000'000;
    // Division truncates toward zero, so a time before the Unix epoch leaves a negative remainder,
    // and borrowing a second keeps tv_nsec in [0, 1e9). Example: since_unix = -5 gives secs 0 and
    // rest -5, then secs -1 and rest 9,999,995, so tv_nsec is 999,999,500.
    if (rest < 0) {
        rest += 10'000'000;
        --secs;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(secs), static_cast<long>(rest * 100)}};
    if (::utimensat(AT_FDCWD, local.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return win_fail(from_errno(errno));
    return {};
}

// Each call builds a new walker. If system is null, load_locks returns an empty map for every
// walk.
std::shared_ptr<FileWalkApi> make_file_walk(std::shared_ptr<const SystemApi> system) {
    return std::make_shared<SimFileWalk>(std::move(system));
}

}  // namespace aw::win
