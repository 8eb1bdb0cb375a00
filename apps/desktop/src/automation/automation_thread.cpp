#include "automation/automation_thread.hpp"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>

#include "automation/automation_tick.hpp"
#include "aw/common/thread_name.hpp"

namespace aw::app::automation {

AutomationThread::~AutomationThread() {
    std::lock_guard lock(join_mutex_);
    {
        std::lock_guard handle(handle_mutex_);
        stop_asked_ = true;
    }
    if (!thread_.joinable()) return;
    thread_.request_stop();
    // A tick that let go of the state's last owner ends this handle on the
    // thread itself, which cannot wait for itself: it returns from that tick
    // to a stopped loop and ends.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

Result<void> AutomationThread::start(std::shared_ptr<AutomationRunner> runner) {
    std::lock_guard handle(handle_mutex_);
    if (stop_asked_) return {};
    std::promise<void> ended;
    std::future<void> future = ended.get_future();
    try {
        thread_ = std::jthread([runner = std::move(runner), ended = std::move(ended)](std::stop_token stop) mutable {
            set_thread_name("aw-automation");
            std::mutex mutex;
            std::condition_variable_any wake;
            run_loop(*runner, [&](std::chrono::milliseconds delay) {
                std::unique_lock lock(mutex);
                // Only a stop request wakes it early.
                wake.wait_for(lock, stop, delay, [] { return false; });
                return !stop.stop_requested();
            });
            ended.set_value();
        });
    } catch (const std::system_error& e) {
        return fail(CoreError::io(IoError::from_error_code(e.code())));
    }
    ended_ = std::move(future);
    stop_ = thread_.get_stop_source();
    return {};
}

bool AutomationThread::running() const noexcept {
    std::lock_guard handle(handle_mutex_);
    return thread_.joinable();
}

void AutomationThread::request_stop() noexcept {
    std::lock_guard handle(handle_mutex_);
    stop_asked_ = true;
    stop_.request_stop();
}

bool AutomationThread::stop_and_join(std::chrono::milliseconds limit) {
    std::lock_guard lock(join_mutex_);
    // From here on no start writes the handle: it is read without the lock.
    request_stop();
    if (!thread_.joinable()) return true;
    if (ended_.valid() && ended_.wait_for(limit) != std::future_status::ready) return false;
    thread_.join();
    return true;
}

}  // namespace aw::app::automation
