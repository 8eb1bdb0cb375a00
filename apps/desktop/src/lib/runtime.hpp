#pragma once
// The async task runtime: a few workers that run the server and the command
// tasks, and a blocking pool where the tasks do their blocking work, so that
// a command that waits on the machine never holds a worker.

#include <cstddef>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace aw::app {

class TaskRuntime {
public:
    using Job = std::move_only_function<void()>;
    virtual ~TaskRuntime() = default;

    // Runs `job` as a task on a worker. A job dropped without running (the
    // runtime was stopped first) is destroyed, never called.
    virtual void spawn(Job job) = 0;
    // Runs `job` on the blocking pool; the same rule for dropped jobs.
    virtual void spawn_blocking(Job job) = 0;
};

// Boost.Asio: one io_context run by `workers` threads, and an
// asio::thread_pool of `blocking_threads` as the blocking pool.
class AsioRuntime final : public TaskRuntime {
public:
    AsioRuntime(std::size_t workers, std::size_t blocking_threads);
    ~AsioRuntime() override;
    AsioRuntime(const AsioRuntime&) = delete;
    AsioRuntime& operator=(const AsioRuntime&) = delete;

    void spawn(Job job) override;
    void spawn_blocking(Job job) override;

    boost::asio::io_context& io() noexcept;
    // Stops both and joins their threads; queued jobs are dropped.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace aw::app
