#pragma once
// A system double whose drive C: is a folder of the test, for code that
// reads and writes real files through the system's path mapping. In the
// Windows build the folder is a real Windows folder and its own path stands
// for the drive; in the Linux build the drive is <base>/drive_c, named "C:",
// as on the simulated machine. The user is "lucas".

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "aw/win/system.hpp"

namespace aw::test_support {

class DriveSystem final : public win::SystemApi {
public:
    explicit DriveSystem(const std::filesystem::path& base);

    // "Users\\lucas" -> "C:\\Users\\lucas" (or under the Windows folder's own path).
    std::string win(std::string_view rel) const { return root_text_ + "\\" + std::string(rel); }

    bool elevated = false;
    std::optional<std::string> temp;            // none: the call fails
    std::optional<std::string> windows_dir;     // none: the call fails
    std::optional<std::string> local_app_data;  // none: that known folder fails
    std::map<win::KnownFolder, std::string> known_folders;  // the others; a missing one fails
    std::map<std::string, std::string> environment;  // names in any letter case
    // Short names and the long names they stand for ("DOCUME~1" -> "Documents"),
    // as long_path spells them out; names in any letter case.
    std::map<std::string, std::string> short_names;

    win::WinResult<bool> token_elevated() const override { return elevated; }
    win::WinResult<std::string> known_folder(win::KnownFolder f) const override;
    win::WinResult<std::string> windows_directory() const override;
    win::WinResult<std::string> temp_path() const override;
    std::optional<std::string> env(std::string_view name) const override;
    win::WinResult<std::string> user_name() const override { return std::string("lucas"); }
    std::optional<std::filesystem::path> local_path(std::string_view text) const override;
    std::optional<std::string> windows_path(const std::filesystem::path& local) const override;
    std::optional<std::string> long_path(std::string_view text) const override;

private:
    std::filesystem::path drive_;
    std::string root_text_;
};

}  // namespace aw::test_support
