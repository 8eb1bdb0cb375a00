#include "lib/dialog_paths.hpp"

namespace aw::app {

std::optional<std::filesystem::path> machine_drive_folder(AppShell&) { return std::nullopt; }

std::optional<std::string> machine_path_of(AppShell&, const std::filesystem::path&) { return std::nullopt; }

}  // namespace aw::app
