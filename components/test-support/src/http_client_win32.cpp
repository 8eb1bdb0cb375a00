/*
 * Waits with WSAPoll up to `ms` milliseconds for normal data on the socket; a timeout or an error
 * gives false.
 */
#include <winsock2.h>

#include "aw/test_support/http_client.hpp"

namespace aw::test_support {

bool socket_readable_within(boost::asio::ip::tcp::socket& socket, int ms) {
    WSAPOLLFD p{socket.native_handle(), POLLRDNORM, 0};
    return WSAPoll(&p, 1, ms) > 0;
}

}  // namespace aw::test_support
