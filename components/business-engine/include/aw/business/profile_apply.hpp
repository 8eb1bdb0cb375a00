#pragma once
// Previewing and applying a work profile: which running applications it
// would close, whether its power scheme can be switched to now, and the apply
// itself (graceful closes only, the switch, both journalled, one `profile`
// run stored). The automation's application rules call `apply_work_profile`
// with no targets and the power flag set.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aw/business/work_profiles.hpp"
#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/common/stop_flag.hpp"
#include "aw/process/control.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/store/unrecorded.hpp"
#include "aw/win/power_settings.hpp"

namespace aw::monitor {
class MonitorShared;
}
namespace aw::win {
struct Platform;
class PowerApi;
class ProcessApi;
class SystemApi;
}  // namespace aw::win

namespace aw::business {

struct WorkProfilePreview {
    WorkProfile profile;
    std::vector<process::ProcessEntry> to_close;  // in the monitor's order, names as reported
    bool power_available = false;
    std::optional<std::string> power_note;
};

struct WorkProfileResult {
    std::string profile;  // the profile's name
    std::vector<std::string> closed;
    std::vector<std::string> not_closed;
    std::optional<std::string> power;
    std::optional<std::string> power_op;
    // What the history could not record of what was done.
    store::Unrecorded unrecorded;

    friend bool operator==(const WorkProfileResult&, const WorkProfileResult&) = default;
};

// {"profile", "to_close", "power_available", "power_note"}.
aw::ordered_json work_profile_preview_json(const WorkProfilePreview& preview);
// {"profile", "closed", "not_closed", "power", "power_op", "unrecorded"}.
aw::ordered_json work_profile_result_json(const WorkProfileResult& result);

// What preview and apply act through.
struct WorkProfileContext {
    std::shared_ptr<store::SnapshotStore> store;
    std::shared_ptr<monitor::MonitorShared> monitor;
    std::shared_ptr<win::PowerApi> power;
    std::shared_ptr<win::ProcessApi> processes;
    std::shared_ptr<win::SystemApi> system;
    // Told "planned" (the closes' row written), "closed" (after each close)
    // and "finished" (the row finished); the test configuration holds the
    // apply there to end the process at that point.
    std::function<void(std::string_view step)> step_probe;
    // The program's quit flag: once set, apply closes no further application
    // and switches no plan, and records and answers what it did.
    const StopFlag* stop = nullptr;
};
WorkProfileContext work_profile_context(std::shared_ptr<store::SnapshotStore> store,
                                        std::shared_ptr<monitor::MonitorShared> monitor,
                                        const win::Platform& platform);

inline constexpr std::uint32_t kProfileCloseWaitMs = 4000;
inline constexpr std::size_t kMaxProfileTargets = 100;

// The rows the profile would close: `user` rows without a protection reason,
// not on the user's protected list, whose lower-cased name is in `close` and
// not in `preserve`; of several rows with one name only the first.
std::vector<process::ProcessEntry> closable_processes(const std::vector<process::ProcessEntry>& rows,
                                                      const WorkProfile& profile);

struct PowerChoice {
    bool available = false;
    std::optional<std::string> note;
};
// Whether the profile's scheme exists and is not the active one, and why not.
PowerChoice power_choice(const std::optional<std::string>& power, const std::vector<win::PowerScheme>& schemes);

// NotFound "perfil {id}" for an unknown id.
Result<WorkProfilePreview> preview_work_profile(const WorkProfileContext& ctx, const process::Lists& lists,
                                                std::string_view profile_id);

// Closes the targets found in a fresh preview (the first 100), switches the
// scheme when `power` is set and the preview allows it, journals both and
// stores the run. Per-target and switch failures are reported in the result;
// only an unknown profile, or a database that refuses the first row before
// anything changed, fail the call: once something was done, a row or the run
// that cannot be written is told in the result's `unrecorded`.
Result<WorkProfileResult> apply_work_profile(const WorkProfileContext& ctx, const process::Lists& lists,
                                             std::string_view profile_id, std::span<const process::Target> targets,
                                             bool power);

}  // namespace aw::business
