#include <gtest/gtest.h>

#include "aw/common/json.hpp"

namespace aw {
namespace {

TEST(StrictJson, RefusesDuplicateKeysAtAnyDepth) {
    EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})").has_value());
    EXPECT_FALSE(parse_json_strict(R"({"x":[{"b":1,"c":{"d":1,"d":1}}]})").has_value());
    EXPECT_FALSE(parse_ordered_json_strict(R"({"a":1,"a":1})").has_value());
    // The same key in sibling objects is fine.
    auto ok = parse_json_strict(R"([{"a":1},{"a":2}])");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ((*ok)[1]["a"], 2);
}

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

TEST(StrictJson, CompactWriteSurvivesInvalidUtf8) {
    json v = std::string("a\xFF");
    EXPECT_NO_THROW((void)to_compact(v));
}

}  // namespace
}  // namespace aw
