#pragma once
// The simulated machine's sense of time for processes, counters and GPU
// figures. Time-based behaviour (a window that closes after a delay, a
// termination that takes a while, figures that drift) reads `now`, and a wait
// goes through `sleep`, so tests hand in a clock they move by hand.

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "aw/common/util.hpp"

namespace aw::win::sim {

struct SimClock {
    std::function<std::int64_t()> now;       // Unix milliseconds
    std::function<void(std::int64_t)> sleep;  // milliseconds

    static SimClock system() {
        return SimClock{[] { return aw::now_ms(); },
                        [](std::int64_t ms) {
                            if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                        }};
    }
};

}  // namespace aw::win::sim
