#pragma once
// Bytes from the system's cryptographic generator, for secrets and tokens.
// One source file per platform (CMake picks it).

#include <span>

namespace aw {

// Fills `out` entirely; waits for the generator rather than give fewer bytes.
void fill_random(std::span<unsigned char> out);

}  // namespace aw
