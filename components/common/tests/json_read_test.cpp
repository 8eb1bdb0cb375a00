// Records read from either JSON form, each fault in the reader's words, for
// every way a record's object and array may be judged.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/json_read.hpp"

namespace aw {
namespace {

// A record of three fields: `a` must be there, `b` may be left out of an
// object, `c` may be left out of either form.
struct Pair {
    std::string a;
    std::uint32_t b = 0;
    bool c = false;
};

// The position in this array is the index read_struct passes to the callback and the element an
// array form is read from. The first entry names no presence and acts as required, as the
// MissingRequired row shows.
constexpr StructField kFields[] = {{"a"}, {"b", FieldPresence::optional}, {"c", FieldPresence::defaulted}};

// Builds a Pair through read_struct. The callback gets each field's index and JSON value, and
// take_read stores the value into the matching member. If read_struct returns a fault, it becomes
// the unexpected error; otherwise the filled Pair is returned, with unread members still at their
// initializers.
ReadResult<Pair> read_pair(const json& v, ObjectOrder object, ArrayLength array) {
    Pair out;
    const StructShape shape{"struct Pair", kFields, object, array};
    // The callback is reached in whatever order the ObjectOrder policy chooses, so each case
    // writes only its own member and keeps no state between calls.
    auto error = read_struct(v, shape, [&](std::size_t i, const json& field) {
        switch (i) {
            case 0: return take_read(read_string(field), out.a);
            case 1: return take_read(read_u32(field), out.b);
            default: return take_read(read_bool(field), out.c);
        }
    });
    if (error) return std::unexpected(std::move(*error));
    return out;
}

// One table row: the object and array policies to read with, the JSON text, and the exact expected
// error.
struct ReadCase {
    const char* name;
    ObjectOrder object;
    ArrayLength array;
    const char* json_text;
    const char* error;  // "" when the record is read
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class RecordReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RecordReading, NamesTheFaultTheShapeMeetsFirst) {
    const ReadCase& c = GetParam();
    const auto r = read_pair(json::parse(c.json_text), c.object, c.array);
    // An empty expected error selects the success branch; every success row puts "x" in field a.
    if (*c.error == '\0') {
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r->a, "x");
    } else {
        ASSERT_FALSE(r.has_value());
        // The text must match exactly, so each row pins down which fault its policy meets first.
        EXPECT_EQ(r.error(), c.error);
    }
}

// Short aliases keep each table row to one line. There are three ways to judge an object
// (document, field_order, missing_first) and three ways to judge an array (element_by_element,
// length_first, bounded).
constexpr auto kDoc = ObjectOrder::document;
constexpr auto kField = ObjectOrder::field_order;
constexpr auto kMissing = ObjectOrder::missing_first;
constexpr auto kEach = ArrayLength::element_by_element;
constexpr auto kFirst = ArrayLength::length_first;
constexpr auto kBounded = ArrayLength::bounded;

// Rows contrast the policies on the same input. For [5], element_by_element reports the bad
// string, while length_first reports length 1 first. A four-element array reads as "expected fewer
// elements" except under bounded, which names the three-element shape instead. A non-record value
// is refused whatever the policies.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordReading,
    ::testing::Values(
        ReadCase{"ObjectWithOnlyTheRequiredField", kDoc, kEach, R"({"a":"x","other":1})", ""},
        ReadCase{"ArrayUpToTheDefaultedField", kDoc, kEach, R"(["x",1])", ""},
        ReadCase{"WholeArray", kDoc, kBounded, R"(["x",1,true])", ""},
        ReadCase{"MissingRequired", kDoc, kEach, R"({"b":1})", "missing field `a`"},
        // The document order reads `a` (a number) before it looks for what is missing.
        ReadCase{"DocumentReadsBeforeMissing", kDoc, kEach, R"({"a":5,"z":1})",
                 "invalid type: integer `5`, expected a string"},
        ReadCase{"MissingFirstNamesTheMissingField", kMissing, kEach, R"({"b":"y"})", "missing field `a`"},
        ReadCase{"FieldOrderReadsEachInTurn", kField, kEach, R"({"a":"x","b":-1})",
                 "invalid value: integer `-1`, expected u32"},
        ReadCase{"LargeFloatInFull", kDoc, kEach, R"({"a":1e15})",
                 "invalid type: floating point `1000000000000000.0`, expected a string"},
        // Element by element: the bad first value is met before the short length.
        ReadCase{"ElementByElementShort", kDoc, kEach, R"([5])", "invalid type: integer `5`, expected a string"},
        ReadCase{"ElementByElementEmpty", kDoc, kEach, "[]", "invalid length 0, expected struct Pair with 3 elements"},
        ReadCase{"ElementByElementLong", kDoc, kEach, R"(["x",1,true,0])",
                 "invalid length 4, expected fewer elements in array"},
        ReadCase{"LengthFirstShort", kDoc, kFirst, R"([5])", "invalid length 1, expected struct Pair with 3 elements"},
        ReadCase{"LengthFirstLong", kDoc, kFirst, R"([5,1,true,0])",
                 "invalid length 4, expected fewer elements in array"},
        ReadCase{"BoundedLong", kDoc, kBounded, R"(["x",1,true,0])",
                 "invalid length 4, expected struct Pair with 3 elements"},
        ReadCase{"NotARecord", kDoc, kEach, R"("x")", "invalid type: string \"x\", expected struct Pair"},
        ReadCase{"NullIsNotARecord", kMissing, kBounded, "null", "invalid type: null, expected struct Pair"}),
    [](const auto& info) { return std::string(info.param.name); });

