#pragma once
// Acting on one process instance: closing it gracefully, terminating it,
// changing its priority class or its power throttling. Every action opens the
// process once, checks on that handle that it is still the instance the user
// chose (its creation time), that it is a `user` process and that its name is
// not in the user's protected list, and then acts through the same handle: a
// pid reused between the user's choice and the action is never acted on.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/process/classify.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/win/processes.hpp"

namespace aw::process {

// One process instance: `start_time` in whole Unix seconds, exactly as the
// process list reports it.
struct Target {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;
    friend bool operator==(const Target&, const Target&) = default;
};

// A Target from an object {"pid", "start_time"} (other keys ignored) or a
// two-element array [pid, start_time]. The error describes the mismatch in
// the JSON reader's words ("missing field `pid`", "invalid type: string
// \"x\", expected struct Target", ...).
ReadResult<Target> target_from_json(const json& value);
ReadResult<Target> target_from_json(const ordered_json& value);
// A JSON array of Targets in either form; the first bad one's text.
ReadResult<std::vector<Target>> targets_from_json(const json& value);

// What the check learnt of the process.
struct TargetProcess {
    std::string name;
    std::optional<std::string> exe;
    std::uint64_t mem = 0;  // working set at the check, bytes
};

// A checked process and the handle every later step acts through.
struct CheckedTarget {
    TargetProcess process;
    std::unique_ptr<win::ProcessHandle> handle;
};

// Opens the target with `rights` (limited query is always added) and checks
// it, refusing in this order: no such process (NotFound "processo {pid} já
// encerrado"), another start time (Invalid "PID {pid} foi reutilizado por
// outro processo"), a class other than `user` (Denied "{name}: {reason}"; a
// process that cannot be opened is refused this way too), a protected name
// (Denied "{name} está na sua lista de proteção").
Result<CheckedTarget> check_target(const ProcessEnv& env, const Target& target, const NameSet& protected_names,
                                   std::uint32_t rights);

enum class PriorityLevel : std::uint8_t { BelowNormal, Normal, AboveNormal };
// "BelowNormal", "Normal", "AboveNormal".
std::string_view priority_level_text(PriorityLevel level) noexcept;
std::uint32_t priority_class_of(PriorityLevel level) noexcept;
// None for any other priority class.
std::optional<PriorityLevel> priority_level_of(std::uint32_t priority_class) noexcept;

enum class EfficiencyMode : std::uint8_t { Default, Off, On };
win::PowerThrottlingState throttling_state(EfficiencyMode mode) noexcept;

// The current level; none when the process cannot be opened or its class is
// none of the three.
std::optional<PriorityLevel> get_priority(win::ProcessApi& api, std::uint32_t pid);

// Sets the level and gives the previous one (none when it was another class
// or could not be read).
Result<std::optional<PriorityLevel>> set_priority(const ProcessEnv& env, const Target& target,
                                                 const NameSet& protected_names, PriorityLevel level);

Result<void> set_efficiency_mode(const ProcessEnv& env, const Target& target, const NameSet& protected_names,
                                 EfficiencyMode mode);

struct CloseOutcome {
    enum class Kind : std::uint8_t { Closed, StillRunning, NoWindow };
    Kind kind = Kind::Closed;
    std::string name;
    bool graceful = false;        // closed
    std::uint64_t freed_mem = 0;  // closed: the working set at the check
    std::uint64_t windows = 0;    // still_running: windows asked to close

    static CloseOutcome closed(std::string name, bool graceful, std::uint64_t freed_mem) {
        return {Kind::Closed, std::move(name), graceful, freed_mem, 0};
    }
    static CloseOutcome still_running(std::string name, std::uint64_t windows) {
        return {Kind::StillRunning, std::move(name), false, 0, windows};
    }
    static CloseOutcome no_window(std::string name) { return {Kind::NoWindow, std::move(name), false, 0, 0}; }

    friend bool operator==(const CloseOutcome&, const CloseOutcome&) = default;
};

// "closed", "still_running", "no_window".
std::string_view close_outcome_kind_word(CloseOutcome::Kind kind) noexcept;
// {"kind", then the kind's fields}: closed {name, graceful, freed_mem},
// still_running {name, windows}, no_window {name}.
ordered_json close_outcome_json(const CloseOutcome& outcome);

// Posts WM_CLOSE to every real window of the process (logging "WM_CLOSE
// enviado" when there was one) and waits up to `wait_ms` for it to end.
Result<CloseOutcome> close_gracefully(const ProcessEnv& env, const Target& target, const NameSet& protected_names,
                                      std::uint32_t wait_ms);

// What a run of closes that the quit stopped (see aw::stop_requested) says of
// the `left` targets it did not ask to close.
std::string closes_left_at_quit_text(std::size_t left);

// Terminates the process after the user confirmed (logging "encerramento
// forçado confirmado pelo usuário"), waits up to 3000 ms and reports it
// closed, not gracefully, whether or not it has disappeared by then.
Result<CloseOutcome> force_terminate(const ProcessEnv& env, const Target& target, const NameSet& protected_names);

// Whether the process ended within the wait; a pid that names no process
// counts as ended.
bool wait_for_exit(win::ProcessApi& api, std::uint32_t pid, std::uint32_t wait_ms);

}  // namespace aw::process
