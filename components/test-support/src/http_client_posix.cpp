/*
 * Asks poll whether the socket turns readable within `ms` milliseconds; a timeout or an error
 * gives false.
 */
#include <poll.h>

#include "aw/test_support/http_client.hpp"

namespace aw::test_support {

bool socket_readable_within(boost::asio::ip::tcp::socket& socket, int ms) {
    pollfd p{socket.native_handle(), POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

}  // namespace aw::test_support
