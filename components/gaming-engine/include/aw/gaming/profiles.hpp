#pragma once
// Game profiles: per game id, what a boosted session closes and slows down,
// whether it switches power and raises the game's priority, and the
// executables earlier sessions saw running for the game. All profiles live in
// one settings document (`game_profiles`), a map from game id to profile.
//
// Every read-change-write of that document goes through update_game_profiles,
// which serialises them within the process and never writes the document back
// when the database could not read it (that would wipe every other game's
// profile).

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"

namespace aw::store {
class SnapshotStore;
}

namespace aw::gaming {

struct Profile {
    std::vector<std::string> close_apps;   // lower-case process names
    std::vector<std::string> reduce_apps;  // lower-case process names
    bool power_boost = true;
    bool priority_boost = true;
    std::vector<std::string> known_exes;   // added only by the end of a session

    friend bool operator==(const Profile&, const Profile&) = default;
};

using ProfileMap = std::map<std::string, Profile, std::less<>>;

// {"close_apps", "reduce_apps", "power_boost", "priority_boost", "known_exes"}.
ordered_json profile_json(const Profile& profile);
// Every field may be missing (lists empty, booleans true); other members are
// ignored; a member of the wrong type or a repeated one fails with a message
// naming "struct Profile".
ReadResult<Profile> profile_from_json(const json& value);

// The stored map; none when the row is absent, unreadable or does not parse.
std::optional<ProfileMap> load_game_profiles(store::SnapshotStore& store);
// Writes the whole map; Db with the database's message on failure.
Result<void> store_game_profiles(store::SnapshotStore& store, const ProfileMap& profiles);
// The way back from a document that cannot be read: its text kept in the
// store's damaged-documents folder (the file answered), then no profile
// stored. A document that reads is left as it is (Invalid).
Result<std::optional<std::filesystem::path>> reset_damaged_game_profiles(store::SnapshotStore& store);

// The stored profile of the game, or the default one. Never fails.
Profile profile_for(store::SnapshotStore& store, std::string_view game_id);
// The same, with the store's error when the stored profiles cannot be read
// (the default profile is then no stand-in for the user's).
Result<Profile> stored_profile_for(store::SnapshotStore& store, std::string_view game_id);

// One serialised read-change-write of the document: the map (empty when the
// row is absent or does not parse) is handed to `change`, then stored. A
// database read failure ends it with that Db error and writes nothing.
Result<void> update_game_profiles(store::SnapshotStore& store, const std::function<void(ProfileMap&)>& change);

// The body of `game_profile_save`: keeps the stored known_exes, lower-cases
// the first 100 names of each list, takes both booleans as sent.
Result<void> save_game_profile(store::SnapshotStore& store, std::string_view game_id, const Profile& incoming);

// The end of a session: appends each learned path not yet known (ASCII case
// ignored) while the list holds fewer than 10.
Result<void> learn_known_exes(store::SnapshotStore& store, std::string_view game_id,
                              const std::vector<std::string>& learned);

}  // namespace aw::gaming
