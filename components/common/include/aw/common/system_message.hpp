#pragma once
// The system's own texts for OS error codes, which IoError and the Windows
// platform layer both show.

#include <cstdint>
#include <string>

namespace aw {

// The system's message for an OS error code, as the system gives it (final
// full stop kept), trailing blanks and line breaks removed; empty when the
// system has none. Windows: the system message table read as UTF-16 in the
// user's language (an HRESULT_FROM_WIN32 code as the code it carries, a code
// with the NT facility bit from ntdll's table). Elsewhere: the C library's text.
std::string system_error_message(std::uint32_t code);

}  // namespace aw
