/*
 * Names the calling thread through SetThreadDescription when kernel32 exports it, after converting
 * the UTF-8 name to UTF-16.
 */
#include "aw/common/thread_name.hpp"

#include <windows.h>

#include <string>

#include "aw/common/utf16.hpp"

namespace aw {

void set_thread_name(std::string_view name) noexcept {
    // SetThreadDescription exists from Windows 10 1607 on: looked up, not linked.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // The function-local static looks the export up once per process; where it is absent, the call
    // does nothing.
    static const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set == nullptr) return;
    try {
        const std::u16string wide = utf8_to_utf16(name);
        (void)set(GetCurrentThread(), reinterpret_cast<const wchar_t*>(wide.c_str()));
    } catch (...) {
    }
}

}  // namespace aw
