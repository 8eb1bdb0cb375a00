#pragma once
// The program's own files in its data folder (the database and its companion
// files, the copies of damaged documents), each reached without following a
// link from the data folder down: an unelevated program can write that
// folder, and must not steer where the elevated program writes. The data
// folder itself may be a link (a moved profile).

#include <filesystem>
#include <memory>

#include "aw/common/error.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::app {

// Makes the data folder when missing (its own path may lead through links: a
// moved profile), reached as the files in it are.
Result<void> make_data_folder(const std::filesystem::path& data_dir);

// Opens the database of `data_dir`, refused before SQLite touches anything
// when the database or one of its companion files (-wal, -shm, -journal) is
// a link (a dangling one too) or a file of several hard links; the store
// keeps the copies of damaged documents in `data_dir`/damaged.
Result<std::shared_ptr<store::SnapshotStore>> open_data_store(const std::filesystem::path& data_dir);

// Writes each copy to a new file of `data_dir`/damaged, reached without
// following a link; a link as the folder is refused, one at a copy's name is
// passed over as any name already taken is.
store::SnapshotStore::KeepCopy damaged_copies_in(const std::filesystem::path& data_dir);

}  // namespace aw::app