// read_struct also takes ordered_json and a shape given only a name and its fields. Object keys
// out of declared order still land by name, so pid becomes 3 and start_time becomes 7.
TEST(RecordReading, ReadsTheSameFromAnOrderedDocument) {
    constexpr StructField fields[] = {{"pid"}, {"start_time"}};
    const StructShape shape{"struct Target", fields};
    std::uint32_t pid = 0;
    std::uint64_t start = 0;
    auto read = [&](std::size_t i, const ordered_json& f) {
        return i == 0 ? take_read(read_u32(f), pid) : take_read(read_u64(f), start);
    };
    EXPECT_EQ(read_struct(ordered_json::parse(R"({"start_time":7,"pid":3})"), shape, read), std::nullopt);
    EXPECT_EQ(pid, 3u);
    EXPECT_EQ(start, 7u);
    // The array form reads by position: 4294967296 is one past the u32 maximum, so the first
    // element's fault is what read_struct returns.
    EXPECT_EQ(read_struct(ordered_json::parse(R"([4294967296, 1])"), shape, read),
              "invalid value: integer `4294967296`, expected u32");
}

// One number checked by two readers; each column holds the decimal value read or the fault text.
struct NumberCase {
    const char* name;
    json value;
    const char* u32;  // the reader's answer: the number, or its fault
    const char* i64;
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberReading : public ::testing::TestWithParam<NumberCase> {};

// Turns a ReadResult into one comparable string: the value through std::to_string on success,
// otherwise the error text. This lets success and failure share one column.
template <class T>
std::string answer(const ReadResult<T>& r) {
    return r ? std::to_string(*r) : r.error();
}

TEST_P(NumberReading, RefusesWhatDoesNotFit) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(answer(read_u32(c.value)), c.u32);
    EXPECT_EQ(answer(read_i64(c.value)), c.i64);
}

// Limits: 4294967296 is one past the u32 maximum but fits i64, and 9223372036854775808 is one past
// the i64 maximum, so it fails both. A float or a string is the wrong type for either reader, so
// its fault says "invalid type" where an out-of-range integer says "invalid value".
INSTANTIATE_TEST_SUITE_P(
    Table, NumberReading,
    ::testing::Values(
        NumberCase{"Zero", json(0u), "0", "0"},
        // A non-negative number built in code as a signed one reads like the parsed one.
        NumberCase{"SignedPositive", json(std::int64_t{5}), "5", "5"},
        NumberCase{"Negative", json(-1), "invalid value: integer `-1`, expected u32", "-1"},
        NumberCase{"PastU32", json(4294967296u), "invalid value: integer `4294967296`, expected u32", "4294967296"},
        NumberCase{"PastI64", json(9223372036854775808u),
                   "invalid value: integer `9223372036854775808`, expected u32",
                   "invalid value: integer `9223372036854775808`, expected i64"},
        NumberCase{"Float", json(1.5), "invalid type: floating point `1.5`, expected u32",
                   "invalid type: floating point `1.5`, expected i64"},
        NumberCase{"Text", json("7"), "invalid type: string \"7\", expected u32",
                   "invalid type: string \"7\", expected i64"}),
    [](const auto& info) { return std::string(info.param.name); });

// An enumeration given by name or as {"name": null}; the expected names are
// worded by their count.
struct VariantCase {
    // One enumeration row: the accepted names, whose position is the answer, the JSON text, and
    // the index or the fault text.
    const char* name;
    std::vector<std::string_view> names;
    const char* json_text;
    std::string answer;  // the index, or the fault
};
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class VariantReading : public ::testing::TestWithParam<VariantCase> {};

// Each row is read from both json and ordered_json and must give the same answer.
TEST_P(VariantReading, ReadsTheNameInEitherForm) {
    const VariantCase& c = GetParam();
    const json v = json::parse(c.json_text);
    EXPECT_EQ(answer(read_unit_variant(v, std::span<const std::string_view>(c.names))), c.answer);
    EXPECT_EQ(answer(read_unit_variant(ordered_json::parse(c.json_text), std::span<const std::string_view>(c.names))),
              c.answer);
}

// Index 0 is "gpu" and index 1 is "windowed", so "windowed" reads as 1 and {"gpu":null} as 0.
const std::vector<std::string_view> kTwo = {"gpu", "windowed"};
// The unknown-variant rows show the expected names worded by count: one alone, two joined by "or",
// three or more after "one of". Matching is case-sensitive, so "Gpu" is unknown. The object form
// needs exactly one key, and that key's value must be null.
INSTANTIATE_TEST_SUITE_P(
    Table, VariantReading,
    ::testing::Values(VariantCase{"Name", kTwo, R"("windowed")", "1"},
                      VariantCase{"UnitObject", kTwo, R"({"gpu":null})", "0"},
                      VariantCase{"UnknownOfTwo", kTwo, R"("Gpu")", "unknown variant `Gpu`, expected `gpu` or `windowed`"},
                      VariantCase{"UnknownOfOne", {"gpu"}, R"({"x":null})", "unknown variant `x`, expected `gpu`"},
                      VariantCase{"UnknownOfThree", {"a", "b", "c"}, R"("d")",
                                  "unknown variant `d`, expected one of `a`, `b`, `c`"},
                      VariantCase{"ObjectWithValue", kTwo, R"({"gpu":true})", "invalid type: boolean `true`, expected unit"},
                      VariantCase{"ObjectWithTwoKeys", kTwo, R"({"gpu":null,"windowed":null})",
                                  "invalid value: map, expected map with a single key"},
                      VariantCase{"EmptyObject", kTwo, "{}", "invalid value: map, expected map with a single key"},
                      VariantCase{"Null", kTwo, "null", "invalid type: null, expected string or map"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aw
