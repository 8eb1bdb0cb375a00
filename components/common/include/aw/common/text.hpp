#pragma once
// Small text helpers.

#include <string>
#include <string_view>

namespace aw {

std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
std::string_view trim(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
// True when `s` is well-formed UTF-8.
bool valid_utf8(std::string_view s);

}  // namespace aw
