// The headless shell: no window and no tray, only a main-thread job loop, so
// that the program's threads and handlers run the same way as with a window.

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "lib/native/native_shell.hpp"

namespace aw::app::native {

namespace {

// Runs each posted job on whichever thread calls run(), with one mutex guarding the queue and the
// quit and ended flags, so post and quit may come from any thread.
class HeadlessShell final : public NativeShell {
public:
    bool has_display() const noexcept override { return false; }
    Result<void> create_window(WindowOptions) override { return {}; }
    Result<void> create_tray(TrayOptions) override { return {}; }
    MainWindow* main_window() noexcept override { return nullptr; }
    bool activate_tray_item(std::string_view) override { return false; }
    bool close_main_window() override { return false; }

    int run(std::function<void()> on_exit_requested) override {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return !jobs_.empty() || quit_; });
            // Quit wins over pending jobs: the loop stops even with jobs queued, so quit() before
            // run() makes run() return at once.
            if (jobs_.empty() || quit_) break;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            // The lock is released while a job runs, so a job may itself post or quit without
            // deadlocking.
            lock.unlock();
            job();
            lock.lock();
        }
        ended_ = true;
        const int code = code_;
        // What is still queued is dropped, as a windowing loop drops it.
        std::deque<Job> dropped = std::move(jobs_);
        lock.unlock();
        // The dropped jobs are destroyed after unlocking; a destructor that posts then finds
        // ended_ set and returns instead of deadlocking.
        dropped.clear();
        if (on_exit_requested) on_exit_requested();
        return code;
    }

    void post(Job job) override {
        {
            std::lock_guard lock(mutex_);
            // After run() has ended, the job is destroyed here and never runs.
            if (ended_) return;
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }

    void quit(int code) override {
        {
            std::lock_guard lock(mutex_);
            // Only the first call counts; a later quit keeps the first code.
            if (quit_) return;
            quit_ = true;
            code_ = code;
        }
        cv_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool quit_ = false;
    bool ended_ = false;
    int code_ = 0;
};

}  // namespace

std::unique_ptr<NativeShell> make_headless_shell() { return std::make_unique<HeadlessShell>(); }

std::unique_ptr<NativeShell> make_native_shell(bool headless) {
    if (headless) return make_headless_shell();
    std::string why;
    if (auto shell = make_desktop_shell(&why)) return shell;
    // The desktop shell's reason goes to stderr before falling back to headless.
    std::fprintf(stderr, "ardentwave: %s; sem janela nem bandeja (como --headless)\n", why.c_str());
    return make_headless_shell();
}

}  // namespace aw::app::native
