#pragma once
// This process's environment, as code that reads it (and a child started
// afterwards) sees it. One source file per platform.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace aw::test_support {

void set_environment_variable(const std::string& name, const std::string& value);
void remove_environment_variable(const std::string& name);

// True in the Windows memory check (bash scripts/test --wine-heap), which
// marks the test programs it runs with AW_WINE_HEAP=1. There Wine's heap
// checker walks every block of the heap at each heap call.
inline bool in_heap_check() {
    const char* value = std::getenv("AW_WINE_HEAP");
    return value != nullptr && std::string_view(value) == "1";
}

// How many items a case that works by volume uses: `n`, or a tenth of it in
// the memory check. There each heap call costs as much as the heap has
// blocks, so a case's cost grows with the square of its volume, and a heap
// that one case leaves in many pieces slows every later case of its program.
// A tenth still takes every path the case takes; the full volume runs
// everywhere else.
inline int volume(int n) { return in_heap_check() ? std::max(n / 10, 1) : n; }

}  // namespace aw::test_support
