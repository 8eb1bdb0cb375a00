// Handle-relative walking and deleting on Windows: NtCreateFile with a
// RootDirectory and FILE_OPEN_REPARSE_POINT, checks on the handle, delete
// through FileDispositionInfo.
#include <windows.h>
#include <winternl.h>

#include <vector>

#include "aw/win/file_walk.hpp"
#include "aw/win/system.hpp"
#include "aw/win/win32/wide.hpp"

namespace aw::win {

namespace {

// Walks and deletes directory trees by handle. A starting directory is opened once by path, and
// each child is then opened relative to that handle with NtCreateFile, so a name is looked up
// inside the directory already held rather than parsed again from a full path. Each relative open
// carries FILE_OPEN_REPARSE_POINT, so a link is opened as itself, and the choice to enter or
// delete is made from attributes, times and sizes read from the same handle that will do the
// deleting. Deleting only sets the disposition flag, and the entry goes when that Handle is
// destroyed. Paths from the caller pass through extended_path so long paths open too.
constexpr WinCode kStoppedOnSymlink = 681;  // ERROR_STOPPED_ON_SYMLINK
constexpr WinCode kNotADirectory = 267;     // ERROR_DIRECTORY
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Added to every relative open: synchronous non-alertable I/O, which the SYNCHRONIZE right
// requested in open_relative allows; the reparse point itself rather than its target; and backup
// intent, which lets a holder of the backup privilege pass access checks.
constexpr ULONG kOpenOptions = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT;

// The 100-nanosecond count is passed on unscaled, in the same units that precise_system_time
// produces, so the two compare directly.
FileTime as_filetime(const LARGE_INTEGER& v) { return static_cast<FileTime>(v.QuadPart); }

// Move-only owner of a Win32 or NT handle. Both nullptr and INVALID_HANDLE_VALUE count as empty,
// so wrapping either one never leads to a CloseHandle call.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    // The moved-from object is left empty, so only one owner ever closes the handle.
    Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Handle& operator=(Handle&& o) noexcept {
        // Without this check a self-move would close the handle in reset and then copy the closed
        // value back into itself.
        if (this != &o) {
            reset();
            h_ = o.h_;
            o.h_ = nullptr;
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return h_; }
    void reset() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// Opens `name` inside the directory `root` without following a reparse point
// in its place.
WinResult<Handle> open_relative(HANDLE root, const NativeName& name, ACCESS_MASK access, ULONG options) {
    // One component (no stream), never the directory itself or its parent.
    if (name.empty() || name == L"." || name == L".." || name.size() * sizeof(wchar_t) > 0xFFFE ||
        name.find_first_of(L"\\/:") != NativeName::npos)
        return win_fail(codes::invalid_parameter);
    // The counted string points into `name` without a copy, so `name` must live until NtCreateFile
    // returns. Length is in bytes, so a 5-character name gives 10, and the 0xFFFE check above
    // keeps that within a USHORT.
    UNICODE_STRING us;
    us.Buffer = const_cast<PWSTR>(name.c_str());
    us.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    us.MaximumLength = us.Length;
    OBJECT_ATTRIBUTES oa;
    // With `root` as RootDirectory the name is resolved only inside that open directory,
    // case-insensitively, so a rename or replacement of the directory's path elsewhere cannot
    // redirect the open.
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    // FILE_OPEN fails when nothing exists under the name. kShareAll lets other processes go on
    // reading, writing or deleting the entry while it is held.
    const NTSTATUS st = NtCreateFile(&h, access | SYNCHRONIZE, &oa, &io, nullptr, 0, kShareAll, FILE_OPEN,
                                     options | kOpenOptions, nullptr, 0);
    // A negative NTSTATUS means failure. It is mapped to a Win32 code so callers see the same code
    // family as the CreateFileW paths.
    if (st < 0) return win_fail(RtlNtStatusToDosError(st));
    return Handle(h);
}

// Attributes, last write time and end-of-file size, all read from one open handle, so they
// describe the object that handle will act on.
struct HandleFacts {
    std::uint32_t attributes = 0;
    FileTime last_write = 0;
    std::uint64_t size = 0;
};

// Two queries, basic info and then standard info. If either fails, that call's last error is
// returned and no partial facts are.
WinResult<HandleFacts> facts(HANDLE h) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof(basic))) return win_fail(GetLastError());
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof(standard)))
        return win_fail(GetLastError());
    return HandleFacts{basic.FileAttributes, as_filetime(basic.LastWriteTime),
                       static_cast<std::uint64_t>(standard.EndOfFile.QuadPart)};
}

// Sets the delete disposition only. Nothing is removed yet: the entry goes when the last handle to
// it closes, so dropping the Handle completes the delete.
WinResult<void> mark_for_deletion(HANDLE h) {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof(info))) return win_fail(GetLastError());
    return {};
}

