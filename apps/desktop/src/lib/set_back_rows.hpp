#pragma once
// The restore rows a game session's end set back but could not delete, since
// another program held the database through the end (an orderly quit among
// them). They are kept in a file of the data folder, beside the database and
// out of its lock's reach. Since anyone who runs as the user can write it,
// the next start believes it only where the machine cannot be looked at (a
// process's throttling): every item is looked at, as after a crash, and only
// a row of the same id, kind and payload counts. What it says never makes the
// program boost or set back anything.

#include <vector>

#include "aw/gaming/engine.hpp"
#include "lib/folders.hpp"

namespace aw::app {

// Adds `rows` to the file (rows already there stay); logged when it cannot
// be written.
void keep_set_back_rows(const DataFolder& data, const std::vector<gaming::SetBackRow>& rows);

// The rows the file names; none when there is no file, and when it cannot be
// used (a link, damaged, too large): it is then removed and that is logged
// once, and the next start judges every row as after a crash.
std::vector<gaming::SetBackRow> read_set_back_rows(const DataFolder& data);

// Deletes the file once none of its rows is left in the database.
void drop_set_back_rows(const DataFolder& data, store::SnapshotStore& store);

}  // namespace aw::app
