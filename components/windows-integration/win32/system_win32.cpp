// Session facts: token, known folders, environment.
#include <windows.h>
#include <knownfolders.h>
#include <lmcons.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "../src/backends.hpp"
#include "aw/win/paths.hpp"
#include "aw/win/system.hpp"
#include "aw/win/win32/wide.hpp"
#include "handle_path.hpp"

namespace aw::win {

namespace {

// The names this machine answers to on the network, for its own
// administrative shares: its NetBIOS name, host name and full DNS name.
std::vector<std::string> own_machine_names() {
    // The first call, with no buffer, reports the size needed including the terminator. After the
    // second call, `size` holds the length without it, so the resize trims the terminator. Formats
    // that fail, are empty or do not convert strictly are skipped. Repeated names are kept.
    std::vector<std::string> out;
    for (COMPUTER_NAME_FORMAT f : {ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsFullyQualified}) {
        DWORD size = 0;
        GetComputerNameExW(f, nullptr, &size);
        if (size == 0) continue;
        std::wstring buf(size, L'\0');
        if (!GetComputerNameExW(f, buf.data(), &size)) continue;
        buf.resize(size);
        if (auto name = narrow_strict(buf); name && !name->empty()) out.push_back(std::move(*name));
    }
    return out;
}

// A value outside the enumeration falls back to LocalAppData.
const KNOWNFOLDERID& folder_id(KnownFolder f) {
    switch (f) {
        case KnownFolder::LocalAppData: return FOLDERID_LocalAppData;
        case KnownFolder::RoamingAppData: return FOLDERID_RoamingAppData;
        case KnownFolder::ProgramData: return FOLDERID_ProgramData;
        case KnownFolder::Documents: return FOLDERID_Documents;
        case KnownFolder::Desktop: return FOLDERID_Desktop;
        case KnownFolder::Profile: return FOLDERID_Profile;
        case KnownFolder::ProgramFiles: return FOLDERID_ProgramFiles;
        case KnownFolder::ProgramFilesX86: return FOLDERID_ProgramFilesX86;
        case KnownFolder::Startup: return FOLDERID_Startup;
        case KnownFolder::CommonStartup: return FOLDERID_CommonStartup;
        case KnownFolder::Downloads: return FOLDERID_Downloads;
    }
    return FOLDERID_LocalAppData;
}

using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);

// A path-returning call that reports the size it needs when the buffer is short.
template <class Call>
WinResult<std::string> sized_path(Call call) {
    // The call returns the characters written, without the terminator, when the buffer was big
    // enough. When it was short, it returns the size needed, with the terminator. Traced: with 261
    // slots, a report of 300 resizes to 301. The retry then returns 299, which is under 301, so it
    // succeeds. Zero is a failure.
    std::wstring buf(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD n = call(static_cast<DWORD>(buf.size()), buf.data());
        if (n == 0) return win_fail(GetLastError());
        if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
        buf.resize(n + 1);
    }
}

class Win32System final : public SystemApi {
public:
    // The error is captured before CloseHandle, so closing the token cannot overwrite it. The
    // token is closed on both paths.
    WinResult<bool> token_elevated() const override {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return win_fail(GetLastError());
        TOKEN_ELEVATION elevation{};
        DWORD len = 0;
        const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &len);
        const DWORD err = ok ? 0 : GetLastError();
        CloseHandle(token);
        if (!ok) return win_fail(err);
        return elevation.TokenIsElevated != 0;
    }

    // The returned string is freed on failure as well as success. Freeing a null pointer does
    // nothing.
    WinResult<std::string> known_folder(KnownFolder folder) const override {
        PWSTR path = nullptr;
        const HRESULT hr = SHGetKnownFolderPath(folder_id(folder), 0, nullptr, &path);
        if (FAILED(hr)) {
            CoTaskMemFree(path);
            return win_fail(static_cast<WinCode>(hr));
        }
        std::string out = narrow(path);
        CoTaskMemFree(path);
        return out;
    }

