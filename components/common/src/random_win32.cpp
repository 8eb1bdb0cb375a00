#include "aw/common/random.hpp"

#include <cstdint>
#include <random>

namespace aw {

void fill_random(std::span<unsigned char> out) {
    // mingw's random_device draws on the system's generator (rand_s).
    std::random_device rd;
    for (std::size_t i = 0; i < out.size(); i += 4) {
        const auto v = static_cast<std::uint32_t>(rd());
        for (std::size_t k = 0; k < 4 && i + k < out.size(); ++k)
            out[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
}

}  // namespace aw
