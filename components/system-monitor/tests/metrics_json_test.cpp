#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aw/monitor/metrics.hpp"

namespace aw::monitor {
namespace {

TEST(MetricSampleJson, EveryKeyInOrderWithNullForAbsent) {
    MetricSample s;
    s.t = 1700000000123;
    s.cpu = 12.5;
    s.ram_used = 6442450944;
    s.ram_avail = 10737418240;
    s.commit = 12000000000;
    s.net_rx = 0.0;
    s.vram_used = 18446744073709551615ull;
    EXPECT_EQ(aw::to_compact(metric_sample_json(s)),
              R"({"t":1700000000123,"cpu":12.5,"cpu_mhz":null,"cpu_perf_limit":null,"ram_used":6442450944,)"
              R"("ram_avail":10737418240,"commit":12000000000,"commit_limit":null,"pagefile_pct":null,)"
              R"("pages_input":null,"disk_read":null,"disk_write":null,"disk_active":null,"net_rx":0.0,)"
              R"("net_tx":null,"gpu":null,"vram_used":18446744073709551615,"temp_c":null})");
}

TEST(MetricSampleJson, NonFiniteRealsAreNull) {
    MetricSample s;
    s.cpu = std::nan("");
    s.disk_read = std::numeric_limits<double>::infinity();
    s.temp_c = -std::numeric_limits<double>::infinity();
    const auto j = metric_sample_json(s);
    EXPECT_TRUE(j["cpu"].is_null());
    EXPECT_TRUE(j["disk_read"].is_null());
    EXPECT_TRUE(j["temp_c"].is_null());
}

TEST(SystemInfoJson, KeysInOrderNestedListsToo) {
    SystemInfo info;
    info.cpu_name = "CPU";
    info.logical_cores = 8;
    info.ram_total = 1024;
    info.os_name = "Windows 11 Pro";
    info.uptime_s = 5;
    info.gpus.push_back(GpuInfo{"GPU", true, 128, 256, std::nan(""), 7, std::nullopt});
    info.disks.push_back(DiskInfo{"C:\\", "Sistema", 100, 50, "SSD", "NTFS", false, true});
    EXPECT_EQ(aw::to_compact(system_info_json(info)),
              R"({"hostname":null,"cpu_name":"CPU","physical_cores":null,"logical_cores":8,"cpu_base_mhz":null,)"
              R"("ram_total":1024,"gpus":[{"name":"GPU","integrated":true,"dedicated_vram":128,"shared_mem":256,)"
              R"("util":null,"mem_dedicated_used":7,"mem_shared_used":null}],"disks":[{"mount":"C:\\","name":"Sistema",)"
              R"("total":100,"free":50,"kind":"SSD","fs":"NTFS","removable":false,"is_system":true}],)"
              R"("os_name":"Windows 11 Pro","os_display_version":null,"os_build":null,"uptime_s":5,"temp_source":null})");
}

}  // namespace
}  // namespace aw::monitor
