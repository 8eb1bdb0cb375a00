#pragma once
// Work profiles: named sets of process names to close or to preserve, with an
// optional power scheme. The user's profiles are one settings document,
// `work_profiles`; while none is stored (or it cannot be read) the five
// built-in profiles stand in, and nothing is written until a save or a reset.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"

namespace aw::store {
class SnapshotStore;
}

namespace aw::business {

inline constexpr std::string_view kWorkProfilesKey = "work_profiles";

struct WorkProfile {
    std::string id;  // compared byte for byte
    std::string name;
    std::string description;
    std::vector<std::string> preserve;  // never proposed for closing, even when also in `close`
    std::vector<std::string> close;
    std::optional<std::string> power;  // scheme GUID text, 36 characters, no braces

    friend bool operator==(const WorkProfile&, const WorkProfile&) = default;
};

// office, dev, meetings, performance, battery: fresh copies.
std::vector<WorkProfile> builtin_work_profiles();

// {"id", "name", "description", "preserve", "close", "power"} in that order.
aw::ordered_json work_profile_json(const WorkProfile& profile);
aw::ordered_json work_profile_list_json(const std::vector<WorkProfile>& profiles);

// The strict reader: an object (the five text and list keys required, tested
// in field order; `power` absent, null or a string; other keys ignored) or an
// array of exactly six elements. The error is the JSON reader's message
// ("missing field `close`", "invalid type: integer `5`, expected struct
// WorkProfile", "invalid length 5, expected struct WorkProfile with 6 elements").
ReadResult<WorkProfile> work_profile_from_json(const aw::json& value);
ReadResult<std::vector<WorkProfile>> work_profile_list_from_json(const aw::json& value);

// Trimmed (Unicode white space), fully lower-cased, 1 to 99 bytes kept, at
// most 200 kept; order and duplicates survive.
inline constexpr std::size_t kMaxProcessNameBytes = 99;
inline constexpr std::size_t kMaxProcessNames = 200;
std::vector<std::string> normalize_process_list(const std::vector<std::string>& names);

// 36 bytes, each a hyphen or a hexadecimal digit; hyphen positions are not tested.
bool is_power_guid_text(std::string_view text);

// NotFound "perfil {id}": no work profile has that id.
CoreError profile_not_found(std::string_view id);

// The stored list, else (absent) the built-ins; Db when it is there but
// cannot be read, so that the user's profiles are never shown or applied as
// the built-ins.
Result<std::vector<WorkProfile>> read_work_profiles(store::SnapshotStore& store);
// The stored list; none when absent, unreadable or not a list of profiles.
std::optional<std::vector<WorkProfile>> load_work_profiles(store::SnapshotStore& store);
// The stored list, else the built-ins.
std::vector<WorkProfile> work_profiles_or_builtin(store::SnapshotStore& store);
// Writes the whole list as the compact JSON array.
Result<void> store_work_profiles(store::SnapshotStore& store, const std::vector<WorkProfile>& profiles);

// Normalises both lists, tests the GUID, then replaces the first stored
// profile with the same id (the built-ins when nothing usable is stored).
// Invalid "GUID de plano de energia inválido", NotFound "perfil {id}", Db.
// Saves and resets run one at a time, and a stored document that the database
// cannot read is never replaced: the save fails with that error.
Result<void> save_work_profile(store::SnapshotStore& store, WorkProfile profile);
// Stores the built-ins, whatever is stored; a stored text that cannot be read
// is kept first in the store's damaged-documents folder.
Result<void> reset_work_profiles(store::SnapshotStore& store);
// The way back from a document that cannot be read: its text kept (the file
// answered), then the built-ins stored. A document that reads is left as it
// is (Invalid).
Result<std::optional<std::filesystem::path>> reset_damaged_work_profiles(store::SnapshotStore& store);

}  // namespace aw::business
