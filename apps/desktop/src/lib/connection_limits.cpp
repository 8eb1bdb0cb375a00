#include "lib/connection_limits.hpp"

#include <boost/asio/post.hpp>

namespace aw::app {

namespace {

// Open connections at most; past it the oldest one that has not yet sent an
// accepted header gives way (then the new one is closed).
constexpr std::size_t kMaxConnections = 128;
// Connections that carried the secret but have not yet sent their whole body
// hold at most this share of the places; past it the oldest of them gives way.
constexpr std::size_t kMaxReadingBodies = kMaxConnections / 2;

// Its own strand closes it; its session then ends and gives its place.
void close_on_its_strand(const ConnectionLimits::Stream& stream) {
    boost::asio::post(stream->get_executor(), [stream] {
        boost::system::error_code ec;
        stream->socket().close(ec);
    });
}

// Drops `stream` and every connection gone meanwhile.
void forget(std::deque<std::weak_ptr<boost::beast::tcp_stream>>& list, const ConnectionLimits::Stream& stream) {
    std::erase_if(list, [&](const auto& w) {
        auto p = w.lock();
        return !p || p == stream;
    });
}

}  // namespace

bool ConnectionLimits::admit(const Stream& stream) {
    Stream evicted;
    {
        std::lock_guard lock(mutex_);
        if (open_ >= kMaxConnections) {
            while (!unproven_.empty() && !evicted) {
                evicted = unproven_.front().lock();
                unproven_.pop_front();
            }
            if (!evicted) return false;
        } else {
            ++open_;
        }
        unproven_.push_back(stream);
    }
    if (evicted) {
        // Counted once: the new connection took the evicted one's place here,
        // and the evicted session gives it back when it ends.
        close_on_its_strand(evicted);
        std::lock_guard lock(mutex_);
        ++open_;
    }
    return true;
}

void ConnectionLimits::proven(const Stream& stream) {
    Stream evicted;
    {
        std::lock_guard lock(mutex_);
        forget(unproven_, stream);
        std::erase_if(reading_, [](const auto& w) { return w.expired(); });
        reading_.push_back(stream);
        if (reading_.size() > kMaxReadingBodies) {
            evicted = reading_.front().lock();
            reading_.pop_front();
        }
    }
    if (evicted) close_on_its_strand(evicted);
}

void ConnectionLimits::body_read(const Stream& stream) {
    std::lock_guard lock(mutex_);
    forget(reading_, stream);
}

void ConnectionLimits::closed(const Stream& stream) {
    std::lock_guard lock(mutex_);
    forget(unproven_, stream);
    forget(reading_, stream);
    if (open_ > 0) --open_;
}

}  // namespace aw::app
