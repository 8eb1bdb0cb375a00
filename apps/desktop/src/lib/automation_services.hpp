#pragma once
// The automation thread `aw-automation`: it waits 90 s after start-up, then
// runs one tick (automation_tick.hpp), waits 10 s after its end and runs the
// next, until the state's owner stops it (automation_thread.hpp). Here the
// tick's services are bound to the running program.

#include <memory>
#include <string_view>

#include "automation/automation_tick.hpp"
#include "aw/common/error.hpp"

namespace aw::app {

class AppShell;
struct AppState;

// The services over the program's state and machine. Neither the shell nor
// the state is kept alive by them.
automation::AutomationServices program_automation_services(const std::shared_ptr<AppShell>& app,
                                                           const std::shared_ptr<AppState>& state);

// Sets the state's automation runner and starts the state's automation
// thread; an error only when the thread cannot be started.
Result<void> start_automation(std::shared_ptr<AppShell> app, std::shared_ptr<AppState> state);

// Logs the INFO event "automação" (target ardentwave_lib::automation, fields
// title and body) and sends "notify" {"title", "body"} to every web view; a
// failure to send is ignored.
void emit_notification(AppShell& app, std::string_view title, std::string_view body) noexcept;

}  // namespace aw::app
