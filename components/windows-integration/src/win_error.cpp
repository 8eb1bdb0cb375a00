#include "aw/win/win_error.hpp"

#include <fmt/format.h>

namespace aw::win {

std::string os_error_text(WinCode code) { return fmt::format("{} (os error {})", system_message(code), code); }

CoreError win_error(WinCode code) { return CoreError::win(system_message(hresult_from_win32(code))); }

CoreError hresult_error(WinCode hresult) { return CoreError::win(system_message(hresult)); }

}  // namespace aw::win
