#pragma once
// The system's own texts for OS error codes, which IoError and the Windows
// platform layer both show. One source file per platform (CMake picks it).

#include <cstdint>
#include <optional>
#include <string>

namespace aw {

// The system's message for an OS error code, as the system gives it (final
// full stop kept), trailing blanks and line breaks removed; empty when the
// system has none. Windows: the system message table read as UTF-16 in the
// user's language (an HRESULT_FROM_WIN32 code as the code it carries, a code
// with the NT facility bit from ntdll's table), in Brazilian Portuguese where
// the system has that language. Elsewhere: the common codes in Portuguese,
// the C library's text for the rest.
std::string system_error_message(std::uint32_t code);

// The system's own code for a C-runtime (errno) value, so that a folder error
// of the standard library reads as the system's: on Windows the Win32 code the
// runtime made it from (none for a value without one); elsewhere the value
// itself (errno is the system's code already).
std::optional<std::int32_t> system_code_of_errno(int value);

}  // namespace aw
