// Unicode White_Space trimming and the first word, shared by command lines
// and the names users type.
#include <gtest/gtest.h>

#include <string>

#include "aw/common/unicode.hpp"

namespace aw {
namespace {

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

INSTANTIATE_TEST_SUITE_P(
    Table, UnicodeSpace,
    ::testing::Values(TrimCase{"Ascii", " \t a b \n", "a b", "a"},
                      TrimCase{"NoBreakAndIdeographic", "\xC2\xA0steam.exe\xE3\x80\x80", "steam.exe", "steam.exe"},
                      TrimCase{"ZeroWidthSpaceIsNotWhiteSpace", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},
                      TrimCase{"InvalidByteIsKept", " \xFF ", "\xFF", "\xFF"},
                      TrimCase{"OnlySpace", " \xE2\x80\xA8 ", "", ""}, TrimCase{"Empty", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aw
