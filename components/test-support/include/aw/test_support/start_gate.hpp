#pragma once
// Threads that begin together: each waits at the gate until all `count` of
// them have come. A mutex and a condition variable, not std::latch: with
// mingw's libstdc++ 12 the atomic wait under std::latch misses wake-ups, and
// a test's threads then wait for ever.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace aw::test_support {

class StartGate {
public:
    explicit StartGate(std::size_t count) : left_(count) {}
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;

    // Counts this thread in and waits for the others.
    void arrive_and_wait() {
        std::unique_lock lock(mutex_);
        if (left_ > 0 && --left_ == 0) {
            lock.unlock();
            all_in_.notify_all();
            return;
        }
        all_in_.wait(lock, [this] { return left_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_in_;
    std::size_t left_;
};

}  // namespace aw::test_support
