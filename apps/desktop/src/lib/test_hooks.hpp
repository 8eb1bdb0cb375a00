#pragma once
// The test configuration's hooks (Linux build only, never in a release or the
// Windows build): what a person does outside the page, for browser tests.
// POST /test/<name>, with the access secret like every request:
//   tray      {"item": "open"|"optimize"|"game"|"background"|"quit"}  a tray menu item
//   window    {"visible": bool}                                       show the main window, or close it as its button does
//   notify    {"title": text, "body": text}                           an automation notification
//   age_plan  {"ms": integer}                                         make the last plan that much older
//   dialog    {"answer": text | [text] | null}                        what the next file-open dialog answers
//                                 (the chosen path, paths, or a cancel), in the order queued
//   automation_tick {"ms": integer}                               move the automation's clock that far
//                                 forward for good and run one tick now; answers the tick's time
//   state     {}                  {"window", "visible", "listeners"}: whether there is a window, the
//                                 visibility flag, and how many event streams are open
// And one setting of the environment: ARDENTWAVE_TEST_PAUSE=<category>:<step>
// holds the first change that reaches that step (AppState::pause_point), so a
// test can end the process there.

#include "lib/transport.hpp"

namespace aw::app {

inline constexpr std::string_view kTestHookPrefix = "/test/";

RouteReply run_test_hook(AppShell& app, std::string_view name, const aw::json& body);
ServerOptions test_hook_server_options();

}  // namespace aw::app
