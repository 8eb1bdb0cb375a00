// The table of every command the front end may invoke, one row a command:
// its name, how it runs, whether it writes the database, whether it changes
// the machine or a stored document, whether it uses the application state,
// and the function that reads its arguments and binds its body. A row without
// a prepare function is a command whose body is not part of the program: its
// name is not handled.
//
// How a command runs: `Mode::Sync` in the call that delivered it, `Mode::Async`
// as a task whose body runs on the blocking pool. A synchronous command that
// writes the database leaves the server's threads all the same (another
// process holding the database's write lock makes the write wait); for an
// asynchronous one the field says what its body does.
//
// `changes`: the body can change the machine (a process, a startup entry, a
// graphics or power setting, files) or a stored document (settings, lists,
// profiles, the journal, a run, a report file). Once the program quits such a
// command is refused with the quit's one text, and the quit waits for the
// ones already running. Reading, measuring, previewing, opening one of
// Windows' own pages or Explorer, and the cancel flag change nothing.
#include "commands/automation_settings.hpp"
#include "commands/boost_commands.hpp"
#include "commands/business_commands.hpp"
#include "commands/game_commands.hpp"
#include "commands/optimization_commands.hpp"
#include "commands/plan_commands.hpp"
#include "commands/process_commands.hpp"
#include "commands/shell_commands.hpp"
#include "lib/dispatch.hpp"

namespace aw::app {

namespace {

constexpr Mode Sync = Mode::Sync;
constexpr Mode Async = Mode::Async;

constexpr CommandSpec kCommands[] = {
    // ---- shell: status, settings, process lists, Windows' own pages, elevation ----
    {.name = "app_status",           .mode = Sync,  .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_app_status},
    {.name = "settings_get",         .mode = Sync,  .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_settings_get},
    {.name = "settings_set",         .mode = Sync,  .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_settings_set},
    {.name = "settings_change",      .mode = Sync,  .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_settings_change},
    {.name = "lists_get",            .mode = Sync,  .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_lists_get},
    {.name = "list_set",             .mode = Sync,  .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_list_set},
    {.name = "open_settings_page",   .mode = Sync,  .writes_database = false, .changes = false, .uses_state = false, .prepare = prepare_open_settings_page},
    {.name = "open_power_settings",  .mode = Sync,  .writes_database = false, .changes = false, .uses_state = false, .prepare = prepare_open_power_settings},
    // Runs the quit, whose writes wait for another program's lock. It is a
    // way of quitting, not a change the quit could wait for (the quit runs in
    // its own body): it refuses itself once the program quits.
    {.name = "relaunch_elevated",    .mode = Sync,  .writes_database = true,  .changes = false, .uses_state = false, .prepare = prepare_relaunch_elevated},
    {.name = "stored_document_reset", .mode = Sync, .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_stored_document_reset},

    // ---- processes, system and monitor ----
    {.name = "system_info",          .mode = Async, .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_system_info},
    {.name = "history",              .mode = Sync,  .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_history},
    {.name = "processes",            .mode = Sync,  .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_processes},
    {.name = "process_details",      .mode = Async, .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_process_details},
    {.name = "process_close",        .mode = Async, .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_process_close},
    {.name = "process_force",        .mode = Async, .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_process_force},
    {.name = "power_info",           .mode = Sync,  .writes_database = false, .changes = false, .uses_state = false, .prepare = prepare_power_info},

    // ---- optimisation, cleanup and startup entries ----
    {.name = "diagnostics",          .mode = Async, .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_diagnostics},
    {.name = "optimize_plan",        .mode = Async, .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_optimize_plan},
    {.name = "optimize_execute",     .mode = Async, .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_optimize_execute},
    {.name = "optimize_cancel",      .mode = Sync,  .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_optimize_cancel},
    {.name = "op_rollback",          .mode = Async, .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_op_rollback},
    {.name = "cleanup_scan",         .mode = Async, .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_cleanup_scan},
    {.name = "cleanup_run",          .mode = Async, .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_cleanup_run},
    {.name = "startup_list",         .mode = Async, .writes_database = false, .changes = false, .uses_state = false, .prepare = prepare_startup_list},
    {.name = "startup_set",          .mode = Async, .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_startup_set},

    // ---- game booster ----
    {.name = "games_list",           .mode = Async, .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_games_list},
    {.name = "game_add",             .mode = Sync,  .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_game_add},
    {.name = "game_remove",          .mode = Sync,  .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_game_remove},
    {.name = "game_profile_save",    .mode = Sync,  .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_game_profile_save},
    {.name = "game_graphics_set",    .mode = Async, .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_game_graphics_set},
    {.name = "boost_preview",        .mode = Async, .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_boost_preview},
    {.name = "boost_start",          .mode = Async, .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_boost_start},
    // Once the program quits, the quit ends the session itself.
    {.name = "boost_stop",           .mode = Async, .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_boost_stop},
    {.name = "boost_status",         .mode = Sync,  .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_boost_status},

    // ---- work profiles, history, reports and automation ----
    {.name = "work_profiles",        .mode = Sync,  .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_work_profiles},
    {.name = "work_profile_save",    .mode = Sync,  .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_work_profile_save},
    {.name = "work_profile_reset",   .mode = Sync,  .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_work_profile_reset},
    {.name = "work_profile_preview", .mode = Async, .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_work_profile_preview},
    {.name = "work_profile_apply",   .mode = Async, .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_work_profile_apply},
    {.name = "history_ops",          .mode = Sync,  .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_history_ops},
    {.name = "history_runs",         .mode = Sync,  .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_history_runs},
    {.name = "report_build",         .mode = Async, .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_report_build},
    {.name = "report_export",        .mode = Async, .writes_database = false, .changes = true,  .uses_state = true,  .prepare = prepare_report_export},
    {.name = "reveal_report",        .mode = Sync,  .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_reveal_report},
    {.name = "automation_get",       .mode = Sync,  .writes_database = false, .changes = false, .uses_state = true,  .prepare = prepare_automation_get},
    {.name = "automation_set",       .mode = Sync,  .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_automation_set},
    {.name = "automation_change",    .mode = Sync,  .writes_database = true,  .changes = true,  .uses_state = true,  .prepare = prepare_automation_change},
};

// Two rows with one name would leave the second unreachable.
constexpr bool names_unique(std::span<const CommandSpec> table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (table[i].name == table[j].name) return false;
    return true;
}
static_assert(names_unique(kCommands), "a command name appears twice in the table");

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace aw::app
