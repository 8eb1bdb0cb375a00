/*
 * Keeps set-back rows in set_back.json in the data folder, always through a held folder handle.
 * read_set_back_rows returns the rows or nothing, and set_aside removes a file it cannot use.
 * keep_set_back_rows merges new rows into what read returns and rewrites the whole file, so an
 * unusable file is removed before the rewrite. drop_set_back_rows deletes the file once no pending
 * restore in the store shares an id with a kept row.
 */
#include "lib/set_back_rows.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "aw/common/json.hpp"
#include "aw/common/log.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/win_error.hpp"
#include "lib/data_folder.hpp"

namespace aw::app {

namespace {

constexpr std::string_view kFile = "set_back.json";
constexpr std::string_view kLogTarget = "ardentwave_lib";
// A file of a few rows; anything larger was not written by the program.
constexpr std::size_t kMaxBytes = 1 << 20;

// Takes away a file the start cannot use (a link, something other than a
// file, damaged or too large), so that it is told once and not at every start.
void set_aside(const win::NoLinkFolder& folder, std::string_view why) {
    // If removal fails the file stays, so the same warning comes again at the next read.
    if (auto removed = folder.remove_entry(kFile); !removed) {
        log::warn(kLogTarget, "set_back.json inutilizável não removido",
                  {{"why", std::string(why)}, {"e", win::os_error_text(removed.error())}});
        return;
    }
    log::warn(kLogTarget, "set_back.json inutilizável removido; a próxima abertura olha a máquina", {{"why", std::string(why)}});
}

}  // namespace

std::vector<gaming::SetBackRow> read_set_back_rows(const DataFolder& data) {
    auto folder = open_data_folder(data, false);
    if (!folder) {
        log::warn(kLogTarget, "set_back.json não lido", {{"e", folder.error().display()}});
        return {};
    }
    // Read from the held folder, the name itself never followed.
    auto text = folder->read_file(kFile, kMaxBytes);
    // A read error covers the cases the header names, such as a link or an oversized file; the
    // file is set aside.
    if (!text) {
        set_aside(*folder, win::os_error_text(text.error()));
        return {};
    }
    // An empty optional means there is no file. That is the normal case, so it is neither logged
    // nor removed.
    if (!*text) return {};
    auto doc = parse_json_strict(**text);
    if (!doc) {
        set_aside(*folder, doc.error());
        return {};
    }
    // A file that parses as JSON but has the wrong shape is set aside as well.
    auto rows = gaming::set_back_rows_from_json(*doc);
    if (!rows) {
        set_aside(*folder, rows.error());
        return {};
    }
    return std::move(*rows);
}

void keep_set_back_rows(const DataFolder& data, const std::vector<gaming::SetBackRow>& rows) {
    // Existing rows keep their order and new ones are appended unless an equal row is already
    // present. For example, a file holding A, B plus rows B, C gives A, B, C. A row repeated
    // within `rows` is added once.
    std::vector<gaming::SetBackRow> all = read_set_back_rows(data);
    for (const auto& row : rows)
        if (std::find(all.begin(), all.end(), row) == all.end()) all.push_back(row);
    auto folder = open_data_folder(data, false);
    if (!folder) {
        log::error(kLogTarget, "set_back.json não gravado", {{"e", folder.error().display()}});
        return;
    }
    // The whole merged list replaces the file, so an earlier row is lost only if the read returned
    // nothing.
    if (auto written = folder->replace_file(kFile, gaming::set_back_rows_json(all).dump()); !written)
        log::error(kLogTarget, "set_back.json não gravado", {{"e", win::os_error_text(written.error())}});
}

void drop_set_back_rows(const DataFolder& data, store::SnapshotStore& store) {
    const std::vector<gaming::SetBackRow> kept = read_set_back_rows(data);
    // No rows, or an unusable file that read has just removed: nothing to delete.
    if (kept.empty()) return;
    auto rows = store.list_pending_restores();
    // When the store cannot list, the file is kept and the check waits for a later call.
    if (!rows) return;
    for (const auto& row : *rows)
        if (std::any_of(kept.begin(), kept.end(), [&](const gaming::SetBackRow& r) { return r.id == row.id; })) return;
    auto folder = open_data_folder(data, false);
    if (!folder) return;
    if (auto removed = folder->remove_file(kFile); !removed)
        log::warn(kLogTarget, "set_back.json não apagado", {{"e", win::os_error_text(removed.error())}});
}

}  // namespace aw::app
