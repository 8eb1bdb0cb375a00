/*
 * Supplies the real clock behind the Clock interface: wall time from now_ms, a monotonic
 * microsecond count from the steady clock, and sleeping. system_clock gives every caller the one
 * shared instance.
 */
#include "aw/common/clock.hpp"

#include <chrono>
#include <thread>

#include "aw/common/util.hpp"

namespace aw {

namespace {

class SystemClock final : public Clock {
public:
    std::int64_t wall_ms() override { return aw::now_ms(); }
    std::int64_t mono_us() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleep_ms(std::int64_t ms) override {
        // A zero or negative wait returns at once instead of reaching sleep_for.
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace aw
