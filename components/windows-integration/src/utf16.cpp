#include "utf16.hpp"

#include "aw/common/text.hpp"

namespace aw::win {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes UTF-16; `bad` is set when an unpaired surrogate was replaced.
std::string decode16(std::u16string_view in, bool& bad) {
    std::string out;
    // Most texts (counter instance names, paths) are ASCII from the start:
    // that part goes across unit by unit, without decoding.
    std::size_t ascii = 0;
    while (ascii < in.size() && in[ascii] < 0x80) ++ascii;
    out.resize(ascii);
    for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(in[i]);
    if (ascii == in.size()) return out;
    out.reserve(in.size());
    for (std::size_t i = ascii; i < in.size(); ++i) {
        const char16_t u = in[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
                const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00);
                aw::append_utf8(out, cp);
                ++i;
            } else {
                bad = true;
                aw::append_utf8(out, kReplacement);
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            bad = true;
            aw::append_utf8(out, kReplacement);
        } else {
            aw::append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view in) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    // The ASCII start of the text, as in decode16.
    std::size_t i = 0;
    while (i < n && s[i] < 0x80) ++i;
    out.resize(i);
    for (std::size_t k = 0; k < i; ++k) out[k] = s[k];
    if (i == n) return out;
    out.reserve(n);
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // Length and the smallest code point of the sequence, so overlong
        // forms and surrogates count as invalid.
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        if (len == 0) {
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) break;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // One replacement for the maximal bad prefix, as the system does.
            out.push_back(static_cast<char16_t>(kReplacement));
            i += (k < len) ? k : len;
            continue;
        }
        append_utf16(out, cp);
        i += len;
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view in) {
    bool bad = false;
    return decode16(in, bad);
}

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view in) {
    bool bad = false;
    std::string out = decode16(in, bad);
    if (bad) return std::nullopt;
    return out;
}

std::u16string utf16_from_bytes(std::span<const std::uint8_t> bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

std::vector<std::uint8_t> utf16_bytes_with_nul(std::string_view utf8) {
    const std::u16string w = utf8_to_utf16(utf8);
    std::vector<std::uint8_t> out;
    out.reserve(2 * (w.size() + 1));
    for (char16_t u : w) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

namespace {

bool unicode_space(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::u16string_view trim_space16(std::u16string_view s) {
    while (!s.empty() && unicode_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && unicode_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string trim_space(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16(utf8);
    return utf16_to_utf8(trim_space16(units));
}

void strip_trailing_nuls(std::u16string& s) {
    while (!s.empty() && s.back() == u'\0') s.pop_back();
}

void strip_trailing_nuls(std::string& s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
}

}  // namespace aw::win
