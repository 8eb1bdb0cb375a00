#include "lib/set_back_rows.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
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

// The file's text; none when absent. The name is reached without following
// a link, and a link or a file of several links there is refused.
Result<std::optional<std::string>> read_text(const DataFolder& data) {
    auto folder = open_data_folder(data, false);
    if (!folder) return fail(std::move(folder.error()));
    if (auto checked = folder->check_file(kFile); !checked)
        return fail(CoreError::io(IoError::other(win::os_error_text(checked.error()))));
    std::ifstream in(folder->real_path() / std::string(kFile), std::ios::binary);
    if (!in) return std::optional<std::string>();
    std::string text;
    text.resize(kMaxBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxBytes) return fail(CoreError::invalid("arquivo grande demais"));
    return std::optional<std::string>(std::move(text));
}

}  // namespace

std::vector<gaming::SetBackRow> read_set_back_rows(const DataFolder& data) {
    auto text = read_text(data);
    if (!text) {
        log::warn(kLogTarget, "set_back.json não lido", {{"e", text.error().display()}});
        return {};
    }
    if (!*text) return {};
    auto doc = parse_json_strict(**text);
    if (!doc) {
        log::warn(kLogTarget, "set_back.json ilegível", {{"e", doc.error()}});
        return {};
    }
    auto rows = gaming::set_back_rows_from_json(*doc);
    if (!rows) {
        log::warn(kLogTarget, "set_back.json ilegível", {{"e", rows.error()}});
        return {};
    }
    return std::move(*rows);
}

void keep_set_back_rows(const DataFolder& data, const std::vector<gaming::SetBackRow>& rows) {
    std::vector<gaming::SetBackRow> all = read_set_back_rows(data);
    for (const auto& row : rows)
        if (std::find(all.begin(), all.end(), row) == all.end()) all.push_back(row);
    auto folder = open_data_folder(data, false);
    if (!folder) {
        log::error(kLogTarget, "set_back.json não gravado", {{"e", folder.error().display()}});
        return;
    }
    if (auto written = folder->replace_file(kFile, gaming::set_back_rows_json(all).dump()); !written)
        log::error(kLogTarget, "set_back.json não gravado", {{"e", win::os_error_text(written.error())}});
}

void drop_set_back_rows(const DataFolder& data, store::SnapshotStore& store) {
    const std::vector<gaming::SetBackRow> kept = read_set_back_rows(data);
    if (kept.empty()) return;
    auto rows = store.list_pending_restores();
    if (!rows) return;
    for (const auto& row : *rows)
        if (std::any_of(kept.begin(), kept.end(), [&](const gaming::SetBackRow& r) { return r.id == row.id; })) return;
    auto folder = open_data_folder(data, false);
    if (!folder) return;
    if (auto removed = folder->remove_file(kFile); !removed)
        log::warn(kLogTarget, "set_back.json não apagado", {{"e", win::os_error_text(removed.error())}});
}

}  // namespace aw::app
