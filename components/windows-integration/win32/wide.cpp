#include "wide.hpp"

#include <fmt/format.h>

#include "../src/utf16.hpp"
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

std::string win_error_text(DWORD code) {
    // FACILITY_NT_BIT: an NTSTATUS carried in an HRESULT; its text is in ntdll.
    constexpr DWORD kNtBit = 0x10000000;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE module = nullptr;
    DWORD id = code;
    if ((code & 0xFFFF0000u) == 0x80070000u) {
        // HRESULT_FROM_WIN32: the same text as the Win32 code it carries.
        id = code & 0xFFFFu;
    } else if ((code & kNtBit) != 0) {
        module = GetModuleHandleW(L"ntdll.dll");
        id = code & ~kNtBit;
    }
    flags |= module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
    wchar_t* buffer = nullptr;
    const DWORD len = FormatMessageW(flags, module, id, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (len != 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, len));
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n' || text.back() == '\v' || text.back() == '\f'))
        text.pop_back();
    return text;
}

std::string win_os_error_text(DWORD code) { return fmt::format("{} (os error {})", win_error_text(code), code); }

std::string system_message(WinCode code) { return win_error_text(code); }

}  // namespace aw::win
