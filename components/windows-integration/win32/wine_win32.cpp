// Wine's ntdll exports wine_get_version; Windows' does not.
#include <windows.h>

#include "aw/win/win32/wine.hpp"

namespace aw::win {

bool running_under_wine() {
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

}  // namespace aw::win
