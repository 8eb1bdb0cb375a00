#include "lib/data_folder.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "aw/common/log.hpp"

namespace aw::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "ardentwave_lib";
constexpr std::string_view kDatabase = "ardentwave.db";
constexpr std::string_view kDamaged = "damaged";

// A link at the data folder's name that leads to a folder not made yet (a
// profile moved to a new place): the folder it names is made, link after
// link, a relative target taken from the link's own folder.
void make_link_target(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec) || !fs::is_symlink(fs::symlink_status(path, ec))) return;
    fs::path at = path;
    for (int hops = 0; hops < 16 && fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
        const fs::path target = fs::read_symlink(at, ec);
        if (ec) return;  // a system whose library cannot read links: the open below says why
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    fs::create_directories(at, ec);  // a failure shows at the open
}

// The refusal of a data folder whose own name is a link, elevated; logged.
CoreError linked_data_folder(const fs::path& data_dir) {
    const std::string where = path_text(data_dir);
    log::error(kTarget, "pasta de dados recusada: é um link", {{"pasta", where}});
    return CoreError::io(IoError::other(fmt::format(
        "a pasta de dados {} é um link ou junção que leva a outro lugar; como administrador, o Ardentwave não grava "
        "nada através dela: abra-o sem privilégio de administrador ou ponha a própria pasta no lugar do link",
        where)));
}

}  // namespace

win::WinResult<win::NoLinkFolder> open_in_data_folder(const DataFolder& data, const fs::path& below, bool create) {
    const auto place = win::in_data_folder(data.path, below, data.elevated);
    return win::NoLinkFolder::open(place.base, place.below, create);
}

Result<win::NoLinkFolder> open_data_folder(const DataFolder& data, bool create) {
    if (create && !data.elevated) make_link_target(data.path);
    auto folder = open_in_data_folder(data, {}, create);
    if (folder) return std::move(*folder);
    if (folder.error() == win::codes::stopped_on_symlink) return fail(linked_data_folder(data.path));
    return fail(CoreError::io(
        IoError::other(fmt::format("{}: {}", path_text(data.path), win::os_error_text(folder.error())))));
}

Result<void> check_elevated_reach(const fs::path& data_dir) {
    // Asked of the name as it is now, not of the folder this program holds.
    const auto place = win::in_data_folder(data_dir, {}, true);
    auto folder = win::NoLinkFolder::open_by_name(place.base, place.below);
    if (!folder && folder.error() == win::codes::stopped_on_symlink) return fail(linked_data_folder(data_dir));
    return {};
}

Result<void> make_data_folder(const DataFolder& data) {
    auto folder = open_data_folder(data, true);
    if (!folder) return fail(std::move(folder.error()));
    return {};
}

Result<void> hold_data_folder(const DataFolder& data) {
    auto folder = open_data_folder(data, true);
    if (!folder) return fail(std::move(folder.error()));
    win::NoLinkFolder::hold_data_folder(data.path, std::move(*folder));
    return {};
}

Result<std::shared_ptr<store::SnapshotStore>> open_data_store(const DataFolder& data) {
    auto folder = open_data_folder(data, false);
    if (!folder) return fail(std::move(folder.error()));
    const std::string database(kDatabase);
    // SQLite follows a link at the database's name, and makes its companion
    // files beside the link's target.
    const std::array<std::string, 4> names = {database, database + "-wal", database + "-shm", database + "-journal"};
    for (const std::string& name : names) {
        auto plain = folder->check_file(name);
        if (plain) continue;
        const std::string where = path_text(folder->real_path() / path_from_utf8(name));
        if (plain.error() != win::codes::stopped_on_symlink)
            return fail(CoreError::db(fmt::format("{}: {}", where, win::os_error_text(plain.error()))));
        log::error(kTarget, "link na pasta de dados recusado; o banco de dados não foi aberto", {{"arquivo", where}});
        return fail(CoreError::db(
            fmt::format("{} é um link que leva a outro lugar; o banco de dados não foi aberto", where)));
    }
    auto store = store::open_store(folder->real_path() / path_from_utf8(database));
    if (!store) return store;
    (*store)->keep_damaged_copies_with(damaged_copies_in(data));
    return store;
}

store::SnapshotStore::KeepCopy damaged_copies_in(const DataFolder& data) {
    return [data](const std::function<std::string(unsigned)>& name_for,
                  std::string_view bytes) -> std::expected<fs::path, std::string> {
        const std::string where = path_text(data.path / kDamaged);
        auto folder = open_in_data_folder(data, kDamaged, true);
        if (!folder) {
            if (folder.error() == win::codes::stopped_on_symlink)
                return std::unexpected(
                    fmt::format("a pasta {} é um link ou junção que leva a outro lugar; nada foi gravado nela", where));
            return std::unexpected(fmt::format("{}: {}", where, win::file_error_text(folder.error())));
        }
        auto file = folder->create_file(name_for, bytes);
        if (file) return std::move(*file);
        if (file.error() == win::codes::file_exists) return std::unexpected(std::string("nomes de arquivo esgotados"));
        return std::unexpected(fmt::format("{}: {}", where, win::file_error_text(file.error())));
    };
}

}  // namespace aw::app
