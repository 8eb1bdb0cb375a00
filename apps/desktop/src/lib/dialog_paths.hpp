#pragma once
// Where the file dialog starts and how a chosen file reaches the page: one
// source file per platform (dialog_paths_win32.cpp, dialog_paths_posix.cpp).
// On Windows the dialog shows the real disk, so there is nothing to map; the
// Linux build's simulated machine stands for the Windows disk: the dialog
// starts in its drive C: and a file chosen there is given to the page as
// C:\..., the form every command takes. A file elsewhere is passed on as the
// host named it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace aw::app {

class AppShell;

// The host folder that stands for drive C:, when there is one.
std::optional<std::filesystem::path> machine_drive_folder(AppShell& app);
// The Windows path of a host file inside that folder; none elsewhere.
using MachinePathOf = std::function<std::optional<std::string>(const std::filesystem::path& chosen)>;
// Holds the machine, not the shell, so that a dialog's own thread may keep it.
MachinePathOf machine_paths(AppShell& app);

}  // namespace aw::app
