/*
 * Runs PDH counter queries through the win32 counters backend. A fixture opens a fresh query for
 * each test. The tests add counters, collect samples and read formatted values, with separate
 * expectations when running_under_wine() says Wine is the host. A last test enumerates GPU
 * adapters through the win32 GPU backend and checks their keys and names.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "aw/common/log.hpp"
#include "aw/win/gpu_adapters.hpp"
#include "aw/win/pdh.hpp"
#include "aw/win/win32/wine.hpp"
#include "src/backends.hpp"

namespace aw::win {
namespace {

class Win32Counters : public ::testing::Test {
protected:
    void SetUp() override {
        auto q = detail::make_win32_counters()->open_query();
        // A failed open prints its status in hex.
        ASSERT_TRUE(q.has_value()) << std::hex << q.error();
        query_ = std::move(*q);
    }
    std::unique_ptr<CounterQuery> query_;
};

TEST_F(Win32Counters, ProcessorTotalAddsAndReads) {
    const auto cpu = pdh::add_counter(*query_, "\\Processor(_Total)\\% Processor Time");
    ASSERT_TRUE(cpu.has_value());
    // collect returns 0 on success. It runs twice because percentage counters such as processor
    // time need two samples before they have a value.
    EXPECT_EQ(query_->collect(), 0u);
    EXPECT_EQ(query_->collect(), 0u);
    // The value may still be absent, so its range is only checked when one comes back.
    if (const auto v = pdh::counter_value(*query_, cpu)) {
        EXPECT_GE(*v, 0.0);
    }
}

TEST_F(Win32Counters, MissingCounterFailsCleanly) {
    // Captures log events for the test's scope, so the count below sees only events from this
    // add_counter call.
    log::CaptureSink sink;
    const auto avail = pdh::add_counter(*query_, "\\Memory\\Available Bytes");
    if (running_under_wine()) {
        // Wine has no Memory object: the counter stays absent, with one debug event.
        EXPECT_FALSE(avail.has_value());
        EXPECT_EQ(sink.count("contador PDH indisponível"), 1u);
    } else {
        EXPECT_TRUE(avail.has_value());
    }
    EXPECT_FALSE(pdh::add_counter(*query_, "\\No Such Object\\No Such Counter").has_value());
    // A failed add can be passed straight to counter_value and yields nullopt.
    EXPECT_EQ(pdh::counter_value(*query_, std::nullopt), std::nullopt);
}

TEST_F(Win32Counters, ArrayReadIsRefusedUnderWine) {
    const auto cpu = pdh::add_counter(*query_, "\\Processor(_Total)\\% Processor Time");
    ASSERT_TRUE(cpu.has_value());
    query_->collect();
    const ArraySize size = query_->formatted_array_size(*cpu, pdh::kValueFormat);
    if (running_under_wine()) {
        // Calling Wine's PdhGetFormattedCounterArrayW would end this process.
        EXPECT_EQ(size.status, pdh_status::not_implemented);
        // Both the size query and the array read report not_implemented, and counter_array turns
        // that into an empty list.
        EXPECT_EQ(query_->formatted_array(*cpu, pdh::kValueFormat, 4096).status, pdh_status::not_implemented);
        EXPECT_TRUE(pdh::counter_array(*query_, *cpu).empty());
    } else {
        query_->collect();
        // The _Total instance gives exactly one array element.
        EXPECT_EQ(pdh::counter_array(*query_, *cpu).size(), 1u);
    }
}

TEST(Win32Gpu, AdaptersEnumerateWithoutSoftwareOnes) {
    auto gpu = detail::make_win32_gpu();
    const auto adapters = enumerate_gpu_adapters(*gpu);
    for (const GpuAdapter& a : adapters) {
        EXPECT_TRUE(a.key.starts_with("luid_0x")) << a.key;
        // The key must match the length of the template, 26 characters.
        EXPECT_EQ(a.key.size(), std::string("luid_0x00000000_0x00000000").size());
        EXPECT_FALSE(a.name.empty());
    }
    if (!adapters.empty()) {
        // primary_adapter must pick one whenever there is at least one adapter.
        EXPECT_TRUE(primary_adapter(adapters).has_value());
    }
}

}  // namespace
}  // namespace aw::win
