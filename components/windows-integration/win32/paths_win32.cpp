/*
 * Turns an open handle or a path into the system's final name for the entry, in UTF-8. final_path
 * opens the entry only to ask its name and closes the handle again; final_path_of asks
 * GetFinalPathNameByHandleW with a MAX_PATH buffer, asks once more at the size the first call
 * reports, and strips the verbatim prefix from the result.
 */
#include <windows.h>

#include <vector>

#include "aw/win/paths.hpp"
#include "aw/win/win32/wide.hpp"
#include "handle_path.hpp"

namespace aw::win {

WinResult<std::string> final_path_of(HANDLE h) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A return at or above the buffer's size is the size needed, not a length, so the buffer grows
    // to it and the name is asked again.
    if (n >= buffer.size()) {
        buffer.resize(static_cast<std::size_t>(n) + 1);
        n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    // Zero, or a name that grew again between the two calls, is a failure; a last error of zero
    // becomes invalid_data.
    if (n == 0 || n >= buffer.size()) {
        const DWORD error = GetLastError();
        return win_fail(error != 0 ? error : codes::invalid_data);
    }
    return without_verbatim_prefix(narrow(std::wstring_view(buffer.data(), n)));
}

WinResult<std::filesystem::path> final_path(const std::filesystem::path& path) {
    // Backup semantics open folders too; no access right is needed to ask
    // the name, and every sharing mode leaves other users of the file alone.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win_fail(GetLastError());
    auto text = final_path_of(h);
    CloseHandle(h);
    if (!text) return win_fail(text.error());
    return std::filesystem::path(widen(*text));
}

}  // namespace aw::win
