#pragma once
// The boost preview: before a session, what it would close, the power step it
// would take, whether it can launch the game and measure frames, the checks
// of the machine with a fix for each problem, and the game's graphics state.
// Reads the machine and the store and changes nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/gaming/graphics.hpp"
#include "aw/gaming/library.hpp"
#include "aw/gaming/power_boost.hpp"
#include "aw/gaming/profiles.hpp"
#include "aw/monitor/metrics.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/win/power.hpp"

namespace aw::win {
struct Platform;
class Registry;
}  // namespace aw::win
namespace aw::monitor {
class MonitorShared;
}
namespace aw::store {
class SnapshotStore;
}

namespace aw::gaming {

struct PreflightCheck {
    std::string id;
    std::string level;  // "ok", "info", "warn"
    std::string title;
    std::string detail;
    std::optional<std::string> fix;  // "settings:<page>", "gpu", "elevate"

    friend bool operator==(const PreflightCheck&, const PreflightCheck&) = default;
};

ordered_json preflight_check_json(const PreflightCheck& check);

// What the checks read, gathered once.
struct PreflightInputs {
    std::optional<win::PowerStatus> power;          // none when unreadable
    std::optional<std::uint32_t> game_mode;         // AutoGameModeEnabled
    std::optional<std::uint32_t> background_capture;  // HistoricalCaptureEnabled
    GraphicsState graphics;
    std::string install_dir;
    std::vector<monitor::DiskInfo> disks;
    std::optional<std::uint64_t> ram_avail;  // newest sample
    std::uint64_t ram_total = 0;
    bool elevated = false;
};

// In the fixed order power_source, battery_saver, game_mode,
// background_capture, gpu, disk, disk_kind, ram, fps; a check whose
// condition does not hold is left out.
std::vector<PreflightCheck> preflight_checks(const PreflightInputs& in);

// A REG_DWORD (little-endian) or REG_DWORD_BIG_ENDIAN of exactly 4 bytes under
// HKEY_CURRENT_USER; none for anything else.
std::optional<std::uint32_t> read_hkcu_dword(const win::Registry& registry, std::string_view subkey,
                                             std::string_view value);

// User processes a boosted session may close: not protected, not the game's
// own; largest first, one row per lower-cased name.
std::vector<process::ProcessEntry> eligible_processes(std::vector<process::ProcessEntry> rows, const Game& game);

struct BoostPreview {
    Game game;
    Profile profile;  // the default one when the stored profiles cannot be read
    std::optional<std::string> profile_error;  // then why (the store's display text)
    std::vector<process::ProcessEntry> eligible;
    PowerBoostChoice power;
    std::vector<PreflightCheck> checks;
    GraphicsState graphics;
    bool launchable = false;
    bool fps_available = false;
    std::optional<std::string> fps_reason;
};

ordered_json boost_preview_json(const BoostPreview& preview);

// The body of `boost_preview`: NotFound "jogo {id}" for an unknown game,
// nothing else fails (unreadable stored profiles are said in `profile_error`). `lists` is a copy of the user's lists.
Result<BoostPreview> boost_preview(store::SnapshotStore& store, const win::Platform& platform,
                                   monitor::MonitorShared& monitor, const process::Lists& lists,
                                   std::string_view game_id);

}  // namespace aw::gaming
