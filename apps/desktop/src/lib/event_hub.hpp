#pragma once
// The transport's event stream: GET /events answered with Server-Sent Events.
// Every open stream is a subscriber of the hub; the shell's events are sent
// to all of them. The thread that sends an event writes it to each idle
// stream itself, without blocking: a metrics event every second then costs
// the server's threads nothing. A stream that cannot take an event at once
// is handed to its writer on the server's side, which waits until it can.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "lib/shell.hpp"

namespace aw::app {

class EventHub final : public EventSink {
public:
    std::size_t listener_count() const noexcept override { return count_.load(std::memory_order_relaxed); }
    // Sends the event on every open stream, in the order of the calls; a
    // stream whose reader stopped reading keeps only the newest events.
    void send(std::string_view event, std::string data) noexcept override;

    // Answers an authorised GET /events on `stream` until the reader goes
    // (a heartbeat comment finds a reader that has gone). Runs on the
    // stream's strand.
    boost::asio::awaitable<void> serve(std::shared_ptr<boost::beast::tcp_stream> stream);

private:
    struct Subscriber;

    void add(const std::shared_ptr<Subscriber>& sub);
    void remove(const std::shared_ptr<Subscriber>& sub);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
    std::atomic<std::size_t> count_{0};
};

}  // namespace aw::app
