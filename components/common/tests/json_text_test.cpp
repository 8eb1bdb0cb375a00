// The one description of an unexpected JSON value, whichever reader met it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "aw/common/json_text.hpp"

namespace aw {
namespace {

// One value: its JSON text and the description both kinds of document must produce.
struct ValueCase {
    const char* name;
    const char* json_text;
    const char* described;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class UnexpectedJsonValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(UnexpectedJsonValue, ReadsTheSameFromEitherKindOfDocument) {
    const auto& c = GetParam();
    EXPECT_EQ(unexpected_json_value(json::parse(c.json_text)), c.described);
    EXPECT_EQ(unexpected_json_value(ordered_json::parse(c.json_text)), c.described);
}

// Floats are written in full decimal with at least one fractional digit: 60.0 keeps ".0", 1e15 is
// spelled out, 1e-7 becomes 0.0000001. A string is quoted with double quotes, other scalars sit in
// backticks, and arrays and objects are named only by kind.
INSTANTIATE_TEST_SUITE_P(
    Table, UnexpectedJsonValue,
    ::testing::Values(ValueCase{"Null", "null", "null"}, ValueCase{"True", "true", "boolean `true`"},
                      ValueCase{"Unsigned", "5", "integer `5`"}, ValueCase{"Negative", "-7", "integer `-7`"},
                      ValueCase{"Fraction", "1.5", "floating point `1.5`"},
                      ValueCase{"WholeFloat", "60.0", "floating point `60.0`"},
                      // Not "1e+15" in one reader and "1000000000000000.0" in another.
                      ValueCase{"LargeFloat", "1e15", "floating point `1000000000000000.0`"},
                      ValueCase{"SmallFloat", "1e-7", "floating point `0.0000001`"},
                      ValueCase{"NegativeSmall", "-1.25e-5", "floating point `-0.0000125`"},
                      ValueCase{"String", "\"60\"", "string \"60\""}, ValueCase{"Array", "[1]", "sequence"},
                      ValueCase{"Object", "{\"a\":1}", "map"}),
    [](const auto& info) { return std::string(info.param.name); });

// An invalid byte inside a string is replaced in the description rather than causing a throw.
TEST(UnexpectedJsonValue, InvalidUtf8InAStringIsReplacedNotThrown) {
    EXPECT_EQ(unexpected_json_value(json(std::string("a\xff"))), "string \"a\xEF\xBF\xBD\"");
}

// invalid_json_type puts "invalid type: " before the description and ", expected " plus the wanted
// type after it.
TEST(UnexpectedJsonValue, InvalidTypeNamesWhatWasExpected) {
    EXPECT_EQ(invalid_json_type(json(1e15), "u32"), "invalid type: floating point `1000000000000000.0`, expected u32");
}

// float_text must read back exactly through strtod for values needing many digits, a value past
// 1e21, the smallest subnormal and the largest double.
TEST(FloatText, ReadsBackAsTheSameNumber) {
    for (double d : {0.1, 2.0 / 3.0, 123456.789, 1e21, 5e-324, std::numeric_limits<double>::max()})
        EXPECT_EQ(std::strtod(float_text(d).c_str(), nullptr), d) << float_text(d);
}

}  // namespace
}  // namespace aw
