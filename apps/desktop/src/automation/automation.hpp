#pragma once
// The automation thread `aw-automation`: it waits 90 s after start-up, then
// runs one tick every 10 s for the life of the process. The scheduled jobs
// and the application rules join its tick later; they will read the settings
// at the start of a tick and record their runs through the document's
// serialised update (AutomationDocument::save_bookkeeping).

#include <chrono>
#include <memory>
#include <string_view>

#include "aw/common/error.hpp"

namespace aw::app {

class AppShell;
struct AppState;

inline constexpr std::chrono::seconds kAutomationStartDelay{90};
inline constexpr std::chrono::seconds kAutomationTick{10};

// Starts the detached thread; an error only when it cannot be started.
Result<void> start_automation(std::shared_ptr<AppShell> app, std::shared_ptr<AppState> state);

// One tick's work; nothing is scheduled yet.
void automation_tick(AppShell& app, AppState& state);

// Logs the INFO event "automação" (target ardentwave_lib::automation, fields
// title and body) and sends "notify" {"title", "body"} to every web view; a
// failure to send is ignored.
void emit_notification(AppShell& app, std::string_view title, std::string_view body) noexcept;

}  // namespace aw::app
