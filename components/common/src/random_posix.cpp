/*
 * Fills the buffer from the kernel's getrandom, calling it again after each short or failed call
 * until every byte is written.
 */
#include "aw/common/random.hpp"

#include <sys/random.h>

namespace aw {

void fill_random(std::span<unsigned char> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
}

}  // namespace aw
