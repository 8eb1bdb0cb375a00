/*
 * Checks TickGuard, which runs one step of a thread's loop, catches whatever the step throws,
 * returns whether it succeeded and counts failures in a row. A failure is logged at Error with the
 * thread name and the exception text. Each kind of failure is logged at most once a minute by the
 * guard's clock, and the next line for that kind carries how many repeats were omitted. Different
 * exception types count as different kinds even with the same text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "aw/common/log.hpp"
#include "aw/common/tick_guard.hpp"

namespace aw {
namespace {

// A monotonic clock the test moves by hand.
class StepClock final : public Clock {
public:
    // Only mono_us is driven here. sleep_ms advances it without waiting, so minutes pass at once;
    // the clock starts at 5 s rather than 0.
    std::int64_t wall_ms() override { return 0; }
    std::int64_t mono_us() override { return now_us; }
    void sleep_ms(std::int64_t ms) override { now_us += ms * 1000; }
    std::int64_t now_us = 5'000'000;
};

class TickGuardTest : public ::testing::Test {
protected:
    std::shared_ptr<StepClock> clock_ = std::make_shared<StepClock>();
    TickGuard guard_{"aw_test", "aw-test", clock_};
    log::CaptureSink capture_;

    std::size_t logged() const { return capture_.count("falha num ciclo da thread; ela continua"); }
};

TEST_F(TickGuardTest, AStepThatThrowsIsCaughtAndLoggedAndTheNextOneRuns) {
    int ran = 0;
    EXPECT_FALSE(guard_.run([] { throw std::runtime_error("disco cheio"); }));
    EXPECT_EQ(guard_.failed_in_a_row(), 1u);
    EXPECT_TRUE(guard_.run([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(guard_.failed_in_a_row(), 0u);
    const auto records = capture_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Error);
    EXPECT_NE(records[0].fields_json.find(R"("thread":"aw-test")"), std::string::npos) << records[0].fields_json;
    EXPECT_NE(records[0].fields_json.find(R"("e":"disco cheio")"), std::string::npos) << records[0].fields_json;
}

// Thirty failures one second apart span 30 s, so only the first is logged. After 30 s more, 60 s
// have passed since that line, so the next failure is logged and reports the 29 repeats in
// between.
TEST_F(TickGuardTest, EachKindIsLoggedAtMostOnceAMinuteWithTheRepeatsCounted) {
    auto fail = [] { throw std::runtime_error("sem acesso"); };
    for (int i = 0; i < 30; ++i) {
        EXPECT_FALSE(guard_.run(fail));
        clock_->sleep_ms(1000);
    }
    EXPECT_EQ(logged(), 1u);
    EXPECT_EQ(guard_.failed_in_a_row(), 30u);
    // Another kind in the same minute has its own line.
    EXPECT_FALSE(guard_.run([] { throw std::logic_error("sem acesso"); }));
    EXPECT_FALSE(guard_.run([] { throw 7; }));
    EXPECT_EQ(logged(), 3u);
    clock_->sleep_ms(30'000);
    EXPECT_FALSE(guard_.run(fail));
    EXPECT_EQ(logged(), 4u);
    EXPECT_NE(capture_.records().back().fields_json.find(R"("omitted":29)"), std::string::npos)
        << capture_.records().back().fields_json;
}

}  // namespace
}  // namespace aw
