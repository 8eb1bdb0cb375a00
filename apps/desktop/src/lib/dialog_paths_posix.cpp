/*
 * Opens the simulated machine afresh from the state's data folder on each call, both for the
 * dialog's start folder (its drive C:) and for turning chosen host files into Windows paths; a
 * missing state, machine root or machine gives none.
 */
#include "lib/dialog_paths.hpp"

#include <memory>

#include "aw/win/sim/machine.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"

namespace aw::app {

namespace {

std::optional<std::shared_ptr<win::sim::Machine>> simulated_machine(AppShell& app) {
    auto state = app.state();
    if (!state) return std::nullopt;
    auto root = win::sim::resolve_machine_root(state->data_dir);
    if (!root) return std::nullopt;
    auto machine = win::sim::Machine::open(*root);
    if (!machine) return std::nullopt;
    return *machine;
}

}  // namespace

std::optional<std::filesystem::path> machine_drive_folder(AppShell& app) {
    if (auto machine = simulated_machine(app)) return (*machine)->drive_c();
    return std::nullopt;
}

MachinePathOf machine_paths(AppShell& app) {
    // The machine is opened once, here, and each later call of the returned function reuses it.
    return [machine = simulated_machine(app)](const std::filesystem::path& chosen) -> std::optional<std::string> {
        if (machine) return (*machine)->windows_path(chosen);
        return std::nullopt;
    };
}

}  // namespace aw::app