    WinResult<std::string> windows_directory() const override {
        return sized_path([](DWORD size, LPWSTR buf) { return GetWindowsDirectoryW(buf, size); });
    }

    // The lookup is done once per process. When the export is missing, the older GetTempPathW is
    // used. The lambda reaches `temp2` without capturing it because it is static.
    WinResult<std::string> temp_path() const override {
        // GetTempPath2W (newer Windows) gives SYSTEM processes their own folder.
        static const auto temp2 = reinterpret_cast<GetTempPath2Fn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
        if (temp2) return sized_path([](DWORD size, LPWSTR buf) { return temp2(size, buf); });
        return sized_path([](DWORD size, LPWSTR buf) { return GetTempPathW(size, buf); });
    }

    // Zero is returned both for a missing variable and for an empty one. Clearing the last error
    // first lets a zero with any other error mean "set but empty". A result not under the buffer
    // size is the size needed, including the terminator. A value that fails strict conversion
    // gives nullopt, as a missing one does.
    std::optional<std::string> env(std::string_view name) const override {
        const std::wstring wname = widen(name);
        std::wstring buf(256, L'\0');
        for (;;) {
            SetLastError(ERROR_SUCCESS);
            const DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
            if (n == 0) {
                if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
                return std::string();
            }
            if (n < buf.size()) return narrow_strict(std::wstring_view(buf.data(), n));
            buf.resize(n);
        }
    }

    // On success, `size` counts the terminator, hence the subtraction.
    WinResult<std::string> user_name() const override {
        wchar_t buf[UNLEN + 1];
        DWORD size = UNLEN + 1;
        if (!GetUserNameW(buf, &size)) return win_fail(GetLastError());
        return narrow(std::wstring_view(buf, size > 0 ? size - 1 : 0));
    }

    // Only widens the text. An empty input gives nothing, and the file system is not consulted.
    std::optional<std::filesystem::path> local_path(std::string_view windows_path) const override {
        if (windows_path.empty()) return std::nullopt;
        return std::filesystem::path(widen(windows_path));
    }

    // Only narrows the native text; the path is not checked against the file system.
    std::optional<std::string> windows_path(const std::filesystem::path& local) const override {
        return narrow(local.native());
    }

    // The first buffer is the input's length plus one, since a long name is often no longer. A
    // missing file or any failure gives nothing.
    std::optional<std::string> long_path(std::string_view windows_path) const override {
        if (windows_path.empty()) return std::nullopt;
        const std::wstring wide = widen(windows_path);
        std::wstring buf(wide.size() + 1, L'\0');
        for (;;) {
            const DWORD n = GetLongPathNameW(wide.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
            if (n == 0) return std::nullopt;
            if (n < buf.size()) return narrow_strict(std::wstring_view(buf.data(), n));
            buf.resize(n);
        }
    }

    // An empty or unopenable path gives nothing. The handle is closed before the name is examined.
    std::optional<std::string> final_name(std::string_view windows_path) const override {
        if (windows_path.empty()) return std::nullopt;
        // No access right is needed to ask the name; backup semantics open a
        // folder too, and every sharing mode leaves the file's users alone.
        HANDLE h = CreateFileW(widen(windows_path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::nullopt;
        auto text = final_path_of(h);
        CloseHandle(h);
        if (!text) return std::nullopt;
        // A file reached through this machine's own administrative share is
        // named by the redirector ("\\localhost\C$\..."): it is the drive's.
        const std::vector<std::string> names = own_machine_names();
        if (auto drive = admin_share_as_drive(*text, names)) return drive;
        return std::move(*text);
    }
};

}  // namespace

namespace detail {
// Each call builds a new, stateless instance.
std::shared_ptr<SystemApi> make_win32_system() { return std::make_shared<Win32System>(); }
}  // namespace detail

}  // namespace aw::win
