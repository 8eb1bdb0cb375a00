// The games the user added by hand: their stored list and the commands that
// change it.
#include <fmt/format.h>

#include <functional>
#include <map>
#include <set>
#include <unordered_set>

#include "aw/common/log.hpp"
#include "aw/common/text.hpp"
#include "aw/common/unicode.hpp"
#include "aw/common/win_path.hpp"
#include "aw/gaming/profiles.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/platform.hpp"
#include "library_scan.hpp"

namespace aw::gaming {

using detail::kLibraryLog;
using detail::kSettingManualGames;

namespace {

// The one spelling a hand-added exe is kept and shown in, and its id made
// of: the name the file system gives the file when it exists (short names,
// the machine's own shares and links resolved), else Windows' normal form
// of the text; a text without one (relative, verbatim) as written, for the
// rules to refuse.
std::string exe_spelling(const win::SystemApi* system, std::string_view exe) {
    auto normal = normalize_path(exe);
    if (!normal) return std::string(exe);
    if (system)
        if (auto real = system->final_name(*normal))
            if (auto again = normalize_path(*real)) return std::move(*again);
    return std::move(*normal);
}

// The ids earlier releases gave a stored entry: "manual:" and the exe as it
// was stored, lower-cased, and then its normal form lower-cased.
std::vector<std::string> earlier_ids(std::string_view stored_exe) {
    std::vector<std::string> out{"manual:" + unicode_lower(stored_exe)};
    if (auto normal = normalize_path(stored_exe)) out.push_back("manual:" + unicode_lower(*normal));
    return out;
}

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

std::string manual_game_id(const win::Platform& platform, std::string_view exe) {
    return "manual:" + path_key(exe_spelling(platform.system.get(), exe));
}

Result<ManualGameAdded> game_add(store::SnapshotStore& store, const win::Platform& platform, std::string_view name,
                                 std::string_view exe) {
    const auto& system = *platform.system;
    // The file Windows opens for the text (its "." and ".." segments,
    // slashes, doubled separators, short names, links) is the one checked and
    // stored. A text without a normal form (relative, verbatim) stays as
    // written, for the rules to refuse.
    const std::string spelled = exe_spelling(&system, exe);
    if (auto why = detail::manual_exe_refusal(system, folder_rules(system), spelled, detail::ManualCheck::Add))
        return fail(CoreError::invalid(std::move(*why)));

    std::string title(trim_unicode_space(name));
    const bool named = !title.empty();
    if (named) {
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

    // One exe is one game: kept in its one spelling, replacing every other
    // spelling of it. Added again without a name, it is left as it is
    // listed, under the name the user gave it.
    const std::string key = path_key(spelled);
    bool already_listed = false;
    auto list = change_manual_games(store, [&](std::vector<ManualGame>& list) {
        const auto same = [&](const ManualGame& m) { return path_key(exe_spelling(&system, m.exe)) == key; };
        already_listed = std::ranges::any_of(list, same);
        if (already_listed && !named) return;
        std::erase_if(list, same);
        list.push_back(ManualGame{std::move(title), spelled});
    });
    if (!list) return fail(std::move(list.error()));
    return ManualGameAdded{std::move(*list), already_listed};
}

Result<void> game_remove(store::SnapshotStore& store, const win::Platform& platform, std::string_view exe) {
    const win::SystemApi* system = platform.system.get();
    const std::string key = path_key(exe_spelling(system, exe));
    auto changed = change_manual_games(store, [&](std::vector<ManualGame>& list) {
        std::erase_if(list, [&](const ManualGame& m) { return path_key(exe_spelling(system, m.exe)) == key; });
    });
    if (!changed) return fail(std::move(changed.error()));
    return {};
}

namespace {

// Each earlier id of a listed game and the ids now of the games it named
// (the standing entry's first), and every id now.
struct IdMoves {
    std::map<std::string, std::vector<std::string>, std::less<>> targets;
    std::set<std::string, std::less<>> now;
};

IdMoves id_moves(const win::Platform& platform, std::span<const ManualGame> list) {
    IdMoves moves;
    for (std::size_t i = list.size(); i-- > 0;) {
        const std::string now = manual_game_id(platform, list[i].exe);
        moves.now.insert(now);
        for (std::string& earlier : earlier_ids(list[i].exe)) {
            if (earlier == now) continue;
            auto& to = moves.targets[std::move(earlier)];
            if (std::ranges::find(to, now) == to.end()) to.push_back(now);
        }
    }
    return moves;
}

// The carry over one map; whether it changed anything. A game no longer
// listed keeps its profile under its own key spelled as ids are now, so that
// adding it again finds it.
bool carry_profiles(ProfileMap& map, const IdMoves& listed) {
    IdMoves moves = listed;
    constexpr std::string_view kManual = "manual:";
    for (const auto& [key, _] : map) {
        if (!key.starts_with(kManual) || moves.targets.contains(key) || moves.now.contains(key)) continue;
        std::string now = std::string(kManual) + path_key(std::string_view(key).substr(kManual.size()));
        if (now != key) moves.targets[key] = {std::move(now)};
    }
    bool changed = false;
    for (const auto& [earlier, targets] : moves.targets) {
        const auto it = map.find(earlier);
        if (it == map.end()) continue;
        const Profile profile = it->second;
        bool copied = false;
        for (const std::string& to : targets) copied |= map.try_emplace(to, profile).second;
        // Kept where the new ids were taken, and where it is also a listed game's id now.
        if (copied && !moves.now.contains(earlier)) map.erase(earlier);
        changed |= copied;
    }
    return changed;
}

}  // namespace

Result<void> carry_manual_game_ids(store::SnapshotStore& store, const win::Platform& platform) {
    auto list = read_manual_games(store);
    if (!list) return fail(std::move(list.error()));
    const IdMoves moves = *list ? id_moves(platform, **list) : IdMoves{};
    // Written only when something moves: the start reads, it does not rewrite.
    auto stored = load_game_profiles(store);
    if (!stored) return {};
    if (ProfileMap trial = *stored; !carry_profiles(trial, moves)) return {};
    auto carried = update_game_profiles(store, [&](ProfileMap& map) { carry_profiles(map, moves); });
    if (!carried) return fail(std::move(carried.error()));
    log::info(kLibraryLog, "perfis de jogos adicionados à mão levados ao id de cada jogo");
    return {};
}

namespace detail {

void add_manual(const win::Platform& platform, const FolderRules& rules, std::span<const ManualGame> manual,
                std::vector<Game>& out, std::vector<RefusedManualGame>& refused) {
    // A list written before every exe was kept in one spelling may hold one
    // exe twice: the entry added last stands for it.
    const win::SystemApi* system = platform.system.get();
    std::vector<std::string> spelled;
    spelled.reserve(manual.size());
    for (const ManualGame& m : manual) spelled.push_back(exe_spelling(system, m.exe));
    std::vector<bool> superseded(manual.size(), false);
    std::unordered_set<std::string> later;
    for (std::size_t i = manual.size(); i-- > 0;) superseded[i] = !later.insert(path_key(spelled[i])).second;
    for (std::size_t i = 0; i < manual.size(); ++i) {
        if (superseded[i]) continue;
        const ManualGame m{manual[i].name, spelled[i]};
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
