/*
 * Sanity-checks the figures the win32 host backend reports: memory, processor counts, tick count,
 * host name and the list of disk volumes. Performance info and physical cores are optional and are
 * checked only when present. The disk test also requires at least one volume to be marked as the
 * system volume.
 */
#include <gtest/gtest.h>

#include "aw/win/host.hpp"
#include "src/backends.hpp"

namespace aw::win {
namespace {

TEST(Win32Host, FiguresAreSane) {
    auto host = detail::make_win32_host();
    const auto mem = host->memory_status();
    ASSERT_TRUE(mem.has_value());
    EXPECT_GT(mem->total_phys, 0u);
    EXPECT_LE(mem->avail_phys, mem->total_phys);
    EXPECT_GE(host->logical_processors(), 1u);
    EXPECT_GT(host->tick_count_ms(), 0u);
    const auto name = host->host_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
    if (const auto perf = host->performance_info()) {
        EXPECT_GT(perf->page_size, 0u);
    }
    if (const auto cores = host->physical_cores()) {
        EXPECT_GE(*cores, 1u);
        // Physical cores can never exceed logical processors.
        EXPECT_LE(*cores, host->logical_processors());
    }
}

TEST(Win32Host, AtLeastOneDisk) {
    auto host = detail::make_win32_host();
    const auto disks = host->disks();
    ASSERT_FALSE(disks.empty());
    bool system = false;
    for (const DiskVolume& d : disks) {
        EXPECT_EQ(d.mount.size(), 3u) << d.mount;  // "C:\"
        EXPECT_GT(d.total, 0u);
        EXPECT_LE(d.free, d.total);
        system = system || d.is_system;
    }
    // At least one listed volume must be the system volume.
    EXPECT_TRUE(system);
}

}  // namespace
}  // namespace aw::win
