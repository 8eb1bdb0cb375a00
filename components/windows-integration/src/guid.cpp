/*
 * Converts a Guid to and from its 36-character hyphenated hex text. Formatting writes upper-case
 * digits, and parsing accepts either case.
 */
#include <fmt/format.h>

#include "aw/win/power.hpp"

namespace aw::win {

std::string guid_text(const Guid& g) {
    // data4's first two bytes come before the fourth hyphen and the other six after it, e.g.
    // "00000000-0000-0000-0000-000000000000".
    return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", g.data1, g.data2,
                       g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                       g.data4[7]);
}

std::optional<Guid> parse_guid(std::string_view t) {
    // Length and hyphen positions are checked first, so the hex reads below stay inside the text.
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return std::nullopt;
    // Reads at most 8 digits, so a 64-bit accumulator cannot overflow; any non-hex character makes
    // the whole parse fail.
    auto hex = [&](std::size_t pos, std::size_t len) -> std::optional<std::uint64_t> {
        std::uint64_t v = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            const char c = t[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return std::nullopt;
            v = (v << 4) | static_cast<std::uint64_t>(d);
        }
        return v;
    };
    Guid g;
    const auto d1 = hex(0, 8);
    const auto d2 = hex(9, 4);
    const auto d3 = hex(14, 4);
    if (!d1 || !d2 || !d3) return std::nullopt;
    g.data1 = static_cast<std::uint32_t>(*d1);
    g.data2 = static_cast<std::uint16_t>(*d2);
    g.data3 = static_cast<std::uint16_t>(*d3);
    // Positions of the eight two-digit bytes, skipping the hyphen at index 23.
    static constexpr std::size_t kBytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (std::size_t i = 0; i < 8; ++i) {
        const auto b = hex(kBytePos[i], 2);
        if (!b) return std::nullopt;
        g.data4[i] = static_cast<std::uint8_t>(*b);
    }
    return g;
}

}  // namespace aw::win
