#pragma once
// Names the calling thread for debuggers and the system's tools (at most 15
// bytes show on Linux). One source file per platform (CMake picks it).

#include <string_view>

namespace aw {

// Best effort: a system that cannot name threads leaves it unnamed.
void set_thread_name(std::string_view name) noexcept;

}  // namespace aw
