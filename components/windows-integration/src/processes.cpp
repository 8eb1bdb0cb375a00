/*
 * Filters the current top-level window list down to the windows of one process that pass
 * is_real_window.
 */
#include "aw/win/processes.hpp"

namespace aw::win {

std::vector<WindowInfo> real_windows_of(ProcessApi& api, std::uint32_t pid) {
    std::vector<WindowInfo> out;
    for (WindowInfo& w : api.top_level_windows().windows)
        if (w.pid == pid && is_real_window(w)) out.push_back(std::move(w));
    return out;
}

}  // namespace aw::win
