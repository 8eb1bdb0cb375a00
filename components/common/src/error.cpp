#include "aw/common/error.hpp"

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "aw/common/system_message.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace aw {

namespace {

std::string trim_trailing_blanks(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                          s.back() == '\v' || s.back() == '\f'))
        s.pop_back();
    return s;
}

#ifdef _WIN32
std::string utf8_of(const wchar_t* text, int length) {
    if (length <= 0) return {};
    // Unpaired surrogates become U+FFFD.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The Win32 code the C runtime turned into `errno`: the folder and file calls
// of the standard library report those, where the system's text is wanted.
std::optional<std::int32_t> win32_code_of_errno(int value) {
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
#endif

}  // namespace

#ifdef _WIN32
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
    const DWORD len = FormatMessageW(flags, module, id, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (len != 0 && buffer != nullptr) text = utf8_of(buffer, static_cast<int>(len));
    if (buffer != nullptr) LocalFree(buffer);
    return trim_trailing_blanks(std::move(text));
}
#else
std::string system_error_message(std::uint32_t code) {
    return trim_trailing_blanks(std::system_category().message(static_cast<int>(code)));
}
#endif

IoError IoError::from_os(std::int32_t code) {
    std::string text = system_error_message(static_cast<std::uint32_t>(code));
    if (text.empty()) text = trim_trailing_blanks(std::system_category().message(code));
    return {std::move(text), code};
}

// On Windows a C-runtime (errno) code is read as the system error it stands
// for, so that the user reads the system's own message and code.
IoError IoError::from_error_code(const std::error_code& ec) {
    if (ec.category() == std::system_category()) return from_os(ec.value());
    if (ec.category() == std::generic_category()) {
#ifdef _WIN32
        if (const auto win32 = win32_code_of_errno(ec.value())) return from_os(*win32);
#endif
        return {trim_trailing_blanks(ec.message()), ec.value()};
    }
    return other(ec.message());
}

std::string IoError::text() const {
    if (os_code) return fmt::format("{} (os error {})", message, *os_code);
    return message;
}

CoreError CoreError::io(IoError e) {
    CoreError out{ErrorKind::Io, e.text()};
    out.io_ = std::move(e);
    return out;
}

std::string CoreError::display() const {
    std::string_view prefix;
    switch (kind_) {
        case ErrorKind::Win: prefix = ""; break;
        case ErrorKind::Io: prefix = "E/S: "; break;
        case ErrorKind::NotFound: prefix = "Não encontrado: "; break;
        case ErrorKind::Denied: prefix = "Operação bloqueada: "; break;
        case ErrorKind::Invalid: prefix = "Parâmetro inválido: "; break;
        case ErrorKind::RequiresAdmin: prefix = "Requer privilégio de administrador: "; break;
        case ErrorKind::Busy: prefix = "Ocupado: "; break;
        case ErrorKind::Db: prefix = "Banco de dados: "; break;
    }
    std::string out;
    out.reserve(prefix.size() + text_.size());
    out.append(prefix).append(text_);
    return out;
}

}  // namespace aw
