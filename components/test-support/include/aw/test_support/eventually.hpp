#pragma once
// A state that no handle, event or condition announces (a window another
// process makes or ends, a line another process writes to a file or a pipe),
// asked for again and again until it holds. A test waits this way only where
// there is nothing to wait on; the limit only ends a wait that fails.

#include <chrono>
#include <thread>

namespace aw::test_support {

// The bound of a wait for another process under Wine (its start, its window,
// a line it writes, its end): a program's start alone took over half a minute
// there on a machine busy with other builds, so the bound is one no loaded
// machine outlasts. The wait ends as soon as the state holds; the bound only
// ends a wait that fails.
inline constexpr std::chrono::milliseconds kProcessWaitBound = std::chrono::minutes(3);

// The first value of `probe` that tests true, asking every `interval`; once
// `limit` has passed, its last value (false, null, empty).
template <class Probe>
auto eventually(Probe probe, std::chrono::milliseconds limit,
                std::chrono::milliseconds interval = std::chrono::milliseconds(20)) -> decltype(probe()) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto value = probe();
        if (value || std::chrono::steady_clock::now() >= end) return value;
        std::this_thread::sleep_for(interval);
    }
}

}  // namespace aw::test_support
