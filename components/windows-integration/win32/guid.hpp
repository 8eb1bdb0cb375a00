#pragma once
// The project's Guid and the API's GUID, field by field. Windows build only.

#include <windows.h>

#include <cstring>

#include "aw/win/power.hpp"

namespace aw::win {

inline GUID to_native(const Guid& g) {
    GUID out;
    out.Data1 = g.data1;
    out.Data2 = g.data2;
    out.Data3 = g.data3;
    std::memcpy(out.Data4, g.data4.data(), 8);
    return out;
}

inline Guid from_native(const GUID& g) {
    Guid out;
    out.data1 = g.Data1;
    out.data2 = g.Data2;
    out.data3 = g.Data3;
    std::memcpy(out.data4.data(), g.Data4, 8);
    return out;
}

}  // namespace aw::win
