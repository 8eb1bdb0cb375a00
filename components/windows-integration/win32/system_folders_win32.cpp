// The system's folders from the known folders the machine fixes (the Windows
// folder, Program Files, ProgramData, the profile of the process's account),
// never from the environment, which the user sets.
#include <windows.h>

#include <vector>

#include "aw/win/paths.hpp"
#include "aw/win/system.hpp"
#include "aw/win/system_folders.hpp"
#include "aw/win/win32/wide.hpp"

namespace aw::win {

namespace fs = std::filesystem;

namespace {

// A failed or empty text gives nothing. Otherwise the path is resolved, and a folder that cannot
// be resolved, for example one that does not exist, is dropped.
std::optional<fs::path> existing_final(const WinResult<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    auto resolved = final_path(fs::path(widen(*text)));
    if (!resolved) return std::nullopt;
    return std::move(*resolved);
}

}  // namespace

// Folders that resolve are appended in a fixed order: Windows, Program Files, Program Files (x86),
// ProgramData. Any that fail are skipped, so the list can be shorter. The profiles folder is the
// parent of the own profile, e.g. C:\Users\name gives C:\Users. A profile with no relative part,
// such as a drive root, leaves it unset.
SystemFolders system_folders(const SystemApi& system) {
    SystemFolders out;
    for (auto text : {system.windows_directory(), system.known_folder(KnownFolder::ProgramFiles),
                      system.known_folder(KnownFolder::ProgramFilesX86), system.known_folder(KnownFolder::ProgramData)})
        if (auto folder = existing_final(text)) out.system.push_back(std::move(*folder));
    out.own_profile = existing_final(system.known_folder(KnownFolder::Profile));
    if (out.own_profile && out.own_profile->has_relative_path()) out.profiles = out.own_profile->parent_path();
    return out;
}

// The buffer allows the path's length plus MAX_PATH and two. Trailing separators are stripped from
// both sides before a case-insensitive ordinal compare. Traced: "D:\" has volume "D:\", both
// become "D:", giving true. "D:\data" has volume "D:\", comparing "D:" with "D:\data", giving
// false.
WinResult<bool> is_volume_root(const fs::path& folder) {
    std::wstring volume(folder.native().size() + MAX_PATH + 2, L'\0');
    if (!GetVolumePathNameW(folder.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        return win_fail(GetLastError());
    volume.resize(wcslen(volume.c_str()));
    std::wstring asked = folder.native();
    while (!volume.empty() && (volume.back() == L'\\' || volume.back() == L'/')) volume.pop_back();
    while (!asked.empty() && (asked.back() == L'\\' || asked.back() == L'/')) asked.pop_back();
    return CompareStringOrdinal(volume.c_str(), static_cast<int>(volume.size()), asked.c_str(),
                                static_cast<int>(asked.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace aw::win
