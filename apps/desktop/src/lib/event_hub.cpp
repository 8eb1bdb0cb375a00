// GCC 12 takes the sized operator delete of Asio's coroutine frames for a
// mismatch with their operator new; both are Asio's own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "lib/event_hub.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <chrono>
#include <deque>

namespace aw::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::use_awaitable;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kHeartbeat = std::chrono::seconds(15);
constexpr std::size_t kMaxQueuedEvents = 512;

}  // namespace

// The stream is written either by a sender's thread, directly and without
// blocking, while the writer is idle, or by the writer on the stream's strand
// while `writer_owns` is set: never by both at once.
struct EventHub::Subscriber : std::enable_shared_from_this<Subscriber> {
    Subscriber(std::shared_ptr<beast::tcp_stream> s, const asio::any_io_executor& ex)
        : stream(std::move(s)), executor(ex), timer(ex) {}
    const std::shared_ptr<beast::tcp_stream> stream;
    const asio::any_io_executor executor;  // the stream's strand
    asio::steady_timer timer;               // the writer's wait; cancelled on its strand to wake it

    std::mutex mutex;                   // guards what follows
    std::deque<std::string> queue;      // events for the writer, oldest first
    bool front_started = false;         // the first one is partly written: it goes out whole
    bool writer_owns = true;            // the head goes first
    bool failed = false;                // a direct write failed: the reader has gone
    bool closed = false;
    Clock::time_point last_write = Clock::now();

    // Hands the stream to the writer. Under `mutex`.
    void wake_writer() {
        writer_owns = true;
        asio::post(executor, [self = shared_from_this()] { self->timer.cancel(); });
    }

    // Writes `message` now if the stream is the senders' and takes it whole
    // or in part; what is left waits for the writer. Under `mutex`.
    void send(const std::string& message) {
        if (closed || failed) return;
        if (!writer_owns && queue.empty()) {
            boost::system::error_code ec;
            const std::size_t n = stream->socket().write_some(asio::buffer(message), ec);
            if (!ec && n == message.size()) {
                last_write = Clock::now();
                return;
            }
            if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
                failed = true;
                wake_writer();
                return;
            }
            queue.push_back(message.substr(ec ? 0 : n));
            front_started = !ec && n > 0;
            wake_writer();
            return;
        }
        queue.push_back(message);
        // A reader that stopped reading loses the oldest events, not the newest,
        // nor the rest of one partly written.
        while (queue.size() > kMaxQueuedEvents) queue.erase(queue.begin() + (front_started ? 1 : 0));
    }
};

void EventHub::send(std::string_view event, std::string data) noexcept {
    std::vector<std::shared_ptr<Subscriber>> targets;
    {
        std::lock_guard lock(mutex_);
        targets = subscribers_;
    }
    if (targets.empty()) return;
    try {
        const std::string message = fmt::format("event: {}\ndata: {}\n\n", event, data);
        for (const auto& sub : targets) {
            std::lock_guard lock(sub->mutex);
            sub->send(message);
        }
    } catch (...) {
        // Out of memory: this event is dropped.
    }
}

void EventHub::add(const std::shared_ptr<Subscriber>& sub) {
    std::lock_guard lock(mutex_);
    subscribers_.push_back(sub);
    count_.store(subscribers_.size(), std::memory_order_relaxed);
}

void EventHub::remove(const std::shared_ptr<Subscriber>& sub) {
    std::lock_guard lock(mutex_);
    std::erase(subscribers_, sub);
    count_.store(subscribers_.size(), std::memory_order_relaxed);
}

asio::awaitable<void> EventHub::serve(std::shared_ptr<beast::tcp_stream> stream) {
    boost::system::error_code ec;
    const std::string head =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: text/event-stream\r\n"
        "Cache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "\r\n"
        ": ok\n\n";
    // The senders' writes must never wait for a reader.
    stream->socket().non_blocking(true, ec);
    if (ec) co_return;
    // Registered before the reader sees the headers, so that an event sent
    // once they arrived is never missed.
    auto sub = std::make_shared<Subscriber>(stream, co_await asio::this_coro::executor);
    add(sub);
    // However the stream ends, even with the server's own end, no sender
    // touches it afterwards.
    struct Leave {
        EventHub& hub;
        std::shared_ptr<Subscriber> sub;
        ~Leave() {
            {
                std::lock_guard lock(sub->mutex);
                sub->closed = true;
            }
            hub.remove(sub);
        }
    } leave{*this, sub};

    co_await asio::async_write(*stream, asio::buffer(head), asio::redirect_error(use_awaitable, ec));
    std::string message;
    while (!ec) {
        // The next queued event, else the stream goes back to the senders.
        {
            std::lock_guard lock(sub->mutex);
            if (sub->failed) break;
            if (!sub->queue.empty()) {
                message = std::move(sub->queue.front());
                sub->queue.pop_front();
                sub->front_started = false;
            } else {
                message.clear();
                sub->writer_owns = false;
                sub->timer.expires_at(sub->last_write + kHeartbeat);
            }
        }
        if (!message.empty()) {
            co_await asio::async_write(*stream, asio::buffer(message), asio::redirect_error(use_awaitable, ec));
            std::lock_guard lock(sub->mutex);
            sub->last_write = Clock::now();
            continue;
        }
        // Until a sender hands the stream over, or 15 s without a write.
        boost::system::error_code wait_ec;
        co_await sub->timer.async_wait(asio::redirect_error(use_awaitable, wait_ec));
        {
            std::lock_guard lock(sub->mutex);
            if (sub->writer_owns || Clock::now() - sub->last_write < kHeartbeat) continue;
            sub->writer_owns = true;
        }
        // A comment line: keeps proxies from timing out and finds a reader that has gone.
        static constexpr std::string_view beat = ": keep-alive\n\n";
        co_await asio::async_write(*stream, asio::buffer(beat.data(), beat.size()),
                                   asio::redirect_error(use_awaitable, ec));
        std::lock_guard lock(sub->mutex);
        sub->last_write = Clock::now();
    }
}

}  // namespace aw::app
