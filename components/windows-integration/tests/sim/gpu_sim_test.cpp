/*
 * Checks the simulated GPU interface on a machine seeded as a hybrid laptop. It covers raw adapter
 * enumeration, the filtered and ordered adapter list with its primary choice, per-adapter video
 * memory, and a machine with no adapters. Each test builds the live GPU from the machine and its
 * clock.
 */
#include <gtest/gtest.h>

#include "aw/win/gpu_adapters.hpp"
#include "live_sim_fixture.hpp"

namespace aw::win::sim {
namespace {

using SimGpu = testing::LiveMachine;

TEST_F(SimGpu, HybridLaptopListsIntegratedFirstAndDiscreteAsPrimary) {
    auto gpu = make_live_gpu(machine_, clock_.clock());
    const auto raw = gpu->enumerate_adapters();
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->size(), 3u);  // the basic render driver is enumerated too...
    const auto adapters = enumerate_gpu_adapters(*gpu);
    ASSERT_EQ(adapters.size(), 2u);  // ...but never listed
    EXPECT_EQ(adapters[0].name, "Intel(R) Iris(R) Xe Graphics");
    EXPECT_TRUE(is_integrated(adapters[0]));
    EXPECT_EQ(adapters[1].name, "NVIDIA GeForce RTX 4060 Laptop GPU");
    EXPECT_EQ(adapters[1].dedicated_vram, 8ULL << 30);
    EXPECT_EQ(adapters[1].vendor_id, 0x10DEu);
    // The discrete adapter at index 1 is chosen as primary even though it is listed second.
    EXPECT_EQ(primary_adapter(adapters), 1u);
}

TEST_F(SimGpu, VideoMemoryOfOneAdapter) {
    auto gpu = make_live_gpu(machine_, clock_.clock());
    const Luid nvidia{0xE2F1, 0};
    const auto local = gpu->video_memory(nvidia, MemorySegmentGroup::Local);
    ASSERT_TRUE(local.has_value());
    EXPECT_GT(local->current_usage, 0u);
    EXPECT_LE(local->current_usage, local->budget);
    // An unknown LUID fails with kDxgiErrorNotFound.
    EXPECT_EQ(gpu->video_memory(Luid{0x1234, 0}, MemorySegmentGroup::Local).error(), kDxgiErrorNotFound);
}

TEST_F(SimGpu, MachineWithoutAdaptersIsLikeNoDisplay) {
    // With an empty gpu document raw enumeration fails, and enumerate_gpu_adapters turns that into
    // an empty list.
    ASSERT_TRUE(machine_->update("gpu", [](json& d) { d = json::object(); }));
    auto gpu = make_live_gpu(machine_, clock_.clock());
    EXPECT_FALSE(gpu->enumerate_adapters().has_value());
    EXPECT_TRUE(enumerate_gpu_adapters(*gpu).empty());
}

}  // namespace
}  // namespace aw::win::sim
