/*
 * Unicode case mapping and white-space helpers over UTF-8 text. Lowering and file-name folding
 * find each code point in sorted run tables by binary search, with an ASCII shortcut.
 * unicode_lower decodes the whole text first, so the final-sigma rule can look at neighbours. The
 * second group classifies white space and invisible characters and trims or splits text, all
 * through decode_at.
 */
#include "aw/common/unicode.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "aw/common/text.hpp"

namespace aw {

namespace {

// A run maps every stride-th code point from first to last by adding delta; delta is signed, so a
// run can map downwards.
struct LowerRun {
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t stride;
    std::int32_t delta;
};

constexpr LowerRun kLowerRuns[] = {
#include "lower_table.inc"
};

constexpr LowerRun kFoldRuns[] = {
#include "fold_table.inc"
};

struct CasedRun {
    std::uint32_t first;
    std::uint32_t last;
};

constexpr CasedRun kCasedRuns[] = {
#include "cased_table.inc"
};

// The runs must be sorted by first and must not overlap, as upper_bound needs. Example with a run
// {100, 110, 2, +1}: 104 lies 4 past first, so it maps to 105, while 105 is left as it is.
template <std::size_t N>
std::uint32_t map_by_runs(const LowerRun (&runs)[N], std::uint32_t cp) {
    // ASCII skips the search: only A–Z change, by adding 32.
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    // The last run that starts at or before cp; runs never overlap.
    const auto* it = std::upper_bound(std::begin(runs), std::end(runs), cp,
                                      [](std::uint32_t c, const LowerRun& r) { return c < r.first; });
    if (it == std::begin(runs)) return cp;
    const LowerRun& r = *(it - 1);
    if (cp > r.last || (cp - r.first) % r.stride != 0) return cp;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(cp) + r.delta);
}

std::uint32_t lower_one(std::uint32_t cp) { return map_by_runs(kLowerRuns, cp); }

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_cased(std::uint32_t cp) {
    const auto* it = std::upper_bound(std::begin(kCasedRuns), std::end(kCasedRuns), cp,
                                      [](std::uint32_t c, const CasedRun& r) { return c < r.first; });
    // This needs kCasedRuns sorted by first; a code point below the first run is not cased.
    return it != std::begin(kCasedRuns) && cp <= (it - 1)->last;
}

// Combining marks do not break a word for the final-sigma rule.
bool is_combining(std::uint32_t cp) { return cp >= 0x0300 && cp <= 0x036F; }

}  // namespace

std::string unicode_lower(std::string_view s) {
    // Fast path: plain ASCII, which nearly every process name is.
    if (is_ascii(s)) return ascii_lower(s);

    // Decode once so that the final-sigma rule can look both ways.
    struct Unit {
        std::optional<std::uint32_t> cp;  // none: a raw byte copied as is
        std::size_t at;
        std::size_t length;
    };
    std::vector<Unit> units;
    units.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (auto d = aw::decode_utf8_at(s, i)) {
            units.push_back({d->cp, i, d->length});
            i += d->length;
        } else {
            units.push_back({std::nullopt, i, 1});
            ++i;
        }
    }

    // Walks from index in direction step (−1 or +1), skipping combining marks. A raw byte or the
    // end of the text counts as no cased neighbour.
    auto cased_neighbour = [&](std::size_t index, int step) {
        for (auto k = static_cast<std::ptrdiff_t>(index) + step;
             k >= 0 && k < static_cast<std::ptrdiff_t>(units.size()); k += step) {
            const Unit& u = units[static_cast<std::size_t>(k)];
            if (!u.cp) return false;
            if (is_combining(*u.cp)) continue;
            return is_cased(*u.cp);
        }
        return false;
    };

    std::string out;
    // The reserve is only a hint: each U+0130 adds a byte, and a delta can move a code point into
    // a longer or shorter encoding.
    out.reserve(s.size() + 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        if (!u.cp) {
            out.push_back(s[u.at]);
            continue;
        }
        const std::uint32_t cp = *u.cp;
        if (cp == 0x0130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE -> i + COMBINING DOT ABOVE
            out.push_back('i');
            aw::append_utf8(out, 0x0307);
        } else if (cp == 0x03A3 && cased_neighbour(i, -1) && !cased_neighbour(i, +1)) {
            aw::append_utf8(out, 0x03C2);  // final sigma
        } else {
            aw::append_utf8(out, lower_one(cp));
        }
    }
    return out;
}

// Folds one code point at a time through kFoldRuns, with no neighbour rule and no special case for
// U+0130; bytes that do not decode are copied one by one.
std::string file_name_fold(std::string_view s) {
    if (is_ascii(s)) return ascii_lower(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto d = aw::decode_utf8_at(s, i);
        if (!d) {
            out.push_back(s[i++]);
            continue;
        }
        aw::append_utf8(out, map_by_runs(kFoldRuns, d->cp));
        i += d->length;
    }
    return out;
}

}  // namespace aw

namespace aw {

namespace {

// The code point starting at s[i] and its length in bytes; an invalid byte
// reads as itself with length 1 (it is never white space).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) noexcept {
    if (auto c = decode_utf8_at(s, i)) {
        len = c->length;
        return c->cp;
    }
    len = 1;
    // This value is above U+10FFFF, so neither is_unicode_white_space nor is_invisible_character
    // matches it, and the byte counts as a visible non-blank.
    return 0xFFFFFFFF;
}

}  // namespace

bool is_unicode_white_space(char32_t cp) noexcept {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

bool is_invisible_character(char32_t cp) noexcept {
    struct Range {
        char32_t first;
        char32_t last;
    };
    // General_Category=Cf together with Default_Ignorable_Code_Point, sorted.
    static constexpr Range kInvisible[] = {
        {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
        {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
        {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    const auto* it = std::upper_bound(std::begin(kInvisible), std::end(kInvisible), cp,
                                      [](char32_t c, const Range& r) { return c < r.first; });
    // upper_bound finds the first range that starts after cp, so cp is invisible only if it falls
    // inside the range just before that one.
    return it != std::begin(kInvisible) && cp <= std::prev(it)->last;
}

bool has_invisible_character(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 0;
        // A byte that does not decode advances by one and never counts as invisible.
        if (is_invisible_character(decode_at(s, i, len))) return true;
        i += len;
    }
    return false;
}

std::string_view trim_unicode_space(std::string_view s) noexcept {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t len = 0;
        if (!is_unicode_white_space(decode_at(s, start, len))) break;
        start += len;
    }
    std::size_t end = start;
    for (std::size_t i = start; i < s.size();) {
        std::size_t len = 0;
        const bool blank = is_unicode_white_space(decode_at(s, i, len));
        i += len;
        // end marks the end of the last non-blank code point, so trailing blanks drop off: for "
        // ab  " start is 2 and end is 4, giving "ab".
        if (!blank) end = i;
    }
    return s.substr(start, end - start);
}

std::string_view first_unicode_word(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = 0;
        if (!is_unicode_white_space(decode_at(s, i, len))) break;
        i += len;
    }
    const std::size_t start = i;
    while (i < s.size()) {
        std::size_t len = 0;
        if (is_unicode_white_space(decode_at(s, i, len))) break;
        i += len;
    }
    // Example: " ab cd" skips one blank, stops before the second and returns "ab"; an empty or
    // all-blank text yields an empty view.
    return s.substr(start, i - start);
}

}  // namespace aw
