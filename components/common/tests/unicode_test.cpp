// Unicode White_Space trimming and the first word, shared by command lines
// and the names users type.
#include <gtest/gtest.h>

#include <string>

#include "aw/common/unicode.hpp"

namespace aw {
namespace {

// One text with the exact results of trim_unicode_space and first_unicode_word.
struct TrimCase {
    const char* name;
    std::string text;
    std::string trimmed;
    std::string first_word;
};
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class UnicodeSpace : public ::testing::TestWithParam<TrimCase> {};

TEST_P(UnicodeSpace, TrimsAndSplitsOnWhiteSpaceOnly) {
    const auto& c = GetParam();
    EXPECT_EQ(trim_unicode_space(c.text), c.trimmed);
    EXPECT_EQ(first_unicode_word(c.text), c.first_word);
}

// A zero-width space is not White_Space, so it stays in the text and in the word. An invalid byte
// counts as a non-space and is kept. Text made only of white space trims to empty, and so does
// empty text.
INSTANTIATE_TEST_SUITE_P(
    Table, UnicodeSpace,
    ::testing::Values(TrimCase{"Ascii", " \t a b \n", "a b", "a"},
                      TrimCase{"NoBreakAndIdeographic", "\xC2\xA0steam.exe\xE3\x80\x80", "steam.exe", "steam.exe"},
                      TrimCase{"ZeroWidthSpaceIsNotWhiteSpace", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},
                      TrimCase{"InvalidByteIsKept", " \xFF ", "\xFF", "\xFF"},
                      TrimCase{"OnlySpace", " \xE2\x80\xA8 ", "", ""}, TrimCase{"Empty", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvisibleCase {
    const char* name;
    std::string text;
    bool invisible;
};
void PrintTo(const InvisibleCase& c, std::ostream* os) { *os << c.name; }

class InvisibleCharacters : public ::testing::TestWithParam<InvisibleCase> {};

TEST_P(InvisibleCharacters, AreFoundAnywhereInTheText) {
    EXPECT_EQ(has_invisible_character(GetParam().text), GetParam().invisible);
}

// One invisible code point anywhere is enough to flag the text. The false rows show that no-break
// space, private use, accented and other scripts, invalid bytes and empty text are not flagged.
INSTANTIATE_TEST_SUITE_P(
    Table, InvisibleCharacters,
    ::testing::Values(InvisibleCase{"RightToLeftOverride", "game\u202Eexe.scr", true},
                      InvisibleCase{"ZeroWidthSpace", "\u200B", true},
                      InvisibleCase{"ByteOrderMark", "\uFEFFsteam.exe", true},
                      InvisibleCase{"ZeroWidthJoinerAtTheEnd", "a.exe\u200D", true},
                      InvisibleCase{"SoftHyphen", "dis\u00ADcord.exe", true},
                      InvisibleCase{"WordJoiner", "a\u2060b", true},
                      InvisibleCase{"IsolateControl", "\u2066a\u2069", true},
                      InvisibleCase{"ArabicLetterMark", "a\u061Cb", true},
                      InvisibleCase{"VariationSelector", "a\uFE0Fb", true},
                      InvisibleCase{"HangulFiller", "\u3164", true},
                      InvisibleCase{"TagCharacter", "a\U000E0041", true},
                      InvisibleCase{"AccentedAndOtherScripts", "éditeur-Ωmega-ゲーム.exe", false},
                      InvisibleCase{"NoBreakSpaceIsWhiteSpaceNotInvisible", "a\u00A0b", false},
                      InvisibleCase{"PrivateUseAreaIsNotInvisible", "a\uE000b", false},
                      InvisibleCase{"InvalidBytes", "a\xFF\xFE" "b", false}, InvisibleCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks both ends of each range: 0x200B to 0x200F is invisible but 0x2010 is not, 0x202A to
// 0x202E is invisible while 0x2029 and 0x202F are not, and the last range includes 0xE0FFF but
// stops before 0xE1000. Code point 0 is not invisible.
TEST(InvisibleCharacters, EdgesOfTheRanges) {
    EXPECT_FALSE(is_invisible_character(0x200A));  // hair space: white space
    EXPECT_TRUE(is_invisible_character(0x200B));
    EXPECT_TRUE(is_invisible_character(0x200F));
    EXPECT_FALSE(is_invisible_character(0x2010));
    EXPECT_FALSE(is_invisible_character(0x2029));
    EXPECT_TRUE(is_invisible_character(0x202A));
    EXPECT_TRUE(is_invisible_character(0x202E));
    EXPECT_FALSE(is_invisible_character(0x202F));
    EXPECT_TRUE(is_invisible_character(0xE0FFF));
    EXPECT_FALSE(is_invisible_character(0xE1000));
    EXPECT_FALSE(is_invisible_character(0));
}

}  // namespace
}  // namespace aw
