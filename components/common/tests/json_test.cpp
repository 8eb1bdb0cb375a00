/*
 * Checks the strict and later-wins JSON readers against nlohmann's own parser. The strict readers
 * refuse a repeated key at any depth and name it. For any other text they must give the same
 * document as Json::parse, or the same exception text, for both json and ordered_json. The
 * later-wins readers keep the later value in the first key's place and report, for each top-level
 * member, its first repeated key. Compact output keeps key order for ordered_json but sorts keys
 * for json.
 */
#include <gtest/gtest.h>

#include "aw/common/json.hpp"

namespace aw {
namespace {

// Repeats are caught inside arrays and nested objects. The check is per object, so siblings may
// share keys.
TEST(StrictJson, RefusesDuplicateKeysAtAnyDepth) {
    EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})").has_value());
    EXPECT_FALSE(parse_json_strict(R"({"x":[{"b":1,"c":{"d":1,"d":1}}]})").has_value());
    EXPECT_FALSE(parse_ordered_json_strict(R"({"a":1,"a":1})").has_value());
    // The same key in sibling objects is fine.
    auto ok = parse_json_strict(R"([{"a":1},{"a":2}])");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ((*ok)[1]["a"], 2);
}

// "1 2" is refused as text after a complete value, while whitespace around a single value,
// including a final newline, is accepted.
TEST(StrictJson, RefusesTrailingGarbageAndBrokenText) {
    EXPECT_FALSE(parse_json_strict("{").has_value());
    EXPECT_FALSE(parse_json_strict("1 2").has_value());
    EXPECT_TRUE(parse_json_strict("  {\"a\": null}  \n").has_value());
}

TEST(StrictJson, OrderedKeepsDeclaredOrderGenericSortsKeys) {
    auto o = parse_ordered_json_strict(R"({"b":1,"a":2})");
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(to_compact(*o), R"({"b":1,"a":2})");
    auto g = parse_json_strict(R"({"b":1,"a":2})");
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(to_compact(*g), R"({"a":2,"b":1})");
}

// Text without a repeated key reads as the library's own reader reads it:
// the same document, or the same error text.
struct ReadCase {
    const char* label;
    const char* text;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class StrictJsonReads : public ::testing::TestWithParam<ReadCase> {};

// If the library's parser throws, the reader must fail with exactly e.what(). Otherwise the reader
// must succeed and equal the library's document both as a value and as compact text. An ASSERT
// inside the try leaves only this helper.
template <class Json>
void expect_as_the_library(std::string_view text, const ReadResult<Json>& read) {
    try {
        const Json expected = Json::parse(text);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, expected);
        EXPECT_EQ(to_compact(*read), to_compact(expected));
    } catch (const nlohmann::json::exception& e) {
        // The streamed text is only evaluated when the assertion fails, that is when read does
        // hold a value.
        ASSERT_FALSE(read.has_value()) << to_compact(*read);
        EXPECT_EQ(read.error(), e.what());
    }
}

TEST_P(StrictJsonReads, AsTheLibrarysOwnReader) {
    const std::string_view text = GetParam().text;
    expect_as_the_library(text, parse_json_strict(text));
    expect_as_the_library(text, parse_ordered_json_strict(text));
}

// Rows cover valid documents, including 18446744073709551615 as the largest unsigned 64-bit value.
// They also cover each kind of broken text (empty, unclosed, trailing text, two values, a bad
// literal, a real that overflows, a comment, a trailing comma), so the error messages must match
// the library's too.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictJsonReads,
    ::testing::Values(ReadCase{"scalar", "42"}, ReadCase{"negative", "-7"}, ReadCase{"large_unsigned", "18446744073709551615"},
                      ReadCase{"real", "0.1"}, ReadCase{"string_escapes", R"("a\u00e9\n\"")"},
                      ReadCase{"empty_containers", R"({"a":{},"b":[],"c":[[],{}]})"},
                      ReadCase{"nested", R"({"z":[1,{"y":[true,false,null,{"x":"w"}]},2.5],"a":{"b":{"c":{}}}})"},
                      ReadCase{"sibling_objects_share_keys", R"([{"a":1},{"a":2,"b":{"a":3}}])"},
                      ReadCase{"key_order", R"({"b":1,"a":2,"c":3})"},
                      ReadCase{"whitespace", " \n\t{ \"a\" : [ 1 , 2 ] }\r\n "},
                      ReadCase{"empty_text", ""}, ReadCase{"unclosed", R"({"a":[1,2)"},
                      ReadCase{"trailing_text", R"({"a":1} x)"}, ReadCase{"two_values", "1 2"},
                      ReadCase{"bad_literal", "[tru]"}, ReadCase{"overflowing_real", "[1e999]"},
                      ReadCase{"comment", "/* no */ 1"}, ReadCase{"trailing_comma", "[1,]"}),
    [](const ::testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.label); });

