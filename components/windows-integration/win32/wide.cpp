#include "aw/win/win32/wide.hpp"

#include <fmt/format.h>

#include "../src/utf16.hpp"
#include "aw/common/system_message.hpp"
#include "aw/win/win_error.hpp"

namespace aw::win {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

std::wstring widen(std::string_view utf8) {
    const std::u16string w = utf8_to_utf16(utf8);
    return std::wstring(reinterpret_cast<const wchar_t*>(w.data()), w.size());
}

std::string narrow(std::wstring_view utf16) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

std::string narrow(const wchar_t* s) { return s ? narrow(std::wstring_view(s)) : std::string(); }

std::optional<std::string> narrow_strict(std::wstring_view utf16) {
    return utf16_to_utf8_strict(
        std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

// One home for the system's texts: the common error type reads them too.
std::string win_error_text(DWORD code) { return aw::system_error_message(code); }

std::string win_os_error_text(DWORD code) { return fmt::format("{} (os error {})", win_error_text(code), code); }

std::string system_message(WinCode code) { return win_error_text(code); }

}  // namespace aw::win
