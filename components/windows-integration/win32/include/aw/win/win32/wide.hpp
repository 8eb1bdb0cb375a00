#pragma once
// UTF-8 <-> UTF-16 at the Windows API call, and the system's text for an
// error code. Windows build only.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace aw::win {

// Invalid sequences become U+FFFD in both directions.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
std::string narrow(const wchar_t* s);  // NUL-terminated; null gives ""
// None when the text holds an unpaired surrogate.
std::optional<std::string> narrow_strict(std::wstring_view utf16);

// FormatMessageW's text for a Win32 code or HRESULT (NT-facility codes from
// ntdll's table), trailing blanks trimmed; empty when the system has none.
std::string win_error_text(DWORD code);
// "<text> (os error <code>)".
std::string win_os_error_text(DWORD code);

}  // namespace aw::win
