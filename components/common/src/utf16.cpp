#include "aw/common/utf16.hpp"

#include "aw/common/text.hpp"

namespace aw {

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
                append_utf8(out, cp);
                ++i;
            } else {
                bad = true;
                append_utf8(out, kReplacement);
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            bad = true;
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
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

}  // namespace aw
