#pragma once
// The automation thread "aw-automation", owned by the program's state: it runs
// the loop of automation_tick.hpp over a runner, and a stop request ends its
// wait at once. The thread holds the runner only; the runner's services hold
// the state weakly, so the state's owner decides when it goes.

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "aw/common/error.hpp"

namespace aw::app::automation {

class AutomationRunner;

class AutomationThread {
public:
    AutomationThread() = default;
    AutomationThread(const AutomationThread&) = delete;
    AutomationThread& operator=(const AutomationThread&) = delete;
    // Asks the loop to stop and joins it (see stop_and_join for the one
    // thread it cannot wait for).
    ~AutomationThread();

    // Starts the thread; Io when the system cannot start one. After a stop
    // was asked for (a quit that came first) it starts none.
    Result<void> start(std::shared_ptr<AutomationRunner> runner);
    bool running() const noexcept;

    // Ends the loop: a wait ends at once, a tick in progress runs to its end.
    void request_stop() noexcept;
    // request_stop, then waits at most `limit` for the loop to end and joins
    // the thread. False when a tick still runs: the thread is left to the
    // end of the process, as nothing may be torn down under it. Callers on
    // several threads at once are served one after the other: the thread is
    // joined once.
    bool stop_and_join(std::chrono::milliseconds limit);

private:
    std::mutex join_mutex_;  // held by whoever waits for the end and joins
    // Held while the start writes the handle, the end and the stop, and
    // while a stop reads them: a quit during the start sees them all or
    // none, and then no thread starts.
    mutable std::mutex handle_mutex_;
    bool stop_asked_ = false;
    std::future<void> ended_;
    std::jthread thread_;
    // The thread's stop, reached without touching the thread's handle.
    std::stop_source stop_{std::nostopstate};
};

}  // namespace aw::app::automation
