#pragma once
// The program's own files in its data folder (the database and its companion
// files, the copies of damaged documents), each reached without following a
// link from the data folder down: an unelevated program can write that
// folder, and must not steer where the elevated program writes. Elevated, the
// data folder's own name is reached the same way; unelevated, the data folder
// itself may be a link (a moved profile). See aw::win::in_data_folder.

#include <filesystem>
#include <memory>

#include "aw/common/error.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/no_link_files.hpp"
#include "lib/folders.hpp"

namespace aw::app {

// `below` in the data folder (empty: the data folder itself), reached as
// aw::win::in_data_folder says and held open; `create`: missing folders are
// made.
win::WinResult<win::NoLinkFolder> open_in_data_folder(const DataFolder& data, const std::filesystem::path& below,
                                                      bool create);

// The data folder itself held open, made when missing with `create`.
// Elevated, a link or junction at its name (a dangling one too) is refused
// with a text that names the folder, logged, and nothing is made through it.
// Unelevated, a link there is followed, and one that leads to a folder not
// made yet has that folder made (a profile moved to a new place), where the
// system's library can read links (the Linux build).
Result<win::NoLinkFolder> open_data_folder(const DataFolder& data, bool create);

// Whether an elevated copy of the program would reach the data folder: the
// text it would refuse it with when the folder's own name is a link (logged);
// success otherwise.
Result<void> check_elevated_reach(const std::filesystem::path& data_dir);

// Makes the data folder when missing, as open_data_folder does.
Result<void> make_data_folder(const DataFolder& data);

// Makes the data folder as make_data_folder does and holds it open until the
// process ends (win::NoLinkFolder::hold_data_folder): every later reach of a
// file in it (the database, the copies of damaged documents, the log and its
// pruning, the cleanup of the program's own logs, the tray's icon, the
// instance files, reports kept there, the simulated machine seeded there)
// starts from the folder opened now, so a link above it swapped while the
// program runs changes nothing it writes or deletes.
Result<void> hold_data_folder(const DataFolder& data);

// Opens the database of the data folder, refused before SQLite touches
// anything when the database or one of its companion files (-wal, -shm,
// -journal) is a link (a dangling one too) or a file of several hard links;
// the store keeps the copies of damaged documents in <data>/damaged.
Result<std::shared_ptr<store::SnapshotStore>> open_data_store(const DataFolder& data);

// Writes each copy to a new file of <data>/damaged, reached without following
// a link; a link as the folder is refused, one at a copy's name is passed over
// as any name already taken is.
store::SnapshotStore::KeepCopy damaged_copies_in(const DataFolder& data);

}  // namespace aw::app
