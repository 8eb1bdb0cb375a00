// The games the user added by hand: their stored list and the commands that
// change it.
#include <fmt/format.h>

#include <functional>
#include <unordered_set>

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

// The one spelling a hand-added exe is kept and shown in: Windows' normal
// form of it; a text without one (relative, verbatim) as written.
std::string exe_spelling(std::string_view exe) { return normalize_path(exe).value_or(std::string(exe)); }

// The one change of the stored list: under its writer's hold, over what is
// stored (a list that cannot be read is left as it is, and the error names it).
Result<std::vector<ManualGame>> change_manual_games(store::SnapshotStore& store,
                                                   const std::function<void(std::vector<ManualGame>&)>& change) {
    return store.update_document(
        store::kManualGamesDocument, manual_games_from_json,
        [](const std::vector<ManualGame>& list) { return manual_games_json(list); }, std::vector<ManualGame>{},
        [&](std::vector<ManualGame>& list) -> Result<void> {
            change(list);
            return {};
        });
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
    // Windows' own reading of the path (its "." and ".." segments, slashes
    // and doubled separators): the file it opens is the one checked and stored. A text without one
    // (relative, verbatim) stays as written, for the rules to refuse.
    const std::string spelled = exe_spelling(exe);
    if (auto why = detail::manual_exe_refusal(system, folder_rules(system), spelled, detail::ManualCheck::Add))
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
        if (platform.files) description = win::file_version_info(*platform.files, spelled).description;
        title = description ? *description : default_game_name(spelled);
    }

    // One exe is one game: kept in its normal form, replacing every other
    // spelling of it.
    const std::string key = path_key(spelled);
    return change_manual_games(store, [&](std::vector<ManualGame>& list) {
        std::erase_if(list, [&](const ManualGame& m) { return path_key(m.exe) == key; });
        list.push_back(ManualGame{std::move(title), spelled});
    });
}

Result<void> game_remove(store::SnapshotStore& store, std::string_view exe) {
    const std::string key = path_key(exe);
    auto changed = change_manual_games(store, [&](std::vector<ManualGame>& list) {
        std::erase_if(list, [&](const ManualGame& m) { return path_key(m.exe) == key; });
    });
    if (!changed) return fail(std::move(changed.error()));
    return {};
}

namespace detail {

void add_manual(const win::Platform& platform, const FolderRules& rules, std::span<const ManualGame> manual,
                std::vector<Game>& out, std::vector<RefusedManualGame>& refused) {
    // A list written before every exe was kept in one spelling may hold one
    // exe twice: the entry added last stands for it.
    std::vector<bool> superseded(manual.size(), false);
    std::unordered_set<std::string> later;
    for (std::size_t i = manual.size(); i-- > 0;) superseded[i] = !later.insert(path_key(manual[i].exe)).second;
    for (std::size_t i = 0; i < manual.size(); ++i) {
        if (superseded[i]) continue;
        const ManualGame m{manual[i].name, exe_spelling(manual[i].exe)};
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
        out.push_back(Game{"manual:" + path_key(m.exe), m.name, GameSource::Manual, *folder, m.exe, std::nullopt});
    }
}

}  // namespace detail

}  // namespace aw::gaming
