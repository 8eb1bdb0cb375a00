#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "aw/common/unicode.hpp"

namespace aw {
namespace {

// One row: a label for the test name, the UTF-8 input and the exact lowered output.
struct LowerCase {
    const char* label;
    std::string input;
    std::string expected;
};
void PrintTo(const LowerCase& c, std::ostream* os) { *os << c.label; }

class UnicodeLower : public ::testing::TestWithParam<LowerCase> {};

TEST_P(UnicodeLower, MapsAsTheFullUnicodeMappingDoes) {
    EXPECT_EQ(unicode_lower(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeLower,
    ::testing::Values(LowerCase{"ascii", "MsMpEng.EXE", "msmpeng.exe"},
                      LowerCase{"latin_accents", "ÁRVORE-ÇÃO.EXE", "árvore-ção.exe"},
                      LowerCase{"latin_extended", "ŁÓDŹ.exe", "łódź.exe"},
                      LowerCase{"cyrillic", "ПРИВЕТ.EXE", "привет.exe"},
                      LowerCase{"greek_final_sigma", "ΟΔΟΣ.exe", "οδος.exe"},
                      LowerCase{"greek_sigma_inside_word", "ΣΑΣ", "σας"},
                      LowerCase{"lone_sigma", "Σ", "σ"},
                      LowerCase{"dotted_capital_i_expands", "İZMİR", "i\u0307zmi\u0307r"},
                      LowerCase{"fullwidth", "ＡＢＣ", "ａｂｃ"},
                      LowerCase{"deseret_four_bytes", "\U00010400", "\U00010428"},
                      LowerCase{"already_lower_and_digits", "chrome_1.exe", "chrome_1.exe"},
                      LowerCase{"invalid_bytes_kept", std::string("AB\xFF\xC3", 4), std::string("ab\xFF\xC3", 4)}),
    [](const ::testing::TestParamInfo<LowerCase>& i) { return std::string(i.param.label); });

}  // namespace
}  // namespace aw
