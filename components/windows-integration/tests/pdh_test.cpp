/*
 * Tests the PDH helpers against FakeQuery, which answers from fields the test fills in and records
 * the format flags and buffer sizes it is asked for. add_counter is checked for what it logs when
 * a counter is missing, and counter_value for which statuses yield a number. counter_array and
 * ArrayReader are checked for the size-probe-then-read pattern and for which instances they keep,
 * and to_u64_saturating for its clamping. Each test builds a fresh FakeQuery; only the reader test
 * keeps one ArrayReader across many queries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <ostream>

#include "aw/common/log.hpp"
#include "aw/win/pdh.hpp"

namespace aw::win {
namespace {

// A query whose answers the test sets; it records the calls it gets.
class FakeQuery final : public CounterQuery {
public:
    // The transparent std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, CounterHandle, std::less<>> known;
    FormattedValue value;
    // The default is more_data with zero bytes, the probe answer that must not lead to a second
    // call.
    ArraySize size{pdh_status::more_data, 0, 0};
    ArrayRead array;
    // One entry per formatted_array call, so a test sees whether the second call was made and with
    // what buffer size.
    std::vector<std::uint32_t> array_buffer_sizes;
    // Every call appends its format flags, so a test can check both how many calls were made and
    // which flags were used.
    std::vector<std::uint32_t> formats;

    std::expected<CounterHandle, PdhStatus> add_english_counter(std::string_view path) override {
        auto it = known.find(path);
        if (it == known.end()) return std::unexpected(pdh_status::no_counter);
        return it->second;
    }
    PdhStatus collect() override { return pdh_status::success; }
    FormattedValue formatted_value(CounterHandle, std::uint32_t format) override {
        formats.push_back(format);
        return value;
    }
    ArraySize formatted_array_size(CounterHandle, std::uint32_t format) override {
        formats.push_back(format);
        return size;
    }
    ArrayRead formatted_array(CounterHandle, std::uint32_t format, std::uint32_t buffer_size) override {
        formats.push_back(format);
        array_buffer_sizes.push_back(buffer_size);
        return array;
    }
};

// Builds one array entry as name, per-instance status and value.
CounterItem item(std::u16string name, PdhStatus cstatus, double v) { return CounterItem{std::move(name), cstatus, v}; }

TEST(PdhAddCounter, MissingCounterIsAbsentAndLogsOneDebugEvent) {
    log::CaptureSink sink;
    FakeQuery q;
    q.known.emplace("\\Processor Information(_Total)\\% Processor Utility", CounterHandle{7});

    EXPECT_EQ(pdh::add_counter(q, "\\Processor Information(_Total)\\% Processor Utility"), CounterHandle{7});
    // A counter that is found must log nothing; only a missing one produces a record.
    EXPECT_TRUE(sink.records().empty());

    EXPECT_EQ(pdh::add_counter(q, "\\Thermal Zone Information(*)\\Temperature"), std::nullopt);
    const auto records = sink.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Debug);
    EXPECT_EQ(records[0].target, "aw_win::pdh");
    EXPECT_EQ(records[0].message, "contador PDH indisponível");
    // The path is the only field: the PDH status is not reported.
    EXPECT_EQ(records[0].fields_json,
              R"({"message":"contador PDH indisponível","path":"\\Thermal Zone Information(*)\\Temperature"})");
}

struct ValueCase {
    const char* label;
    bool present;
    FormattedValue answer;
    std::optional<double> expected;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.label; }

class PdhCounterValue : public ::testing::TestWithParam<ValueCase> {};

// A value comes back only when the call status is success and the counter status is valid_data or
// new_data. With no handle no query call is made at all.
TEST_P(PdhCounterValue, CountsOnlyValidStatuses) {
    const ValueCase& c = GetParam();
    FakeQuery q;
    q.value = c.answer;
    const auto got = pdh::counter_value(q, c.present ? std::optional(CounterHandle{1}) : std::nullopt);
    EXPECT_EQ(got, c.expected);
    if (c.present) {
        // Always a double with no cap at 100.
        ASSERT_EQ(q.formats.size(), 1u);
        // The present cases expect this one flag value on their single call.
        EXPECT_EQ(q.formats[0], 0x8200u);
    } else {
        EXPECT_TRUE(q.formats.empty());
    }
}

// above_100_uncapped shows that values are not clamped to 100, and call_failed shows that a valid
// counter status does not rescue a failed call.
INSTANTIATE_TEST_SUITE_P(
    Table, PdhCounterValue,
    ::testing::Values(
        ValueCase{"valid_data", true, {pdh_status::success, pdh_status::valid_data, 42.5}, 42.5},
        ValueCase{"new_data", true, {pdh_status::success, pdh_status::new_data, 7}, 7.0},
        ValueCase{"above_100_uncapped", true, {pdh_status::success, pdh_status::valid_data, 131.25}, 131.25},
        ValueCase{"invalid_cstatus", true, {pdh_status::success, pdh_status::invalid_cdata, 3}, std::nullopt},
        ValueCase{"no_instance", true, {pdh_status::success, pdh_status::no_instance, 3}, std::nullopt},
        ValueCase{"call_failed", true, {pdh_status::invalid_data, pdh_status::valid_data, 3}, std::nullopt},
        ValueCase{"counter_absent", false, {pdh_status::success, pdh_status::valid_data, 3}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

struct ArrayCase {
    const char* label;
    ArraySize size;
    ArrayRead read;
    std::vector<pdh::InstanceValue> expected;
    std::optional<std::uint32_t> buffer;  // the size of the second call, when it is made
};
void PrintTo(const ArrayCase& c, std::ostream* os) { *os << c.label; }

class PdhCounterArray : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(PdhCounterArray, KeepsValidInstancesInOrder) {
    const ArrayCase& c = GetParam();
    FakeQuery q;
    q.size = c.size;
    q.array = c.read;
    EXPECT_EQ(pdh::counter_array(q, CounterHandle{3}), c.expected);
    if (c.buffer) {
        ASSERT_EQ(q.array_buffer_sizes.size(), 1u);  // no retry with a larger buffer
        EXPECT_EQ(q.array_buffer_sizes[0], *c.buffer);
    } else {
        EXPECT_TRUE(q.array_buffer_sizes.empty());
    }
}

// A high surrogate followed by a normal unit is invalid UTF-16; the case expects the name to
// become empty while the instance and its value are kept.
const char16_t kLoneSurrogate[] = {u'g', u'p', 0xD800, u'u', 0};

// The expected buffer sizes match the probed byte count rounded up to a multiple of 8 (100 gives
// 104, 9 gives 16, 64 stays 64). A probe status other than more_data, or more_data with zero
// bytes, gives an empty result with no second call, and a second call that does not return success
// empties the result even when it has items. Instances with other statuses are dropped, duplicates
// and order are kept, and a name ends at its first NUL.
const ArrayCase kArrayCases[] = {
        ArrayCase{"mixed_statuses",
                  {pdh_status::more_data, 100, 4},
                  {pdh_status::success,
                   {item(u"eth0", pdh_status::valid_data, 10), item(u"wlan0", pdh_status::invalid_cdata, 99),
                    item(u"usb0", pdh_status::new_data, 3), item(u"vpn", pdh_status::no_instance, 5)}},
                  {{"eth0", 10}, {"usb0", 3}},
                  104},
        ArrayCase{"duplicate_names_kept_in_order",
                  {pdh_status::more_data, 64, 3},
                  {pdh_status::success,
                   {item(u"\\_TZ.TZ00", pdh_status::valid_data, 318.15), item(u"\\_TZ.TZ00", pdh_status::valid_data, 320),
                    item(u"\\_TZ.TZ01", pdh_status::valid_data, 300)}},
                  {{"\\_TZ.TZ00", 318.15}, {"\\_TZ.TZ00", 320}, {"\\_TZ.TZ01", 300}},
                  64},
        ArrayCase{"invalid_utf16_name_becomes_empty",
                  {pdh_status::more_data, 9, 2},
                  {pdh_status::success,
                   {item(kLoneSurrogate, pdh_status::valid_data, 1), item(u"ok", pdh_status::valid_data, 2)}},
                  {{"", 1}, {"ok", 2}},
                  16},
        ArrayCase{"name_ends_at_nul", {pdh_status::more_data, 8, 1},
                  {pdh_status::success, {item(std::u16string(u"gpu\0junk", 8), pdh_status::valid_data, 4)}},
                  {{"gpu", 4}}, 8},
        ArrayCase{"no_instances", {pdh_status::success, 0, 0}, {}, {}, std::nullopt},
        ArrayCase{"more_data_but_no_size", {pdh_status::more_data, 0, 0}, {}, {}, std::nullopt},
        ArrayCase{"probe_refused", {pdh_status::not_implemented, 0, 0}, {}, {}, std::nullopt},
        ArrayCase{"invalid_handle", {pdh_status::invalid_handle, 0, 0}, {}, {}, std::nullopt},
        ArrayCase{"second_call_fails",
                  {pdh_status::more_data, 40, 1},
                  {pdh_status::more_data, {item(u"x", pdh_status::valid_data, 1)}},
                  {},
                  40},
};

INSTANTIATE_TEST_SUITE_P(Table, PdhCounterArray, ::testing::ValuesIn(kArrayCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A reader kept for a counter read again and again gives each read what a
// first read would: a name it already has at a place stands only for itself.
TEST(PdhArrayReader, EachReadAsIfItWereTheFirst) {
    // The cases run forward, then reversed, then forward again, so each case follows different
    // reads on the same reader.
    std::vector<const ArrayCase*> order;
    for (const ArrayCase& c : kArrayCases) order.push_back(&c);
    for (auto c = std::rbegin(kArrayCases); c != std::rend(kArrayCases); ++c) order.push_back(&*c);
    for (const ArrayCase& c : kArrayCases) order.push_back(&c);
    // Two names of one length that trade places.
    const ArrayCase swapped{"swapped",
                            {pdh_status::more_data, 64, 2},
                            {pdh_status::success,
                             {item(u"usb0", pdh_status::valid_data, 1), item(u"eth0", pdh_status::valid_data, 2)}},
                            {{"usb0", 1}, {"eth0", 2}},
                            64};
    // Placed right after the first case, so names of one length trade places between two
    // consecutive reads.
    order.insert(order.begin() + 1, &swapped);
    pdh::ArrayReader reader;
    for (const ArrayCase* c : order) {
        // A fresh query per read; only the reader carries over, so any leak between reads can come
        // only from it.
        FakeQuery q;
        q.size = c->size;
        q.array = c->read;
        EXPECT_EQ(reader.read(q, CounterHandle{3}), c->expected) << c->label;
    }
}

struct U64Case {
    const char* label;
    double in;
    std::uint64_t out;
};
void PrintTo(const U64Case& c, std::ostream* os) { *os << c.label; }

class PdhToU64 : public ::testing::TestWithParam<U64Case> {};

// Values are truncated toward zero; negatives and NaN give 0, and infinity or anything at or
// beyond 2^64 gives the largest uint64.
TEST_P(PdhToU64, TruncatesAndSaturates) { EXPECT_EQ(pdh::to_u64_saturating(GetParam().in), GetParam().out); }

// 18446744073709549568 is the largest double below 2^64, so it must convert exactly instead of
// saturating.
INSTANTIATE_TEST_SUITE_P(
    Table, PdhToU64,
    ::testing::Values(U64Case{"truncates", 1234.99, 1234}, U64Case{"zero", 0.0, 0}, U64Case{"negative", -5.5, 0},
                      U64Case{"nan", std::nan(""), 0},
                      U64Case{"infinity", std::numeric_limits<double>::infinity(),
                              std::numeric_limits<std::uint64_t>::max()},
                      U64Case{"beyond_range", 1e20, std::numeric_limits<std::uint64_t>::max()},
                      U64Case{"largest_below_2_64", 18446744073709549568.0, 18446744073709549568ULL}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace aw::win
