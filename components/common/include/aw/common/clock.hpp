#pragma once
// Time as the process list, the monitor and the engines see it: the wall clock for time
// stamps, a monotonic clock for rates and costs, and sleeping. The program
// uses the system's clocks; tests hand in one they move by hand, so ticks,
// waits and rates are exercised without sleeping.

#include <cstdint>
#include <memory>

namespace aw {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch; 0 before 1970.
    virtual std::int64_t wall_ms() = 0;
    // Microseconds of a clock that never goes back; its origin is arbitrary.
    virtual std::int64_t mono_us() = 0;
    virtual void sleep_ms(std::int64_t ms) = 0;
};

// The system's clocks (std::chrono::system_clock and steady_clock).
std::shared_ptr<Clock> system_clock();

}  // namespace aw
