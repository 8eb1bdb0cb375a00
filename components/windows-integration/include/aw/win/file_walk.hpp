#pragma once
// Walking and deleting inside a folder relative to open directory handles.
//
// A cleanup may run elevated over folders where a standard user can create
// entries (C:\Windows\Temp). Re-opening folders by path between a check and a
// delete would let that user swap a folder for a junction or symbolic link
// and have us delete files anywhere. So, below the folder a walk starts from,
// every open is relative to the parent's handle and refuses to follow a
// reparse point, every check is made on the opened handle, and files are
// deleted through that same handle:
//  - Windows: NtCreateFile with RootDirectory and FILE_OPEN_REPARSE_POINT,
//    FileBasicInfo/FileStandardInfo on the handle, FileDispositionInfo;
//  - the simulated machine: openat with O_NOFOLLOW, fstat, unlinkat.
// Depth is not limited by MAX_PATH: only the starting folder is opened by
// path (in its extended-length form on Windows).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "aw/win/win_error.hpp"

namespace aw::win {

class SystemApi;

// FILE_ATTRIBUTE_* bits the walk looks at.
namespace attr {
inline constexpr std::uint32_t readonly = 0x1;
inline constexpr std::uint32_t directory = 0x10;
inline constexpr std::uint32_t archive = 0x20;
inline constexpr std::uint32_t reparse_point = 0x400;
}  // namespace attr

// 100-nanosecond units since 1601-01-01 UTC (a FILETIME as one number).
using FileTime = std::int64_t;
inline constexpr FileTime kFileTimeDay = 864'000'000'000;
// The FILETIME of 1970-01-01 00:00 UTC.
inline constexpr FileTime kFileTimeUnixEpoch = 116'444'736'000'000'000;

// GetSystemTimePreciseAsFileTime (the host's real-time clock on Linux).
FileTime precise_system_time();

// Sets the last-write time of a file or folder (of a link itself, not of its
// target), to the 100-nanosecond unit where the file system keeps it.
WinResult<void> set_last_write_time(const std::filesystem::path& local, FileTime time);

// A name as the file system holds it (UTF-16 on Windows, bytes on Linux), so
// that an entry found by a listing is opened again under exactly that name.
using NativeName = std::filesystem::path::string_type;

struct DirEntry {
    NativeName native;
    std::string name;  // as text, invalid sequences replaced
    std::uint32_t attributes = 0;  // of the entry itself, never of a link's target
    std::uint64_t size = 0;
    FileTime last_write = 0;
};

// Why a delete through the handle did or did not happen. Everything but
// Deleted leaves the entry as it was.
enum class DeleteOutcome : std::uint8_t {
    Deleted,
    ReadOnly,      // the read-only attribute is set
    TooRecent,     // last written after the limit
    NotPlainFile,  // now a directory, a link or another reparse point
};

struct DeletedFile {
    DeleteOutcome outcome = DeleteOutcome::Deleted;
    std::uint64_t size = 0;  // read on the handle before the delete
};

// An open directory. Names are single components (no separators).
class DirectoryHandle {
public:
    virtual ~DirectoryHandle() = default;

    // Calls `each` for every entry but "." and ".."; `each` returns false to
    // stop early. Entries whose attributes cannot be read are passed over.
    virtual WinResult<void> list(const std::function<bool(const DirEntry&)>& each) = 0;

    // Opens a subdirectory relative to this one. A reparse point in its place
    // (junction, symbolic link) is refused with 681 (ERROR_STOPPED_ON_SYMLINK),
    // a file with 267 (ERROR_DIRECTORY).
    virtual WinResult<std::unique_ptr<DirectoryHandle>> open_subdirectory(const NativeName& name) = 0;

    // Opens the file relative to this directory without following a reparse
    // point, reads its attributes, size and last-write time on the handle and
    // deletes it through the handle when it is still a plain file, not
    // read-only and last written at or before `not_after`. Failures are the
    // system's codes: 5 access denied, 32 in use by another process, ...
    virtual WinResult<DeletedFile> delete_file(const NativeName& name, FileTime not_after) = 0;

    // Likewise for a subdirectory, which only goes when it is empty (145
    // otherwise). False when it is not a plain directory or is too recent.
    virtual WinResult<bool> remove_subdirectory(const NativeName& name, FileTime not_after) = 0;
};

enum class PathKind : std::uint8_t { Missing, File, Directory };

class FileWalkApi {
public:
    virtual ~FileWalkApi() = default;

    // Opens the folder a walk starts from, by its local path (SystemApi::
    // local_path); links on the way to it are followed, as the user made them.
    virtual WinResult<std::unique_ptr<DirectoryHandle>> open_directory(const std::filesystem::path& local) const = 0;

    // Opens `local`, a folder at or below `trusted`: `trusted` is opened by
    // path (links followed: the user may have put the drive or profile there),
    // each component below it relative to its parent's handle, refusing a
    // junction, symbolic link or mount point with 681 (ERROR_STOPPED_ON_SYMLINK),
    // so a folder swapped for a link cannot aim a walk somewhere else. A
    // `local` that does not lie below `trusted` is refused with 87.
    virtual WinResult<std::unique_ptr<DirectoryHandle>> open_directory_below(const std::filesystem::path& trusted,
                                                                             const std::filesystem::path& local) const;

    // What the path names, links followed.
    virtual PathKind path_kind(const std::filesystem::path& local) const = 0;
};

// The build's file walk. The simulated machine's also honours
// `file_locks.json` in the machine root (the folder that holds drive_c):
// {"C:\\path\\file": "in_use" | "denied"} makes deleting that file fail with
// 32 or 5, as a file held open by another program or protected by its ACL
// would on Windows (the Linux build runs as root, where nothing is denied).
std::shared_ptr<FileWalkApi> make_file_walk(std::shared_ptr<const SystemApi> system);

}  // namespace aw::win
