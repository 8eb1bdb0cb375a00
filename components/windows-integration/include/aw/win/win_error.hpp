#pragma once
// Windows error codes as they cross the seam, and their conversion into texts
// and CoreError. Each backend supplies the system's messages: the Windows
// build from the system message table, the simulated machine from a small
// table of the messages it can produce.

#include <cstdint>
#include <expected>
#include <string>

#include "aw/common/error.hpp"

namespace aw::win {

// A Win32 error code (GetLastError, LSTATUS) or, where an interface says so,
// an HRESULT.
using WinCode = std::uint32_t;

template <class T>
using WinResult = std::expected<T, WinCode>;

inline std::unexpected<WinCode> win_fail(WinCode code) { return std::unexpected<WinCode>(code); }

namespace codes {
inline constexpr WinCode success = 0;
inline constexpr WinCode file_not_found = 2;
inline constexpr WinCode path_not_found = 3;
inline constexpr WinCode access_denied = 5;
inline constexpr WinCode invalid_data = 13;
inline constexpr WinCode file_exists = 80;
inline constexpr WinCode disk_full = 112;
inline constexpr WinCode directory_invalid = 267;
inline constexpr WinCode stopped_on_symlink = 681;
inline constexpr WinCode io_device = 1117;
inline constexpr WinCode sharing_violation = 32;
inline constexpr WinCode invalid_parameter = 87;
inline constexpr WinCode call_not_implemented = 120;
inline constexpr WinCode more_data = 234;
inline constexpr WinCode no_more_items = 259;
inline constexpr WinCode no_unicode_translation = 1113;
inline constexpr WinCode cancelled = 1223;
inline constexpr WinCode resource_type_not_found = 1813;
inline constexpr WinCode unsupported_type = 1630;
inline constexpr WinCode envvar_not_found = 203;
// HRESULTs
inline constexpr WinCode e_fail = 0x80004005;
inline constexpr WinCode e_notimpl = 0x80004001;
inline constexpr WinCode trust_e_nosignature = 0x800B0100;
}  // namespace codes

// HRESULT_FROM_WIN32.
constexpr WinCode hresult_from_win32(WinCode code) {
    return (code == 0 || (code & 0x80000000u) != 0) ? code : ((code & 0xFFFFu) | 0x80070000u);
}

// The system's message for a Win32 code or an HRESULT (codes with the NT
// facility bit come from ntdll's table), trailing blanks and line breaks
// removed; empty when the system has none.
std::string system_message(WinCode code);

// "<system message> (os error <code>)", the form the user reads for a failed
// system call.
std::string os_error_text(WinCode code);

// What a failed file or folder call means to the user, in Portuguese, with
// what to do about it, for the codes a file system gives (a file where a
// folder goes, no right to write, a full or protected disk, a file another
// program holds); os_error_text for any other code.
std::string file_error_text(WinCode code);

// `Win` with the system's message for a failed call: a Win32 code from
// GetLastError, or an HRESULT returned by a COM-style call.
CoreError win_error(WinCode code);
CoreError hresult_error(WinCode hresult);

}  // namespace aw::win
