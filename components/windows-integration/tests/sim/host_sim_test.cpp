/*
 * Tests the live simulated host, which reports memory, performance, processor and disk figures.
 * Each test builds a host with make_live_host from the fixture's machine and manual clock. A test
 * may pass proc::Sources rooted at a fake tree under the machine root, which redirects the /proc
 * reads to files the test writes. The checks compare figures with each other, with the default
 * machine's drives, or with values worked out from the fake files.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "live_sim_fixture.hpp"
#include "sim/host_proc.hpp"

namespace aw::win::sim {
namespace {

using SimHost = testing::LiveMachine;

TEST_F(SimHost, LiveFiguresFromTheLinuxHost) {
    auto host = make_live_host(machine_, clock_.clock());
    const auto mem = host->memory_status();
    ASSERT_TRUE(mem.has_value());
    EXPECT_GT(mem->total_phys, 0u);
    EXPECT_LE(mem->avail_phys, mem->total_phys);
    // Total physical memory must equal what proc::meminfo returns for MemTotal from the default
    // sources, so both paths agree on the same host figure.
    EXPECT_EQ(mem->total_phys, proc::meminfo(proc::Sources{}).at("MemTotal"));
    EXPECT_GE(mem->total_page_file, mem->total_phys);
    const auto perf = host->performance_info();
    ASSERT_TRUE(perf.has_value());
    EXPECT_EQ(perf->commit_limit, mem->total_page_file);
    EXPECT_GT(perf->process_count, 40u);
    EXPECT_GE(host->logical_processors(), 1u);
    EXPECT_GT(host->tick_count_ms(), 0u);
    EXPECT_TRUE(host->host_name().has_value());
}

TEST_F(SimHost, DrivesOfTheMachine) {
    auto host = make_live_host(machine_, clock_.clock());
    const auto disks = host->disks();
    // Three drives in a fixed order: the system SSD, a non-system HDD, and a removable drive whose
    // kind is unknown.
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(disks[0].mount, "C:\\");
    EXPECT_EQ(disks[0].file_system, "NTFS");
    EXPECT_EQ(disks[0].kind, DiskKind::Ssd);
    EXPECT_TRUE(disks[0].is_system);
    EXPECT_GT(disks[0].total, 0u);  // the host's own disk under the machine root
    EXPECT_LE(disks[0].free, disks[0].total);
    EXPECT_EQ(disks[1].kind, DiskKind::Hdd);
    EXPECT_FALSE(disks[1].is_system);
    EXPECT_TRUE(disks[2].removable);
    EXPECT_EQ(disks[2].kind, DiskKind::Unknown);
    // An unknown kind has no text at all, not a placeholder string, while known kinds map to short
    // labels.
    EXPECT_EQ(disk_kind_text(disks[2].kind), std::nullopt);
    EXPECT_EQ(disk_kind_text(disks[0].kind), "SSD");
}

// The readers that look for a few lines of a long file take only lines that
// start with what they look for, wherever those lines are.
TEST_F(SimHost, LineReadersTakeWholeLinesOnly) {
    const auto fake = root_ / "host";
    std::filesystem::create_directories(fake / "proc");
    // Lines such as pgmajfault_total and nr_pgmajfault contain the key but are other keys, so only
    // the line whose name is exactly pgmajfault gives 42.
    std::ofstream(fake / "proc/vmstat") << "pgmajfault_total 9\nnr_pgmajfault 8\npgpgin 1\npgmajfault 42\npgfault 7";
    // The "intr" line holds the word cpu in mid-line and is not a processor line, so only the
    // aggregate "cpu", "cpu0" and "cpu1" lines count, giving three entries.
    std::ofstream(fake / "proc/stat") << "cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 10 0 10 80 0 0 0 0 0 0\n"
                                         "intr 1 2 3 cpu 4 5\nctxt 9\nbtime 1700000000\ncpu1 5 0 5 90 0 0 0 0 0 0";
    // Two exact "cpu MHz" lines, 1000.5 and 3000.5, are averaged to 2000.5; the "cpu MHz dynamic"
    // key and the model name whose value contains "cpu MHz" are ignored.
    std::ofstream(fake / "proc/cpuinfo") << "processor\t: 0\ncpu MHz\t\t: 1000.5\ncpu MHz dynamic\t: 9\n"
                                            "model name\t: cpu MHz: 5\nprocessor\t: 1\ncpu MHz\t\t: 3000.5";
    const proc::Sources fake_host{fake};
    EXPECT_EQ(proc::vmstat(fake_host, "pgmajfault"), 42u);
    EXPECT_EQ(proc::vmstat(fake_host, "pgfault"), 7u);  // the last line, without its end of line
    EXPECT_EQ(proc::vmstat(fake_host, "pswpin"), std::nullopt);
    const auto cpus = proc::cpu_stats(fake_host);
    ASSERT_EQ(cpus.size(), 3u);
    // For the aggregate line, busy is user 10 plus system 10 = 20; for cpu1, the total is 5 + 0 +
    // 5 + 90 = 100.
    EXPECT_EQ(cpus[0].busy, 20u);
    EXPECT_EQ(cpus[2].total, 100u);
    EXPECT_EQ(proc::cpuinfo_mhz(fake_host), 2000.5);
}

TEST_F(SimHost, ProcessorFromCpuinfo) {
    const auto fake = root_ / "host";
    std::filesystem::create_directories(fake / "proc");
    // Three processors share physical id 0 with core ids 0, 0 and 4, so there are two distinct
    // cores; the MHz readings are 2688, 2300 and 2300.
    std::ofstream(fake / "proc/cpuinfo") << "processor\t: 0\nmodel name\t: 12th Gen Intel(R) Core(TM) i7-12700H  \n"
                                            "physical id\t: 0\ncore id\t\t: 0\ncpu MHz\t\t: 2688.000\n"
                                            "processor\t: 1\nmodel name\t: 12th Gen Intel(R) Core(TM) i7-12700H  \n"
                                            "physical id\t: 0\ncore id\t\t: 0\ncpu MHz\t\t: 2300.000\n"
                                            "processor\t: 2\nmodel name\t: 12th Gen Intel(R) Core(TM) i7-12700H  \n"
                                            "physical id\t: 0\ncore id\t\t: 4\ncpu MHz\t\t: 2300.000\n";
    // Only the /proc reads go to the fake tree, and that tree has cpuinfo alone.
    auto host = make_live_host(machine_, clock_.clock(), proc::Sources{fake});
    // Untrimmed, as the system reports it; the monitor trims.
    EXPECT_EQ(host->processor_name(), "12th Gen Intel(R) Core(TM) i7-12700H  ");
    EXPECT_EQ(host->logical_processors(), 3u);
    EXPECT_EQ(host->physical_cores(), 2u);
    // 2688 is both the first and the highest reading, not the average of about 2429.
    EXPECT_EQ(host->base_mhz(), 2688u);
    EXPECT_EQ(host->memory_status(), std::nullopt);  // no meminfo in the fake tree
}

}  // namespace
}  // namespace aw::win::sim
