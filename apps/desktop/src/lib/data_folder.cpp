#include "lib/data_folder.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "aw/common/log.hpp"
#include "aw/win/no_link_files.hpp"
#include "lib/folders.hpp"

namespace aw::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "ardentwave_lib";
constexpr std::string_view kDatabase = "ardentwave.db";
constexpr std::string_view kDamaged = "damaged";

}  // namespace

Result<void> make_data_folder(const fs::path& data_dir) {
    auto folder = win::NoLinkFolder::open(data_dir, {}, true);
    if (!folder)
        return fail(CoreError::io(IoError::other(
            fmt::format("{}: {}", path_text(data_dir), win::os_error_text(folder.error())))));
    return {};
}

Result<std::shared_ptr<store::SnapshotStore>> open_data_store(const fs::path& data_dir) {
    auto folder = win::NoLinkFolder::open(data_dir, {}, false);
    if (!folder) return fail(CoreError::db(win::os_error_text(folder.error())));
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
    (*store)->keep_damaged_copies_with(damaged_copies_in(data_dir));
    return store;
}

store::SnapshotStore::KeepCopy damaged_copies_in(const fs::path& data_dir) {
    return [data_dir](const std::function<std::string(unsigned)>& name_for,
                      std::string_view bytes) -> std::expected<fs::path, std::string> {
        const std::string where = path_text(data_dir / kDamaged);
        auto folder = win::NoLinkFolder::open(data_dir, kDamaged, true);
        if (!folder) {
            if (folder.error() == win::codes::stopped_on_symlink)
                return std::unexpected(
                    fmt::format("a pasta {} é um link ou junção que leva a outro lugar; nada foi gravado nela", where));
            return std::unexpected(fmt::format("{}: {}", where, win::os_error_text(folder.error())));
        }
        auto file = folder->create_file(name_for, bytes);
        if (file) return std::move(*file);
        if (file.error() == win::codes::file_exists) return std::unexpected(std::string("nomes de arquivo esgotados"));
        return std::unexpected(fmt::format("{}: {}", where, win::os_error_text(file.error())));
    };
}

}  // namespace aw::app
