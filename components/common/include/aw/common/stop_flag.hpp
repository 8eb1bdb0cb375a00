#pragma once
// The program's one "the quit has begun" flag, as the engines see it. Set
// once, at the exit's request, and never cleared. Every loop that changes the
// machine step by step (files deleted, applications closed, a plan's actions)
// reads it between its steps: the step under way ends, none begins after the
// quit did, and the loop records what it did. Starts of new changes are
// refused from the same moment, with one text.

#include <atomic>
#include <string>
#include <string_view>

#include "aw/common/error.hpp"

namespace aw {

using StopFlag = std::atomic<bool>;

// Whether `stop` is set; no flag never stops.
inline bool stop_requested(const StopFlag* stop) noexcept { return stop != nullptr && stop->load(); }

// What every change asked for once the program quits answers: a start of a
// session (also the automatic one), a plan, a cleanup, a work profile, an
// undo, an elevated relaunch.
inline constexpr std::string_view kQuittingText = "O Ardentwave está encerrando; nada foi alterado.";
inline CoreError quitting_error() { return CoreError::win(std::string(kQuittingText)); }

}  // namespace aw
