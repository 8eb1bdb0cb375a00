#pragma once
// UTF-8 <-> UTF-16, the one converter for texts that cross into Windows terms
// (the system's messages, registry data, version resources, wide-character
// API calls). Both directions replace an invalid sequence by U+FFFD; the
// strict decoder reports it instead.

#include <optional>
#include <string>
#include <string_view>

namespace aw {

std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);
// None when the text holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view utf16);

}  // namespace aw