// A directory held by handle. Its methods open children relative to h_, so they stay inside this
// directory even if its path changes.
class Win32Directory final : public DirectoryHandle {
public:
    explicit Win32Directory(Handle h) : h_(std::move(h)) {}

    WinResult<void> list(const std::function<bool(const DirEntry&)>& each) override {
        // 64 KiB holds a few hundred entries per call.
        std::vector<std::uint64_t> buffer(8192);
        // The first query uses the restart class so the listing begins at the first entry even if
        // this handle was listed before; later queries go on from the end of the previous batch.
        // The uint64 buffer keeps the records 8-byte aligned.
        bool restart = true;
        DirEntry entry;
        for (;;) {
            const auto cls = restart ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo;
            if (!GetFileInformationByHandleEx(h_.get(), cls, buffer.data(),
                                              static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
                const DWORD err = GetLastError();
                // ERROR_NO_MORE_FILES ends the listing with success, whether on the first query
                // (an empty directory) or a later one.
                if (err == ERROR_NO_MORE_FILES) return {};
                // A folder that lists nothing at all cannot be listed.
                if (restart) return win_fail(err);
                // Any other error after at least one batch ends the listing as complete; the
                // entries already passed to `each` stand.
                return {};
            }
            restart = false;
            auto* p = reinterpret_cast<const unsigned char*>(buffer.data());
            for (;;) {
                const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(p);
                // FileNameLength is in bytes and the name has no terminator, so the view is sized
                // from it: 12 bytes gives a 6-character name.
                const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
                if (name != L"." && name != L"..") {
                    // One DirEntry is reused for every callback, so `each` must copy whatever it
                    // keeps.
                    entry.native.assign(name);
                    entry.name = narrow(name);
                    entry.attributes = info->FileAttributes;
                    entry.size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
                    entry.last_write = as_filetime(info->LastWriteTime);
                    // A false return from `each` stops the walk early with success.
                    if (!each(entry)) return {};
                }
                // Records are chained by NextEntryOffset, counted in bytes from the start of the
                // current record; 0 marks the last record in this batch.
                if (info->NextEntryOffset == 0) break;
                p += info->NextEntryOffset;
            }
        }
    }

    WinResult<std::unique_ptr<DirectoryHandle>> open_subdirectory(const NativeName& name) override {
        // Opens the child for listing and traversal only. Because reparse points are not followed,
        // a link here is opened as itself and then refused by its attributes.
        auto h = open_relative(h_.get(), name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE, 0);
        if (!h) return win_fail(h.error());
        auto f = facts(h->get());
        if (!f) return win_fail(f.error());
        // The reparse check comes before the directory check, so a directory junction gets the
        // symlink code and is not entered.
        if ((f->attributes & attr::reparse_point) != 0) return win_fail(kStoppedOnSymlink);
        if ((f->attributes & attr::directory) == 0) return win_fail(kNotADirectory);
        return std::unique_ptr<DirectoryHandle>(new Win32Directory(std::move(*h)));
    }

    WinResult<DeletedFile> delete_file(const NativeName& name, FileTime not_after) override {
        // No file/directory option: whatever stands under the name now is
        // opened itself and judged on its handle.
        auto h = open_relative(h_.get(), name, DELETE | FILE_READ_ATTRIBUTES, 0);
        if (!h) return win_fail(h.error());
        auto f = facts(h->get());
        if (!f) return win_fail(f.error());
        // The outcome starts as Deleted with the size from the handle, and the checks below
        // replace it in order. An entry that is both a directory and too recent reports
        // NotPlainFile. The test is strictly greater, so a file written exactly at not_after can
        // still be deleted.
        DeletedFile out{DeleteOutcome::Deleted, f->size};
        if ((f->attributes & (attr::reparse_point | attr::directory)) != 0) out.outcome = DeleteOutcome::NotPlainFile;
        else if (f->last_write > not_after) out.outcome = DeleteOutcome::TooRecent;
        else if ((f->attributes & attr::readonly) != 0) out.outcome = DeleteOutcome::ReadOnly;
        // A refusal returns its outcome and size without touching the file; these are results, not
        // errors.
        if (out.outcome != DeleteOutcome::Deleted) return out;
        if (auto marked = mark_for_deletion(h->get()); !marked) return win_fail(marked.error());
        return out;  // the file goes when the handle closes
    }

    // Returns false, not an error, for anything that is not a plain directory or was written after
    // not_after. True means the directory is marked and goes when the handle closes. A directory
    // that still holds entries fails at the marking step, and that error is returned.
    WinResult<bool> remove_subdirectory(const NativeName& name, FileTime not_after) override {
        auto h = open_relative(h_.get(), name, DELETE | FILE_READ_ATTRIBUTES, 0);
        if (!h) return win_fail(h.error());
        auto f = facts(h->get());
        if (!f) return win_fail(f.error());
        if ((f->attributes & attr::reparse_point) != 0 || (f->attributes & attr::directory) == 0) return false;
        if (f->last_write > not_after) return false;
        if (auto marked = mark_for_deletion(h->get()); !marked) return win_fail(marked.error());
        return true;
    }

private:
    Handle h_;
};

// "\\?\C:\..." or "\\?\UNC\server\share\..." so that a long path opens too.
std::wstring extended_path(const std::filesystem::path& local) {
    std::wstring p = local.native();
    if (p.starts_with(L"\\\\?\\") || p.starts_with(L"\\\\.\\")) return p;
    // The system tidies ordinary paths (doubled separators, "." and "..") but
    // not extended-length ones, so tidy them before adding the prefix.
    p = local.lexically_normal().native();
    // The system does not convert forward slashes in extended-length paths, so each one is turned
    // into a backslash here.
    for (auto& c : p)
        if (c == L'/') c = L'\\';
    // Drive path example: C:/a/./b normalises to C:\a\b and becomes \\?\C:\a\b.
    if (p.size() >= 3 && p[1] == L':' && p[2] == L'\\') return L"\\\\?\\" + p;
    // UNC example: \\server\share\x becomes \\?\UNC\server\share\x, with the leading pair of
    // backslashes dropped.
    if (p.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + p.substr(2);
    // Relative paths and other forms come back normalised but without a prefix, so the ordinary
    // path rules still apply to them.
    return p;
}

// The FileWalkApi entry points that take full paths; each one converts its path through
// extended_path.
class Win32FileWalk final : public FileWalkApi {
public:
    WinResult<std::unique_ptr<DirectoryHandle>> open_directory(const std::filesystem::path& local) const override {
        const std::wstring path = extended_path(local);
        // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory at all. Unlike the
        // relative opens, this root open follows reparse points, so a link given as the starting
        // path is entered.
        HANDLE h = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE,
                               kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return win_fail(GetLastError());
        Handle handle(h);
        auto f = facts(handle.get());
        if (!f) return win_fail(f.error());
        if ((f->attributes & attr::directory) == 0) return win_fail(kNotADirectory);
        return std::unique_ptr<DirectoryHandle>(new Win32Directory(std::move(handle)));
    }

    WinResult<std::unique_ptr<DirectoryHandle>> open_directory_below(
        const std::filesystem::path& trusted, const std::filesystem::path& local) const override {
        // The handle walk refuses a reparse point by the handle's attributes.
        // Some file systems report a link's target there while the directory
        // entry still says reparse point (Wine's host links do), so the entry
        // of each folder below `trusted` is asked too.
        const auto base = trusted.lexically_normal();
        // Example: trusted C:\data and local C:\data\a\b give the relative path a\b, so C:\data\a
        // and then C:\data\a\b are each checked; trusted itself is not.
        const auto relative = local.lexically_normal().lexically_relative(base);
        std::filesystem::path at = base;
        for (const auto& part : relative) {
            // Empty and "." parts change nothing. ".." parts are skipped rather than applied, so
            // `at` never climbs above base.
            if (part.empty() || part == "." || part == "..") continue;
            at /= part;
            const DWORD a = GetFileAttributesW(extended_path(at).c_str());
            // A failed attribute query is not taken as a link; only a reported reparse point stops
            // the walk.
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                return win_fail(kStoppedOnSymlink);
        }
        // Once every entry passes, FileWalkApi's own open_directory_below does the handle walk.
        return FileWalkApi::open_directory_below(trusted, local);
    }

    // Any failure to open or query counts as Missing, access denied included. The open follows
    // links, so a link reports its target's kind: Directory by the attribute, File otherwise.
    PathKind path_kind(const std::filesystem::path& local) const override {
        const std::wstring path = extended_path(local);
        HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return PathKind::Missing;
        Handle handle(h);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(handle.get(), &info)) return PathKind::Missing;
        return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::File;
    }
};

}  // namespace

// Joins the two 32-bit halves into one 100-nanosecond count; for example, high 1 and low 0 give
// 4294967296.
FileTime precise_system_time() {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    return static_cast<FileTime>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

WinResult<void> set_last_write_time(const std::filesystem::path& local, FileTime time) {
    const std::wstring path = extended_path(local);
    // FILE_FLAG_OPEN_REPARSE_POINT sets the time on a link itself rather than its target, and
    // BACKUP_SEMANTICS lets a directory be opened.
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win_fail(GetLastError());
    Handle handle(h);
    FILETIME ft;
    // Splits the count back into halves, the reverse of precise_system_time. The null creation and
    // access pointers leave those two times unchanged.
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(time));
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(time) >> 32);
    if (!SetFileTime(handle.get(), nullptr, nullptr, &ft)) return win_fail(GetLastError());
    return {};
}

std::shared_ptr<FileWalkApi> make_file_walk(std::shared_ptr<const SystemApi>) {
    // Each call returns a new walker that holds no state.
    return std::make_shared<Win32FileWalk>();
}

}  // namespace aw::win
