#pragma once
// UTF-16 as Windows stores it (registry data, resource strings), over the
// converter of aw/common/utf16.hpp.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/utf16.hpp"

namespace aw::win {

// Little-endian UTF-16 bytes as Windows stores them (registry data); an odd
// trailing byte is ignored.
std::u16string utf16_from_bytes(std::span<const std::uint8_t> bytes);
// The text as little-endian UTF-16 bytes followed by one NUL character.
std::vector<std::uint8_t> utf16_bytes_with_nul(std::string_view utf8);

// Unicode White_Space removed at both ends.
std::u16string_view trim_space16(std::u16string_view s);
std::string trim_space(std::string_view utf8);

// Drops every trailing NUL character.
void strip_trailing_nuls(std::u16string& s);
void strip_trailing_nuls(std::string& s);

}  // namespace aw::win
