// The table of every command the front end may invoke: its name, how it runs
// and whether it uses the application state. A command whose body is not part
// of the program yet has no prepare function and is not handled; each later
// subsystem registers its bodies here, one line per command.
#include "commands/automation_settings.hpp"
#include "commands/game_commands.hpp"
#include "commands/boost_commands.hpp"
#include "commands/business_commands.hpp"
#include "commands/plan_commands.hpp"
#include "commands/optimization_commands.hpp"
#include "commands/process_commands.hpp"
#include "commands/shell_commands.hpp"
#include "lib/dispatch.hpp"

namespace aw::app {

namespace {

constexpr Mode S = Mode::Sync;
constexpr Mode A = Mode::Async;

// Grouped by name length (7 to 21 bytes), as the matcher looks them up.
const CommandSpec kCommands[] = {
    // 7
    {"history", S, true, prepare_history},
    // 8
    {"list_set", S, true, prepare_list_set},
    {"game_add", S, true, prepare_game_add},
    // 9
    {"processes", S, true, prepare_processes},
    {"lists_get", S, true, prepare_lists_get},
    // 10
    {"app_status", S, true, prepare_app_status},
    {"power_info", S, false, prepare_power_info},
    {"games_list", A, true, prepare_games_list},
    {"boost_stop", A, true, prepare_boost_stop},
    // 11
    {"system_info", A, true, prepare_system_info},
    {"diagnostics", A, true, prepare_diagnostics},
    {"cleanup_run", A, true, prepare_cleanup_run},
    {"startup_set", A, true, prepare_startup_set},
    {"history_ops", S, true, prepare_history_ops},
    {"op_rollback", A, true, prepare_op_rollback},
    {"game_remove", S, true, prepare_game_remove},
    {"boost_start", A, true, prepare_boost_start},
    // 12
    {"cleanup_scan", A, true, prepare_cleanup_scan},
    {"startup_list", A, false, prepare_startup_list},
    {"history_runs", S, true, prepare_history_runs},
    {"boost_status", S, true, prepare_boost_status},
    {"report_build", A, true, prepare_report_build},
    {"settings_get", S, true, prepare_settings_get},
    {"settings_set", S, true, prepare_settings_set},
    // 13
    {"process_close", A, true, prepare_process_close},
    {"process_force", A, true, prepare_process_force},
    {"optimize_plan", A, true, prepare_optimize_plan},
    {"boost_preview", A, true, prepare_boost_preview},
    {"work_profiles", S, true, prepare_work_profiles},
    {"report_export", A, true, prepare_report_export},
    {"reveal_report", S, true, prepare_reveal_report},
    // 14
    {"automation_get", S, true, prepare_automation_get},
    {"automation_set", S, true, prepare_automation_set},
    // 15
    {"process_details", A, true, prepare_process_details},
    {"optimize_cancel", S, true, prepare_optimize_cancel},
    // 16
    {"optimize_execute", A, true, prepare_optimize_execute},
    // 17
    {"game_profile_save", S, true, prepare_game_profile_save},
    {"game_graphics_set", A, true, prepare_game_graphics_set},
    {"work_profile_save", S, true, prepare_work_profile_save},
    {"relaunch_elevated", S, false, prepare_relaunch_elevated},
    // 18
    {"open_settings_page", S, false, prepare_open_settings_page},
    {"work_profile_reset", S, true, prepare_work_profile_reset},
    {"work_profile_apply", A, true, prepare_work_profile_apply},
    // 19
    {"open_power_settings", S, false, prepare_open_power_settings},
    // 20
    {"work_profile_preview", A, true, prepare_work_profile_preview},
    // 21
    {"stored_document_reset", S, true, prepare_stored_document_reset},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace aw::app
