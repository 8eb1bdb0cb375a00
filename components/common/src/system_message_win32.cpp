// The system's texts for error codes on Windows: the message table, read as UTF-16.
#include <windows.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "aw/common/system_message.hpp"
#include "aw/common/utf16.hpp"
#include "trim_blanks.hpp"

namespace aw {

std::string system_error_message(std::uint32_t code) {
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
    // The program speaks Brazilian Portuguese: its text where the system has
    // it, else the system's own choice of language.
    DWORD len = FormatMessageW(flags, module, id, MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN),
                               reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (len == 0) {
        buffer = nullptr;
        len = FormatMessageW(flags, module, id, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    }
    std::string text;
    // Unpaired surrogates become U+FFFD.
    if (len != 0 && buffer != nullptr)
        text = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), len));
    if (buffer != nullptr) LocalFree(buffer);
    return trim_trailing_blanks(std::move(text));
}

std::optional<std::int32_t> system_code_of_errno(int value) {
    switch (value) {
        case ENOENT: return 3;          // ERROR_PATH_NOT_FOUND
        case EACCES: return 5;          // ERROR_ACCESS_DENIED
        case EEXIST: return 183;        // ERROR_ALREADY_EXISTS
        case ENOTEMPTY: return 145;     // ERROR_DIR_NOT_EMPTY
        case ENOSPC: return 112;        // ERROR_DISK_FULL
        case EROFS: return 19;          // ERROR_WRITE_PROTECT
        case EINVAL: return 87;         // ERROR_INVALID_PARAMETER
        case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
        case ENOTDIR: return 267;       // ERROR_DIRECTORY
        case EMFILE: return 4;          // ERROR_TOO_MANY_OPEN_FILES
        case ENOMEM: return 8;          // ERROR_NOT_ENOUGH_MEMORY
        case EXDEV: return 17;          // ERROR_NOT_SAME_DEVICE
        case EBADF: return 6;           // ERROR_INVALID_HANDLE
        default: return std::nullopt;
    }
}

}  // namespace aw
