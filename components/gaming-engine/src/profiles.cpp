// Game profiles in the settings document `game_profiles`.
#include "aw/gaming/profiles.hpp"

#include <fmt/format.h>

#include "aw/common/log.hpp"
#include "aw/common/text.hpp"
#include "aw/common/unicode.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::gaming {

namespace {

// Caps on stored lists: names per app list kept on save, and executables learned per game.
constexpr std::size_t kMaxAppNames = 100;
constexpr std::size_t kMaxKnownExes = 10;

// Any element that is not a string fails the whole list and with it the profile, naming the field.
ReadResult<std::vector<std::string>> string_list(const json& v, std::string_view field) {
    if (!v.is_array()) return std::unexpected(fmt::format("invalid type for `{}`: expected a sequence in struct Profile", field));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const json& e : v) {
        if (!e.is_string()) return std::unexpected(fmt::format("invalid type for `{}`: expected a string in struct Profile", field));
        out.push_back(e.get<std::string>());
    }
    return out;
}

// Lower-cases and keeps only the first 100 names: a list of 150 is stored as its first 100.
std::vector<std::string> lowered_first(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < names.size() && i < kMaxAppNames; ++i) out.push_back(aw::unicode_lower(names[i]));
    return out;
}

// One bad profile fails the whole map, so a damaged entry is reported instead of silently dropped.
ReadResult<ProfileMap> profiles_from_json(const json& doc) {
    if (!doc.is_object()) return std::unexpected(std::string("invalid type: expected a map"));
    ProfileMap map;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        auto p = profile_from_json(*it);
        if (!p) return std::unexpected(std::move(p.error()));
        map.emplace(it.key(), std::move(*p));
    }
    return map;
}

// Each profile keeps its fields in their declared order.
ordered_json profiles_json(const ProfileMap& map) {
    ordered_json doc = ordered_json::object();
    for (const auto& [id, p] : map) doc[id] = profile_json(p);
    return doc;
}

// An empty optional on success means no document is stored; stored_profile_for treats that as
// default profiles.
Result<std::optional<ProfileMap>> read_game_profiles(store::SnapshotStore& store) {
    return store.read_document<ProfileMap>(store::kGameProfilesDocument, profiles_from_json);
}

}  // namespace

ordered_json profile_json(const Profile& p) {
    ordered_json o = ordered_json::object();
    o["close_apps"] = p.close_apps;
    o["reduce_apps"] = p.reduce_apps;
    o["power_boost"] = p.power_boost;
    o["priority_boost"] = p.priority_boost;
    o["known_exes"] = p.known_exes;
    return o;
}

// Unknown keys are ignored and missing fields keep the Profile defaults, so {} reads as a default
// profile; only a non-object or a field of the wrong type fails.
ReadResult<Profile> profile_from_json(const json& v) {
    Profile p;
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& key = it.key();
            if (key == "close_apps" || key == "reduce_apps" || key == "known_exes") {
                auto list = string_list(*it, key);
                if (!list) return std::unexpected(list.error());
                (key == "close_apps" ? p.close_apps : key == "reduce_apps" ? p.reduce_apps : p.known_exes) =
                    std::move(*list);
            } else if (key == "power_boost" || key == "priority_boost") {
                if (!it->is_boolean())
                    return std::unexpected(fmt::format("invalid type for `{}`: expected a boolean in struct Profile", key));
                (key == "power_boost" ? p.power_boost : p.priority_boost) = it->get<bool>();
            }
        }
        return p;
    }
    return std::unexpected("invalid type: expected struct Profile");
}

// Folds a read error into nullopt, the same as no document; callers needing the reason use
// read_game_profiles.
std::optional<ProfileMap> load_game_profiles(store::SnapshotStore& store) {
    auto map = read_game_profiles(store);
    if (!map) return std::nullopt;
    return std::move(*map);
}

Result<void> store_game_profiles(store::SnapshotStore& store, const ProfileMap& profiles) {
    // Writes the whole map directly, without the read-and-change hold that update_game_profiles
    // takes.
    return store.set_setting(store::kGameProfilesDocument.key, profiles_json(profiles));
}

Result<std::optional<std::filesystem::path>> reset_damaged_game_profiles(store::SnapshotStore& store) {
    return store.write_document(store::kGameProfilesDocument, profiles_from_json, profiles_json(ProfileMap{}), false);
}

// Any read error yields the default profile; the error is dropped here.
Profile profile_for(store::SnapshotStore& store, std::string_view game_id) {
    return stored_profile_for(store, game_id).value_or(Profile{});
}

// A missing document or a game with no entry both give a default Profile; only an unreadable
// document is an error.
Result<Profile> stored_profile_for(store::SnapshotStore& store, std::string_view game_id) {
    auto map = read_game_profiles(store);
    if (!map) return fail(std::move(map.error()));
    if (!*map) return Profile{};
    const auto it = (*map)->find(game_id);
    return it == (*map)->end() ? Profile{} : it->second;
}

Result<void> update_game_profiles(store::SnapshotStore& store, const std::function<void(ProfileMap&)>& change) {
    // One writer at a time, over what is stored: a save from the page and the
    // end of a session learning executables never write back a map without
    // the other's change, and a document that cannot be read is left as it
    // is (an empty map written back would wipe every other game's profile).
    auto written = store.update_document(store::kGameProfilesDocument, profiles_from_json, profiles_json, ProfileMap{},
                                         [&](ProfileMap& map) -> Result<void> {
                                             change(map);
                                             return {};
                                         });
    if (!written) return fail(std::move(written.error()));
    return {};
}

// The page's save replaces every user-set field but keeps the executables already learned for the
// game; a game with no entry starts with none learned.
Result<void> save_game_profile(store::SnapshotStore& store, std::string_view game_id, const Profile& incoming) {
    return update_game_profiles(store, [&](ProfileMap& map) {
        Profile next;
        if (const auto it = map.find(game_id); it != map.end()) next.known_exes = it->second.known_exes;
        next.close_apps = lowered_first(incoming.close_apps);
        next.reduce_apps = lowered_first(incoming.reduce_apps);
        next.power_boost = incoming.power_boost;
        next.priority_boost = incoming.priority_boost;
        map.insert_or_assign(std::string(game_id), std::move(next));
    });
}

// An empty list writes nothing. Each path is skipped if already known, compared case-insensitively
// in ASCII, or once 10 are known: with 9 known and 3 new paths, only the first new one is added.
Result<void> learn_known_exes(store::SnapshotStore& store, std::string_view game_id,
                              const std::vector<std::string>& learned) {
    if (learned.empty()) return {};
    return update_game_profiles(store, [&](ProfileMap& map) {
        Profile& p = map.try_emplace(std::string(game_id)).first->second;
        for (const std::string& path : learned) {
            if (std::ranges::any_of(p.known_exes, [&](const std::string& k) { return iequals_ascii(k, path); })) continue;
            if (p.known_exes.size() >= kMaxKnownExes) continue;
            p.known_exes.push_back(path);
        }
    });
}

}  // namespace aw::gaming
