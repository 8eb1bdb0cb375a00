/*
 * Checks the common helpers against fixed expectations. It covers byte counts written with a comma
 * decimal and a unit, clock conversion to Unix milliseconds, the "prefix-time-counter" shape of
 * new ids and their uniqueness under concurrent calls, and the UTF-8 and ASCII text helpers. The
 * byte cases run as one parameterized suite. Each of its instances is named after its byte count.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "aw/common/text.hpp"
#include "aw/common/util.hpp"

namespace aw {
namespace {

struct BytesCase {
    std::uint64_t bytes;
    const char* text;
};

// gtest prints the parameter with this in failure output, so a failing row shows only its byte
// count.
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.bytes; }

class FormatBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(FormatBytes, WritesPortugueseNotation) { EXPECT_EQ(format_bytes(GetParam().bytes), GetParam().text); }

// 1048575 / 1024 is 1023.999…, which rounds to 1024,0 and stays in KB. 2^51 bytes give 2048,0 TB
// and the largest count gives 16777216,0 TB, so TB is the last unit and grows past 1024.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatBytes,
    ::testing::Values(BytesCase{0, "0 B"}, BytesCase{512, "512 B"}, BytesCase{1023, "1023 B"},
                      BytesCase{1024, "1,0 KB"}, BytesCase{1280, "1,2 KB"},  // exact half to the even tenth
                      BytesCase{1536, "1,5 KB"}, BytesCase{1792, "1,8 KB"},  // 1,75 -> 1,8
                      BytesCase{1048575, "1024,0 KB"},  // unit chosen before rounding
                      BytesCase{1048576, "1,0 MB"}, BytesCase{1073741824, "1,0 GB"},
                      BytesCase{1099511627776ULL, "1,0 TB"}, BytesCase{2251799813685248ULL, "2048,0 TB"},
                      BytesCase{18446744073709551615ULL, "16777216,0 TB"}),
    // Appended rather than `"b" + std::to_string(...)`: GCC 12 at -O3 takes
    // that prepend for an overlapping copy and warns (-Wrestrict).
    [](const auto& info) {
        // Gives names such as "b1024". gtest accepts only letters, digits and underscores in test
        // names, and each count is distinct, so the names are unique.
        std::string name = "b";
        name += std::to_string(info.param.bytes);
        return name;
    });

TEST(NowMs, ClockBeforeTheEpochGivesZero) {
    using namespace std::chrono;
    // A time before the epoch clamps to 0 rather than giving a negative count.
    EXPECT_EQ(unix_ms(system_clock::time_point{} - hours(24)), 0);
    EXPECT_EQ(unix_ms(system_clock::time_point{}), 0);
    // 1999 µs is 1.999 ms, so the result is 1.
    EXPECT_EQ(unix_ms(system_clock::time_point{} + microseconds(1999)), 1);  // rounds down
    // A real clock is well past 2020.
    EXPECT_GT(now_ms(), 1577836800000);
}

TEST(NewId, HasPrefixTimeAndCounter) {
    const std::int64_t before = now_ms();
    const std::string id = new_id("op");
    const std::int64_t after = now_ms();
    ASSERT_TRUE(id.starts_with("op-"));
    // Searching from index 3 skips the "op-" prefix, so this finds the dash after the time field.
    const auto second = id.find('-', 3);
    ASSERT_NE(second, std::string::npos);
    const std::int64_t t = std::stoll(id.substr(3, second - 3));
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    const std::string next = new_id("op");
    // Two consecutive calls on one thread give counters that differ by exactly one.
    EXPECT_EQ(std::stoull(next.substr(next.rfind('-') + 1)), std::stoull(id.substr(id.rfind('-') + 1)) + 1);
}

// 8 × 2000 = 16000 ids. The set keeps one copy of each, so a size of 16000 means no two were
// equal. Each thread fills a local vector and takes the mutex once, so the threads contend in
// new_id rather than on the lock.
TEST(NewId, UniqueAcrossThreadsInOneMillisecond) {
    constexpr int threads = 8, per_thread = 2000;
    std::mutex m;
    std::set<std::string> ids;
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            std::vector<std::string> local;
            for (int k = 0; k < per_thread; ++k) local.push_back(new_id("act"));
            std::lock_guard lock(m);
            ids.insert(local.begin(), local.end());
        });
    for (auto& t : pool) t.join();
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(threads * per_thread));
}

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(valid_utf8("migração"));
    EXPECT_FALSE(valid_utf8("\xC3"));            // truncated
    EXPECT_FALSE(valid_utf8("\xC0\xAF"));        // overlong
    EXPECT_FALSE(valid_utf8("\xED\xA0\x80"));    // surrogate
    EXPECT_EQ(trim("  a b \t\n"), "a b");
    EXPECT_TRUE(iequals_ascii("ChRoMe.EXE", "chrome.exe"));
}

}  // namespace
}  // namespace aw
