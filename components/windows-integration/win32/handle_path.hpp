#pragma once
// The final path of an open handle, for checks made on the handle itself.
// Windows build only.

#include <windows.h>

#include <string>

#include "aw/win/win_error.hpp"

namespace aw::win {

// GetFinalPathNameByHandleW (normalised, drive letters) as UTF-8 without its
// "\\?\" prefix; the failing call's code otherwise.
WinResult<std::string> final_path_of(HANDLE h);

}  // namespace aw::win
