// Windows build: the folder is a real Windows folder, its paths are the drive's.
#include "aw/test_support/drive_system.hpp"

namespace aw::test_support {

namespace fs = std::filesystem;

DriveSystem::DriveSystem(const fs::path& base) : drive_(base), root_text_(base.string()) {}

std::optional<fs::path> DriveSystem::local_path(std::string_view text) const { return fs::path(std::string(text)); }

std::optional<std::string> DriveSystem::windows_path(const fs::path& local) const { return local.string(); }

}  // namespace aw::test_support
