/*
 * Checks UTF-8/UTF-16 conversion both ways. A parameterized suite feeds each case to the encoder,
 * the lenient decoder and the strict decoder. A plain test checks that invalid input becomes
 * U+FFFD and that the strict decoder refuses it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "src/utf16.hpp"

namespace aw::win {
namespace {

// Texts whose ASCII start goes across unit by unit and whose rest is decoded:
// both parts, and where one ends and the other begins, must come out whole.
struct Utf16Case {
    // Serves both as the printed case name and as the generated test-name suffix.
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Lets gtest print a failing case by name rather than by its raw bytes.
void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf16RoundTrip : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16RoundTrip, BothWays) {
    const Utf16Case& c = GetParam();
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
    // For valid input the strict decoder must agree with the lenient one and return a value.
    EXPECT_EQ(utf16_to_utf8_strict(c.utf16), std::optional<std::string>(c.utf8));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16RoundTrip,
    ::testing::Values(Utf16Case{"Empty", "", u""},
                      Utf16Case{"Ascii", "pid_1234_luid_0x0_phys_0_eng_0_engtype_3D", u"pid_1234_luid_0x0_phys_0_eng_0_engtype_3D"},
                      Utf16Case{"AccentFirst", "\xC3\xa9t\xC3\xa9", u"\u00e9t\u00e9"},
                      Utf16Case{"AccentAfterAscii", "Configura\xC3\xA7\xC3\xB5" "es", u"Configura\u00e7\u00f5es"},
                      Utf16Case{"SurrogatePairAfterAscii", "ab\xF0\x9F\x98\x80" "c", u"ab\U0001F600c"}),
    [](const ::testing::TestParamInfo<Utf16Case>& i) { return std::string(i.param.name); });

TEST(Utf16Invalid, ReplacedAfterAnAsciiStart) {
    EXPECT_EQ(utf8_to_utf16("ab\xFF" "c"), u"ab\uFFFDc");
    // A lone high surrogate: the lenient decoder writes the three UTF-8 bytes of U+FFFD, and the
    // strict one returns nullopt.
    const std::u16string lone = std::u16string(u"ab") + char16_t(0xD800) + u"c";
    EXPECT_EQ(utf16_to_utf8(lone), "ab\xEF\xBF\xBD" "c");
    EXPECT_EQ(utf16_to_utf8_strict(lone), std::nullopt);
}

}  // namespace
}  // namespace aw::win
