#pragma once
// Per-game graphics settings: the DirectX GPU preference and the optimisation
// for windowed games, kept by Windows as one text per executable under
// HKCU\Software\Microsoft\DirectX\UserGpuPreferences. Every change is
// journalled (category "graphics", the whole previous text kept) before it is
// written, one executable at a time, so each one can be undone from the
// history.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/gaming/library.hpp"

namespace aw::win {
struct Platform;
struct GpuAdapter;
}  // namespace aw::win
namespace aw::store {
class SnapshotStore;
class Unrecorded;
}

namespace aw::gaming {

struct GraphicsState {
    std::vector<std::string> exes;  // the game's existing executables, no duplicates
    bool hybrid = false;            // an integrated and a dedicated GPU
    std::optional<std::string> dedicated_name;
    bool gpu_high = false;
    bool windowed_supported = false;  // Windows 11 (build 22000 or later)
    bool windowed_on = false;

    friend bool operator==(const GraphicsState&, const GraphicsState&) = default;
};

// {"exes", "hybrid", "dedicated_name", "gpu_high", "windowed_supported", "windowed_on"}.
ordered_json graphics_state_json(const GraphicsState& state);

// 512 MiB of dedicated video memory or more makes an adapter dedicated.
inline constexpr std::uint64_t kDedicatedVideoMemory = 536'870'912;

// Reads the profile, the registry and the adapters; never fails.
GraphicsState graphics_state(store::SnapshotStore& store, const win::Platform& platform,
                             std::span<const win::GpuAdapter> adapters, const Game& game);

// Switches "gpu" or "windowed" for each of the game's executables, journal
// row first, and returns the state read again. Invalid for a game without a
// known executable, "windowed" before Windows 11 and "gpu" without two GPUs;
// a failed write ends with Win carrying the system's text and naming the
// executables changed before it (each of them journalled and undoable). A
// change made whose finished row cannot be written is answered as made, and
// told in `unrecorded` (when given).
Result<GraphicsState> set_game_graphics(store::SnapshotStore& store, const win::Platform& platform,
                                        std::span<const win::GpuAdapter> adapters, const Game& game,
                                        std::string_view setting, bool on, store::Unrecorded* unrecorded = nullptr);

}  // namespace aw::gaming
