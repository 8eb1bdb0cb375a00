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

constexpr auto kHeartbeat = std::chrono::seconds(15);
constexpr std::size_t kMaxQueuedEvents = 512;

}  // namespace

struct EventHub::Subscriber {
    explicit Subscriber(const asio::any_io_executor& ex) : timer(ex) {}
    std::deque<std::string> queue;  // touched only on the connection's strand
    asio::steady_timer timer;       // cancelled to wake the writer
    bool closed = false;
};

void EventHub::send(std::string_view event, std::string data) noexcept {
    std::vector<Entry> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [sub, ex] : subscribers_) targets.emplace_back(sub, ex);
    }
    if (targets.empty()) return;
    auto message = std::make_shared<const std::string>(fmt::format("event: {}\ndata: {}\n\n", event, data));
    for (auto& [sub, ex] : targets) {
        asio::post(ex, [sub = sub, message] {
            if (sub->closed) return;
            sub->queue.push_back(*message);
            // A reader that stopped reading loses the oldest events, not the newest.
            while (sub->queue.size() > kMaxQueuedEvents) sub->queue.pop_front();
            sub->timer.cancel();
        });
    }
}

void EventHub::add(const std::shared_ptr<Subscriber>& sub, const asio::any_io_executor& ex) {
    std::lock_guard lock(mutex_);
    subscribers_.emplace_back(sub, ex);
    count_.store(subscribers_.size(), std::memory_order_relaxed);
}

void EventHub::remove(const std::shared_ptr<Subscriber>& sub) {
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [&](const auto& e) { return e.first == sub; });
    count_.store(subscribers_.size(), std::memory_order_relaxed);
}

asio::awaitable<void> EventHub::serve(beast::tcp_stream& stream) {
    boost::system::error_code ec;
    const std::string head =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: text/event-stream\r\n"
        "Cache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "\r\n"
        ": ok\n\n";
    // Registered before the reader sees the headers, so that an event sent
    // once they arrived is never missed.
    auto ex = co_await asio::this_coro::executor;
    auto sub = std::make_shared<Subscriber>(ex);
    add(sub, ex);
    co_await asio::async_write(stream, asio::buffer(head), asio::redirect_error(use_awaitable, ec));
    while (!ec) {
        while (!sub->queue.empty() && !ec) {
            const std::string message = std::move(sub->queue.front());
            sub->queue.pop_front();
            co_await asio::async_write(stream, asio::buffer(message), asio::redirect_error(use_awaitable, ec));
        }
        if (ec) break;
        sub->timer.expires_after(kHeartbeat);
        boost::system::error_code wait_ec;
        co_await sub->timer.async_wait(asio::redirect_error(use_awaitable, wait_ec));
        if (!wait_ec) {
            // A comment line: keeps proxies from timing out and finds a reader that has gone.
            static constexpr std::string_view beat = ": keep-alive\n\n";
            co_await asio::async_write(stream, asio::buffer(beat.data(), beat.size()),
                                       asio::redirect_error(use_awaitable, ec));
        }
    }
    sub->closed = true;
    remove(sub);
}

}  // namespace aw::app
