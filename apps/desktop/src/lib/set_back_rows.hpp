#pragma once
// The restore rows a game session's end set back but could not delete, since
// another program held the database through the end (an orderly quit among
// them). They are kept in a file of the data folder, beside the database and
// out of its lock's reach, so that the next start drops those rows instead of
// replaying them and calling the end unexpected. The file only ever names
// rows to drop, and only a row of the same id, kind and payload is dropped:
// what it says never makes the program boost or set back anything.

#include <vector>

#include "aw/gaming/engine.hpp"
#include "lib/folders.hpp"

namespace aw::app {

// Adds `rows` to the file (rows already there stay); logged when it cannot
// be written.
void keep_set_back_rows(const DataFolder& data, const std::vector<gaming::SetBackRow>& rows);

// The rows the file names; none when there is no file, and when it cannot be
// read (logged): the next start then judges every row as after a crash.
std::vector<gaming::SetBackRow> read_set_back_rows(const DataFolder& data);

// Deletes the file once none of its rows is left in the database.
void drop_set_back_rows(const DataFolder& data, store::SnapshotStore& store);

}  // namespace aw::app
