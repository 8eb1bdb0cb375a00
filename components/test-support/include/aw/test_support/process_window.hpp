#pragma once
// Windows build: a top-level window found by the process that made it. Every
// test program of a run shares one Wine, with its windows, classes and
// titles, so a test never looks for a window by its class or title alone.

#include <windows.h>

#include <string_view>

namespace aw::test_support {

// The first top-level window of class `window_class` that process `pid` made,
// hidden ones too unless `visible_only`; null when it has none.
HWND window_of_process(DWORD pid, std::wstring_view window_class, bool visible_only = false);

}  // namespace aw::test_support
