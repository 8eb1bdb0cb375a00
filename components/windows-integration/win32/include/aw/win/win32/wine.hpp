#pragma once
// Whether the process runs under Wine, for the few places where Wine differs
// from Windows in a way the code must know. Windows build only.

namespace aw::win {

bool running_under_wine();

}  // namespace aw::win
