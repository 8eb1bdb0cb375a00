// The games the user added by hand: their stored list and the commands that
// change it.
#include <fmt/format.h>

#include "aw/common/log.hpp"
#include "aw/common/text.hpp"
#include "aw/common/unicode.hpp"
#include "aw/common/win_path.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/platform.hpp"
#include "library_scan.hpp"

namespace aw::gaming {

using detail::kLibraryLog;
using detail::kSettingManualGames;

namespace {

// The list a writer starts from: absent is empty; one that is there but cannot
// be read is an error, logged, so that no write replaces the user's games.
Result<std::vector<ManualGame>> manual_games_to_change(store::SnapshotStore& store) {
    auto list = read_manual_games(store);
    if (!list) {
        log::error(kLibraryLog, "lista de jogos manuais gravada ilegível; nada foi gravado",
                   {{"documento", kSettingManualGames}, {"e", list.error().display()}});
        return fail(std::move(list.error()));
    }
    return std::move(*list).value_or(std::vector<ManualGame>{});
}

}  // namespace

ordered_json manual_games_json(std::span<const ManualGame> games) {
    ordered_json a = ordered_json::array();
    for (const ManualGame& m : games) {
        ordered_json o = ordered_json::object();
        o["name"] = m.name;
        o["exe"] = m.exe;
        a.push_back(std::move(o));
    }
    return a;
}

ReadResult<std::vector<ManualGame>> manual_games_from_json(const json& value) {
    if (!value.is_array()) return std::unexpected(std::string("invalid type: expected a sequence"));
    std::vector<ManualGame> out;
    for (const json& e : value) {
        if (e.is_object()) {
            const auto n = e.find("name");
            const auto x = e.find("exe");
            if (n == e.end() || x == e.end() || !n->is_string() || !x->is_string())
                return std::unexpected(std::string("invalid value: expected struct ManualGame"));
            out.push_back({n->get<std::string>(), x->get<std::string>()});
        } else if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string()) {
            out.push_back({e[0].get<std::string>(), e[1].get<std::string>()});
        } else {
            return std::unexpected(std::string("invalid type: expected struct ManualGame"));
        }
    }
    return out;
}

Result<std::optional<std::vector<ManualGame>>> read_manual_games(store::SnapshotStore& store) {
    return store.read_document<std::vector<ManualGame>>(store::kManualGamesDocument, manual_games_from_json);
}

std::optional<std::vector<ManualGame>> load_manual_games(store::SnapshotStore& store) {
    auto list = read_manual_games(store);
    if (!list) return std::nullopt;
    return std::move(*list);
}

Result<void> store_manual_games(store::SnapshotStore& store, std::span<const ManualGame> games) {
    return store.set_setting(kSettingManualGames, manual_games_json(games));
}

Result<std::optional<std::filesystem::path>> reset_damaged_manual_games(store::SnapshotStore& store) {
    return store.write_document(store::kManualGamesDocument, manual_games_from_json,
                                manual_games_json(std::span<const ManualGame>{}), false);
}

GameLibrary game_library(store::SnapshotStore& store, const win::Platform& platform) {
    auto manual = read_manual_games(store);
    if (!manual) return GameLibrary{list_games(store, platform), manual.error().display(), {}};
    DetectedGames found = detect_library(platform, manual->value_or(std::vector<ManualGame>{}));
    return GameLibrary{std::move(found.games), std::nullopt, std::move(found.refused)};
}

ordered_json game_library_json(const GameLibrary& library) {
    ordered_json o = ordered_json::object();
    o["games"] = game_list_json(library.games);
    o["manual_games_error"] =
        library.manual_games_error ? ordered_json(*library.manual_games_error) : ordered_json(nullptr);
    ordered_json refused = ordered_json::array();
    for (const RefusedManualGame& r : library.manual_games_refused) {
        ordered_json one = ordered_json::object();
        one["name"] = r.name;
        one["exe"] = r.exe;
        one["reason"] = r.reason;
        refused.push_back(std::move(one));
    }
    o["manual_games_refused"] = std::move(refused);
    return o;
}

Result<std::vector<ManualGame>> game_add(store::SnapshotStore& store, const win::Platform& platform,
                                         std::string_view name, std::string_view exe) {
    const auto& system = *platform.system;
    if (auto why = detail::manual_exe_refusal(system, folder_rules(system), exe, detail::ManualCheck::Add))
        return fail(CoreError::invalid(std::move(*why)));

    std::string title(trim_unicode_space(name));
    if (!title.empty()) {
        // The first 80 characters, not bytes.
        std::size_t i = 0, count = 0;
        while (i < title.size() && count < 80) {
            auto ch = decode_utf8_at(title, i);
            i += ch ? ch->length : 1;
            ++count;
        }
        title.resize(i);
    } else {
        std::optional<std::string> description;
        if (platform.files) description = win::file_version_info(*platform.files, exe).description;
        title = description ? *description : default_game_name(exe);
    }

    auto stored = manual_games_to_change(store);
    if (!stored) return fail(std::move(stored.error()));
    std::vector<ManualGame> list = std::move(*stored);
    std::erase_if(list, [&](const ManualGame& m) { return iequals_ascii(m.exe, exe); });
    list.push_back(ManualGame{std::move(title), std::string(exe)});
    if (auto stored = store_manual_games(store, list); !stored) return fail(std::move(stored.error()));
    return list;
}

Result<void> game_remove(store::SnapshotStore& store, std::string_view exe) {
    auto stored = manual_games_to_change(store);
    if (!stored) return fail(std::move(stored.error()));
    std::vector<ManualGame> list = std::move(*stored);
    std::erase_if(list, [&](const ManualGame& m) { return iequals_ascii(m.exe, exe); });
    return store_manual_games(store, list);
}

namespace detail {

void add_manual(const win::Platform& platform, const FolderRules& rules, std::span<const ManualGame> manual,
                std::vector<Game>& out, std::vector<RefusedManualGame>& refused) {
    for (const ManualGame& m : manual) {
        // The stored list is in the data folder, which every program the user
        // runs can write: each entry passes game_add's rules again, and one
        // that does not is named with why, never dropped in silence.
        auto why = platform.system ? manual_exe_refusal(*platform.system, rules, m.exe, ManualCheck::Stored)
                                   : std::optional<std::string>(kNotOwnFolder);
        auto folder = path_parent(m.exe);
        if (!why && (!folder || folder->empty())) why = std::string(kNotOwnFolder);
        if (why) {
            refused.push_back(RefusedManualGame{m.name, m.exe, std::move(*why)});
            continue;
        }
        out.push_back(Game{"manual:" + lower(m.exe), m.name, GameSource::Manual, *folder, m.exe, std::nullopt});
    }
}

}  // namespace detail

}  // namespace aw::gaming
