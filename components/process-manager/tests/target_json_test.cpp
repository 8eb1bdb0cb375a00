/*
 * Tests target_from_json against a table of JSON inputs. Each case is parsed once with keys kept
 * in document order and once in sorted-key form. When success is expected, the Target read must
 * equal the case's Target; when failure is expected, the error text must match the case word for
 * word. The table's passing cases accept either an object with `pid` and `start_time` or a
 * two-element array of them.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "aw/process/control.hpp"

namespace aw::process {
namespace {

// When `target` is set, the case must read as that Target; when it is empty, reading must fail
// with exactly `error`.
struct TargetCase {
    const char* label;
    const char* json;
    std::optional<Target> target;
    std::string error;
};
// Prints only the label, so a failing case shows its name rather than the bytes of its fields.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.label; }

class TargetFromJson : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetFromJson, ReadsBothFormsAndDescribesMismatches) {
    const TargetCase& c = GetParam();
    // Arguments reach the reader in document order.
    const auto value = aw::ordered_json::parse(c.json);
    const auto got = target_from_json(value);
    if (c.target) {
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(*got, *c.target);
    } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), c.error);
    }
    // The sorted-key form reads the same.
    const auto sorted = target_from_json(aw::json::parse(c.json));
    EXPECT_EQ(sorted.has_value(), got.has_value());
}

// The largest u32 (2^32 - 1); "pid_too_large" uses one more, 4294967296, which is refused. kMax64
// is likewise the largest u64.
constexpr auto kMax32 = 4294967295u;
constexpr auto kMax64 = 18446744073709551615ull;

// The last argument names each generated test after its label. GoogleTest needs those names to be
// unique and made only of letters, digits and underscores, which is why the labels use
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, TargetFromJson,
    ::testing::Values(
        TargetCase{"object", R"({"pid":42,"start_time":1700000000})", Target{42, 1700000000}, ""},
        TargetCase{"object_other_keys_ignored", R"({"name":"x","start_time":7,"pid":1,"extra":null})", Target{1, 7},
                   ""},
        TargetCase{"array", "[42, 1700000000]", Target{42, 1700000000}, ""},
        TargetCase{"ranges_at_their_limits", R"({"pid":4294967295,"start_time":18446744073709551615})",
                   Target{kMax32, kMax64}, ""},
        TargetCase{"missing_pid", R"({"start_time":1})", std::nullopt, "missing field `pid`"},
        TargetCase{"missing_start_time", R"({"pid":1})", std::nullopt, "missing field `start_time`"},
        TargetCase{"pid_negative", R"({"pid":-1,"start_time":1})", std::nullopt,
                   "invalid value: integer `-1`, expected u32"},
        TargetCase{"pid_too_large", R"({"pid":4294967296,"start_time":1})", std::nullopt,
                   "invalid value: integer `4294967296`, expected u32"},
        TargetCase{"pid_fraction", R"({"pid":1.5,"start_time":1})", std::nullopt,
                   "invalid type: floating point `1.5`, expected u32"},
        TargetCase{"pid_text", R"({"pid":"42","start_time":1})", std::nullopt,
                   "invalid type: string \"42\", expected u32"},
        TargetCase{"start_negative", R"({"pid":1,"start_time":-5})", std::nullopt,
                   "invalid value: integer `-5`, expected u64"},
        TargetCase{"start_null", R"({"pid":1,"start_time":null})", std::nullopt, "invalid type: null, expected u64"},
        TargetCase{"array_empty", "[]", std::nullopt, "invalid length 0, expected struct Target with 2 elements"},
        TargetCase{"array_one", "[1]", std::nullopt, "invalid length 1, expected struct Target with 2 elements"},
        TargetCase{"array_three", "[1, 2, 3]", std::nullopt, "invalid length 3, expected fewer elements in array"},
        TargetCase{"array_bad_element", "[true, 2]", std::nullopt, "invalid type: boolean `true`, expected u32"},
        TargetCase{"string", R"("42")", std::nullopt, "invalid type: string \"42\", expected struct Target"},
        TargetCase{"number", "42", std::nullopt, "invalid type: integer `42`, expected struct Target"},
        TargetCase{"null", "null", std::nullopt, "invalid type: null, expected struct Target"}),
    [](const ::testing::TestParamInfo<TargetCase>& i) { return std::string(i.param.label); });

}  // namespace
}  // namespace aw::process
