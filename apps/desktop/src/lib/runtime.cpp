/*
 * Runs tasks on one io_context served by worker threads, and blocking jobs on a separate asio
 * thread pool. The work guard keeps each worker's io.run going while the queue is empty. stop
 * releases the guard and stops the context, joins the workers, then stops and joins the pool. The
 * destructor calls stop, and the stopped flag makes a second call do nothing.
 */
#include "lib/runtime.hpp"

#include <utility>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "aw/common/thread_name.hpp"
#include "aw/common/tick_guard.hpp"

#include <thread>
#include <vector>

namespace aw::app {

namespace asio = boost::asio;

struct AsioRuntime::Impl {
    asio::io_context io;
    // Without this guard io.run would return as soon as the queue emptied, the loop would see a
    // normal return, and the worker thread would end.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    asio::thread_pool pool;
    std::vector<std::jthread> workers;
    // Set by the first stop so the destructor's call after an explicit stop returns at once.
    bool stopped = false;

    explicit Impl(std::size_t blocking) : pool(blocking) {}
};

AsioRuntime::AsioRuntime(std::size_t workers, std::size_t blocking_threads)
    : impl_(std::make_unique<Impl>(blocking_threads == 0 ? 1 : blocking_threads)) {
    if (workers == 0) workers = 1;
    for (std::size_t i = 0; i < workers; ++i)
        impl_->workers.emplace_back([io = &impl_->io] {
            set_thread_name("aw-runtime");
            // A handler that throws ends the run it was called from, not the
            // worker: the worker logs it and runs the queue again.
            TickGuard guard("ardentwave_lib", "aw-runtime");
            while (!guard.run([io] { io->run(); })) {
            }
        });
}

AsioRuntime::~AsioRuntime() { stop(); }

void AsioRuntime::spawn(Job job) { asio::post(impl_->io, std::move(job)); }

void AsioRuntime::spawn_blocking(Job job) { asio::post(impl_->pool, std::move(job)); }

asio::io_context& AsioRuntime::io() noexcept { return impl_->io; }

void AsioRuntime::stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    // The guard goes first so that io.run can return, then stop ends runs that still hold queued
    // jobs.
    impl_->work.reset();
    impl_->io.stop();
    for (auto& t : impl_->workers)
        if (t.joinable()) t.join();
    // Workers are joined before the pool, so a worker's last job can still post to the pool.
    impl_->pool.stop();
    impl_->pool.join();
}

}  // namespace aw::app
