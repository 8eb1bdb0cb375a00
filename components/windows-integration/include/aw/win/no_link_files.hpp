#pragma once
// Writing into a folder of the program's own (the reports folder) so that a
// link or junction planted in it or at the file's name cannot send the bytes
// anywhere else. The own folder lies inside a folder of the user's (the
// Documents folder), which the user may have moved, linked or put on another
// drive: that one is taken at its real path, and only the program's own
// folders below it must be reached without a link. Works on the host's file
// system in both builds.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aw/win/win_error.hpp"

namespace aw::win {

// Resolves `base` to its real path (links and junctions followed; on Windows
// also subst and mapped drives, to the folder or share behind them), then
// opens the folders of `below` (relative names, none of them "..": else
// invalid_parameter) one at a time from there, following no link or
// junction (stopped_on_symlink; a file where a folder belongs is
// directory_invalid). Gives the real path of the folder so reached; the
// failing call's code otherwise (path_not_found for a missing one).
WinResult<std::filesystem::path> check_folder_without_links(const std::filesystem::path& base,
                                                            const std::filesystem::path& below);

// The file name of each attempt, from 0; an empty name ends the attempts.
using FileNameFor = std::function<std::string(unsigned attempt)>;

// Whether the user's folder may be written into, asked with the real path it
// was opened at while it is held open, so that a link swapped afterwards
// cannot move the write elsewhere.
using RealFolderCheck = std::function<bool(const std::filesystem::path& real)>;

// The same walk, creating `base` and the folders of `below` when missing,
// then creates the first name `name_for` gives that nothing in the folder
// holds yet (an entry of that name, a link included, is never opened: the
// next name is tried; file_exists when the names run out) and writes `bytes`
// to it. Each name is one plain file name (else invalid_parameter). Gives the
// created file's path under the folder's real path. A write that fails
// part-way leaves the file as far as it got. With `accept_base`, `base` is
// never created (path_not_found when missing) and a folder it refuses gets
// access_denied before anything is made in it.
WinResult<std::filesystem::path> create_file_without_links(const std::filesystem::path& base,
                                                           const std::filesystem::path& below,
                                                           const FileNameFor& name_for, std::string_view bytes,
                                                           const RealFolderCheck& accept_base = {});

// The program's data folder lies in a folder that every program of its user
// may write (LocalAppData; ~/.local/share on Linux), so a link can be put at
// its name. How `below` in it (relative; empty: the data folder itself) is
// reached: `base` is opened as placed, links followed, and the folders from
// there down to `below` without following one. Elevated, `base` is the
// folder the data folder lies in: its own name is reached as every name in it
// is, while a link above it (a profile moved to another drive) is followed.
// Unelevated, `base` is the data folder itself, which may be such a link.
// Every reach into the data folder takes its path from here (the log, its
// pruning and the cleanup of the program's own logs among them).
struct OwnFolderPlace {
    std::filesystem::path base;
    std::filesystem::path below;
};
inline OwnFolderPlace in_data_folder(const std::filesystem::path& data_dir, const std::filesystem::path& below,
                                     bool elevated) {
    std::filesystem::path folder = data_dir.lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    if (!elevated || !folder.has_relative_path()) return {folder, below};
    return {folder.parent_path(), below.empty() ? folder.filename() : folder.filename() / below};
}

// A folder of the program's own reached as above and held open, for the
// files the program keeps in it over time (its log, the copies of damaged
// documents, the database beside them). Every entry is reached by its plain
// name in the folder held, and nothing at a name is followed: a link or
// junction there (a dangling one too), and a file with more than one hard
// link, which shares its bytes with a file elsewhere, are refused with
// stopped_on_symlink and neither written nor deleted. Names are single plain
// file names (else invalid_parameter).
class NoLinkFolder {
public:
    // `below` empty holds `base` itself. `create`: missing folders are made.
    // A place in the held data folder (below) is reached from it.
    static WinResult<NoLinkFolder> open(const std::filesystem::path& base, const std::filesystem::path& below,
                                        bool create);
    // The same, always by name, as a program started now would reach it
    // (whether an elevated copy would find a link at the data folder's name).
    static WinResult<NoLinkFolder> open_by_name(const std::filesystem::path& base,
                                                const std::filesystem::path& below);

    // Holds `folder` as the program's data folder, which the program names
    // `named`, until the process ends (or release_data_folder). From then on
    // every reach of a place in it (NoLinkFolder::open, the two functions
    // above, FileWalkApi::open_directory_below) starts from this folder as it
    // was opened, every name below it taken without following a link; its
    // name and the folders above it are not read again, so a link above it
    // swapped while the program runs changes nothing the program writes or
    // deletes. Linux: a directory descriptor; Windows: a directory handle
    // without FILE_SHARE_DELETE, so that neither it nor a folder above it can
    // be renamed meanwhile.
    static void hold_data_folder(const std::filesystem::path& named, NoLinkFolder folder);
    static void release_data_folder();

    NoLinkFolder(NoLinkFolder&&) noexcept;
    NoLinkFolder& operator=(NoLinkFolder&&) noexcept;
    ~NoLinkFolder();

    // The folder's real path.
    const std::filesystem::path& real_path() const;

    // Creates the first name `name_for` gives that no entry holds yet and
    // writes `bytes` to it, as create_file_without_links does (an entry at a
    // name, a link included, is never opened: the next name; names run out:
    // file_exists). Gives the file's path.
    WinResult<std::filesystem::path> create_file(const FileNameFor& name_for, std::string_view bytes) const;
    // Opens `name` for appending, creating it when absent; not inherited by
    // the processes the program starts. Something other than a file at the
    // name is access_denied.
    WinResult<std::FILE*> open_append(std::string_view name) const;
    // The names of the plain files of one link in the folder; links,
    // folders, files of several links and names that are not valid Unicode
    // are left out.
    WinResult<std::vector<std::string>> plain_files() const;
    // Deletes `name` if it is still a plain file of one link.
    WinResult<void> remove_file(std::string_view name) const;
    // Success when `name` is absent or a plain file of one link.
    WinResult<void> check_file(std::string_view name) const;
    // The bytes of `name`, opened as itself: none when absent; a link or a
    // file of several links there is stopped_on_symlink, something other
    // than a file access_denied, a file over `max_bytes` file_too_large.
    WinResult<std::optional<std::string>> read_file(std::string_view name, std::size_t max_bytes) const;
    // Deletes the entry at `name` itself, whatever file or link it is (a
    // link goes, never what it names); success when absent; a folder is
    // access_denied.
    WinResult<void> remove_entry(std::string_view name) const;
    // Replaces `name` with a file of `bytes`, written first under `name`.tmp
    // (a leftover plain file there is replaced) and then renamed over it; on
    // Linux readable by its user only, on Windows with its folder's rights.
    // A link or a file of several links at either name is refused
    // (stopped_on_symlink) and nothing is written.
    WinResult<void> replace_file(std::string_view name, std::string_view bytes) const;

    // A file held until destroyed (or until the process ends, however it ends).
    class HeldFile {
    public:
        virtual ~HeldFile() = default;
    };
    // Opens `name`, created when absent (on Linux readable by its user
    // only), and holds it so that no other process holds it at once: an
    // exclusive flock on Linux, an open without sharing on Windows. Null when
    // another holds it; a link or a file of several links at the name is
    // stopped_on_symlink, something other than a file access_denied.
    WinResult<std::unique_ptr<HeldFile>> hold_file(std::string_view name) const;

    struct Impl;
    // The backend's own (its folder and real path).
    const Impl& impl() const { return *impl_; }

private:
    explicit NoLinkFolder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace aw::win
