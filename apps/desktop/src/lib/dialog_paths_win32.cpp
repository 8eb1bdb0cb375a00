/*
 * On Windows no folder stands for C: and no path is mapped, so both give none.
 */
#include "lib/dialog_paths.hpp"

namespace aw::app {

std::optional<std::filesystem::path> machine_drive_folder(AppShell&) { return std::nullopt; }

MachinePathOf machine_paths(AppShell&) {
    return [](const std::filesystem::path&) -> std::optional<std::string> { return std::nullopt; };
}

}  // namespace aw::app
