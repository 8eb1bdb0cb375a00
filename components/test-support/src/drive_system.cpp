/*
 * Answers a program's lookups from the fields a test fills in. Each call gives the value that was
 * set or a Windows-style failure code, and `long_path` rewrites short path components as long
 * ones.
 */
#include "aw/test_support/drive_system.hpp"

#include <algorithm>

#include "aw/common/text.hpp"

namespace aw::test_support {

win::WinResult<std::string> DriveSystem::known_folder(win::KnownFolder f) const {
    // A `local_app_data` value, when set, wins over a LocalAppData entry in `known_folders`.
    if (f == win::KnownFolder::LocalAppData && local_app_data) return *local_app_data;
    if (auto it = known_folders.find(f); it != known_folders.end()) return it->second;
    // A folder that isn't known fails with `file_not_found` wrapped as an HRESULT, unlike the
    // plain `path_not_found` of the two calls below.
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
    // Names match regardless of ASCII case, as on Windows; the first match in `environment`'s
    // order wins.
    for (const auto& [k, v] : environment)
        if (iequals_ascii(k, name)) return v;
    return std::nullopt;
}

std::optional<std::string> DriveSystem::long_path(std::string_view text) const {
    std::string out;
    std::size_t i = 0;
    // Runs until `i` passes the end, so text ending in a separator still gets its empty last part.
    // With `PROGRA~1` mapped to `Program Files`, `C:\PROGRA~1\x` becomes `C:\Program Files\x`.
    while (i <= text.size()) {
        std::size_t j = text.find_first_of("\\/", i);
        if (j == std::string_view::npos) j = text.size();
        const std::string_view part = text.substr(i, j - i);
        auto it = std::find_if(short_names.begin(), short_names.end(),
                               [&](const auto& kv) { return iequals_ascii(kv.first, part); });
        out += it == short_names.end() ? std::string(part) : it->second;
        // The separator is copied as it was, so forward and back slashes survive unchanged.
        if (j < text.size()) out += text[j];
        i = j + 1;
    }
    return out;
}

}  // namespace aw::test_support
