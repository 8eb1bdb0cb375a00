#pragma once
// UTF-8 <-> UTF-16 for texts that cross into Windows terms (registry data,
// version resources, wide-character API calls). Both directions replace an
// invalid sequence by U+FFFD; the strict decoder reports it instead.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace aw::win {

std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);
// None when the text holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view utf16);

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
