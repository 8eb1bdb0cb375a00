#include "lib/names.hpp"

#include "aw/process/text_case.hpp"

namespace aw::app {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of the well-formed sequence of `len` bytes at p.
char32_t decode(const unsigned char* p, std::size_t len) {
    char32_t cp = len == 1 ? p[0] : len == 2 ? (p[0] & 0x1F) : len == 3 ? (p[0] & 0x0F) : (p[0] & 0x07);
    for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    return cp;
}

std::size_t lead_length(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 0;
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t start = 0;
    while (start < s.size()) {
        const std::size_t len = lead_length(b[start]);
        if (len == 0 || start + len > s.size()) break;
        if (!is_white_space(decode(b + start, len))) break;
        start += len;
    }
    std::size_t end = s.size();
    while (end > start) {
        std::size_t lead = end - 1;
        while (lead > start && continuation(b[lead])) --lead;
        const std::size_t len = lead_length(b[lead]);
        if (len == 0 || lead + len != end) break;
        if (!is_white_space(decode(b + lead, len))) break;
        end = lead;
    }
    return s.substr(start, end - start);
}

std::string normalize_name(std::string_view s) { return process::unicode_lower(trim_unicode_space(s)); }

}  // namespace aw::app
