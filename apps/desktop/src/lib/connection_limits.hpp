#pragma once
// How many connections the transport holds open, and which give way when it
// is full: a flood of connections that never send an accepted header, or of
// bodies sent slowly, cannot keep the page and the scripts out.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/beast/core/tcp_stream.hpp>

namespace aw::app {

class ConnectionLimits {
public:
    using Stream = std::shared_ptr<boost::beast::tcp_stream>;

    // A new connection takes a free place, else the place of the oldest one
    // still before an accepted header (closed on its own strand); false when
    // there is neither, and then the caller closes the new one.
    bool admit(const Stream& stream);
    // Its header passed the access check; at most half of the places wait for
    // a body: past that the oldest of them is closed.
    void proven(const Stream& stream);
    // Its body was read (or failed).
    void body_read(const Stream& stream);
    // Its session ended: the place is free.
    void closed(const Stream& stream);

private:
    std::mutex mutex_;
    std::size_t open_ = 0;
    std::deque<std::weak_ptr<boost::beast::tcp_stream>> unproven_;  // oldest first
    std::deque<std::weak_ptr<boost::beast::tcp_stream>> reading_;   // proven, body not yet read
};

}  // namespace aw::app
