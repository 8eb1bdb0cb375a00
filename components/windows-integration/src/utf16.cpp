/*
 * Converts between the little-endian UTF-16 byte layout Windows stores and C++ strings, and trims
 * white space and trailing NULs.
 */
#include "utf16.hpp"

#include "aw/common/unicode.hpp"

namespace aw::win {

// Each unit is built low byte first, so bytes 41 00 give u'A'.
std::u16string utf16_from_bytes(std::span<const std::uint8_t> bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

std::vector<std::uint8_t> utf16_bytes_with_nul(std::string_view utf8) {
    const std::u16string w = utf8_to_utf16(utf8);
    std::vector<std::uint8_t> out;
    // The reservation is the exact final size: two bytes per unit plus two for the terminator.
    out.reserve(2 * (w.size() + 1));
    for (char16_t u : w) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::u16string_view trim_space16(std::u16string_view s) {
    // Every white space character is a single UTF-16 unit; a surrogate half never is one.
    while (!s.empty() && is_unicode_white_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_unicode_white_space(s.back())) s.remove_suffix(1);
    return s;
}

// Trims by a round trip through UTF-16, so the UTF-8 version applies the same white-space rule as
// trim_space16.
std::string trim_space(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16(utf8);
    return utf16_to_utf8(trim_space16(units));
}

// Removes only NULs at the end; a NUL inside the string stays.
void strip_trailing_nuls(std::u16string& s) {
    while (!s.empty() && s.back() == u'\0') s.pop_back();
}

void strip_trailing_nuls(std::string& s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
}

}  // namespace aw::win
