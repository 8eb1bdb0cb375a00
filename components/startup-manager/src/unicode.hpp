#pragma once
// Unicode White_Space over UTF-8 text, for trimming command lines and taking
// their first word the way the system's own parsers treat blanks.

#include <cstdint>
#include <string_view>

namespace aw::startup::detail {

inline bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// The code point starting at s[i] and its length in bytes; an invalid byte
// reads as itself with length 1 (it is never white space).
inline std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        len = 1;
        return 0xFFFFFFFF;
    }
    std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            len = 1;
            return 0xFFFFFFFF;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    len = n;
    return cp;
}

inline std::string_view trim_white_space(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t len = 0;
        if (!is_white_space(decode_at(s, start, len))) break;
        start += len;
    }
    std::size_t end = start;
    for (std::size_t i = start; i < s.size();) {
        std::size_t len = 0;
        const bool blank = is_white_space(decode_at(s, i, len));
        i += len;
        if (!blank) end = i;
    }
    return s.substr(start, end - start);
}

// The first run of characters that are not white space.
inline std::string_view first_word(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = 0;
        if (!is_white_space(decode_at(s, i, len))) break;
        i += len;
    }
    const std::size_t start = i;
    while (i < s.size()) {
        std::size_t len = 0;
        if (is_white_space(decode_at(s, i, len))) break;
        i += len;
    }
    return s.substr(start, i - start);
}

}  // namespace aw::startup::detail
