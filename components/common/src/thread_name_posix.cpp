#include "aw/common/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace aw {

void set_thread_name(std::string_view name) noexcept {
    try {
        // The kernel keeps 15 bytes and refuses a longer name.
        const std::string text(name.substr(0, 15));
        (void)pthread_setname_np(pthread_self(), text.c_str());
    } catch (...) {
    }
}

}  // namespace aw
