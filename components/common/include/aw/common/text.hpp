#pragma once
// Small text helpers.

#include <cstddef>
#include <optional>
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

// One UTF-8 sequence starting at s[i]: its code point and length in bytes;
// none for a truncated, overlong or surrogate sequence or one past U+10FFFF.
struct Utf8Char {
    char32_t cp;
    std::size_t length;
};
std::optional<Utf8Char> decode_utf8_at(std::string_view s, std::size_t i);

// Appends the UTF-8 form of a code point (no checks: callers pass valid ones).
void append_utf8(std::string& out, char32_t cp);

}  // namespace aw
