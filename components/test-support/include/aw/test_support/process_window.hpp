#pragma once
// Windows build: a top-level window found by the process that made it. Every
// test program of a run shares one Wine, with its windows, classes and
// titles, so a test never looks for a window by its class or title alone.
//
// No Windows header here (only the platform layer and *_win32 files include
// one): the window is the handle type's own struct, which is what HWND names,
// and the process id is a DWORD's 32 bits.

#include <cstdint>
#include <string_view>

struct HWND__;

namespace aw::test_support {

// The first top-level window of class `window_class` that process `pid` made,
// hidden ones too unless `visible_only`; null when it has none.
HWND__* window_of_process(std::uint32_t pid, std::wstring_view window_class, bool visible_only = false);

}  // namespace aw::test_support