// The message names the repeated key found inside the nested object. A long key is named whole,
// just as a short one is.
TEST(StrictJson, TheRepeatedKeyIsNamed) {
    EXPECT_EQ(parse_json_strict(R"({"x":[{"b":1,"c":{"d":1,"d":1}}]})").error(), "duplicate field `d`");
    EXPECT_EQ(parse_ordered_json_strict(R"({"long key past a short string":1,"long key past a short string":2})").error(),
              "duplicate field `long key past a short string`");
}

// A repeated key keeps its later value in the place of its first, and each
// top-level member holding a repeat is named once, with its first repeat.
struct LaterCase {
    // One later-wins row: the input, the expected ordered compact result, and the expected
    // (top-level member, first repeated key) pairs.
    const char* label;
    const char* text;
    const char* read;  // compact, ordered
    std::vector<RepeatedKey> repeated;
};
void PrintTo(const LaterCase& c, std::ostream* os) { *os << c.label; }

class LaterWins : public ::testing::TestWithParam<LaterCase> {};

// Only the generic reader fills the repeat list. Its document is compared with json::parse of the
// expected text, because json sorts keys and that text is written in ordered form.
TEST_P(LaterWins, KeepsTheLaterValueAndNamesWhereTheRepeatSits) {
    const LaterCase& c = GetParam();
    std::vector<RepeatedKey> repeated;
    auto generic = parse_json_later_wins(c.text, repeated);
    ASSERT_TRUE(generic.has_value()) << generic.error();
    EXPECT_EQ(repeated, c.repeated);
    auto ordered = parse_ordered_json_later_wins(c.text);
    ASSERT_TRUE(ordered.has_value()) << ordered.error();
    EXPECT_EQ(to_compact(*ordered), c.read);
    EXPECT_EQ(*generic, json::parse(c.read));
}

// In FirstRepeatOfAMemberOnly, member n repeats both a and b, but only {n, a} is reported. When
// the top level is an array, as in ArrayAtTheTop, the pair holds the repeated key in both places,
// {a, a}, just as a repeat of a top-level key does in TopLevel.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaterWins,
    ::testing::Values(
        LaterCase{"None", R"({"b":1,"a":{"c":2}})", R"({"b":1,"a":{"c":2}})", {}},
        LaterCase{"TopLevel", R"({"n":1,"m":0,"n":2})", R"({"n":2,"m":0})", {{"n", "n"}}},
        LaterCase{"InsideAMember", R"({"n":{"a":1,"a":{"x":[1]}},"m":[{"b":1,"b":2}]})",
                  R"({"n":{"a":{"x":[1]}},"m":[{"b":2}]})", {{"n", "a"}, {"m", "b"}}},
        LaterCase{"FirstRepeatOfAMemberOnly", R"({"n":{"a":1,"a":2,"b":1,"b":2}})", R"({"n":{"a":2,"b":2}})",
                  {{"n", "a"}}},
        LaterCase{"ArrayAtTheTop", R"([{"a":1,"a":2}])", R"([{"a":2}])", {{"a", "a"}}}),
    [](const ::testing::TestParamInfo<LaterCase>& i) { return std::string(i.param.label); });

// Later-wins waives only repeated keys: an unfinished object and two values in a row are still
// refused.
TEST(LaterWinsJson, BrokenTextIsStillRefused) {
    std::vector<RepeatedKey> repeated;
    EXPECT_FALSE(parse_json_later_wins(R"({"a":1,"a":)", repeated).has_value());
    EXPECT_FALSE(parse_ordered_json_later_wins("1 2").has_value());
}

// Compact writing must not throw on a string holding a byte that is not valid UTF-8.
TEST(StrictJson, CompactWriteSurvivesInvalidUtf8) {
    json v = std::string("a\xFF");
    EXPECT_NO_THROW((void)to_compact(v));
}

}  // namespace
}  // namespace aw
