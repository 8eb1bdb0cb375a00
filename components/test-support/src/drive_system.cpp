#include "aw/test_support/drive_system.hpp"

#include "aw/common/text.hpp"

namespace aw::test_support {

win::WinResult<std::string> DriveSystem::known_folder(win::KnownFolder f) const {
    if (f == win::KnownFolder::LocalAppData && local_app_data) return *local_app_data;
    return win::win_fail(win::hresult_from_win32(win::codes::file_not_found));
}

win::WinResult<std::string> DriveSystem::windows_directory() const {
    if (windows_dir) return *windows_dir;
    return win::win_fail(win::codes::path_not_found);
}

win::WinResult<std::string> DriveSystem::temp_path() const {
    if (temp) return *temp;
    return win::win_fail(win::codes::path_not_found);
}

std::optional<std::string> DriveSystem::env(std::string_view name) const {
    for (const auto& [k, v] : environment)
        if (iequals_ascii(k, name)) return v;
    return std::nullopt;
}

}  // namespace aw::test_support
