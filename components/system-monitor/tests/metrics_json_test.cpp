/*
 * Pins the JSON form of the monitor's two payloads, a metric sample and the system information.
 * Keys come in a fixed order, absent or non-finite values are written as null, and large unsigned
 * counts are written as exact integers. A parameterised suite then checks that metric_sample_text,
 * the text sent for each sample, equals the compact rendering of metric_sample_json for many
 * edge-case reals. This way the two paths cannot drift apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aw/monitor/metrics.hpp"

namespace aw::monitor {
namespace {

TEST(MetricSampleJson, EveryKeyInOrderWithNullForAbsent) {
    MetricSample s;
    // t is an integer millisecond stamp, so it is written without a decimal point.
    s.t = 1700000000123;
    s.cpu = 12.5;
    s.ram_used = 6442450944;
    s.ram_avail = 10737418240;
    s.commit = 12000000000;
    // A real that is exactly zero is present, not null, and it still keeps its decimal point as
    // "0.0".
    s.net_rx = 0.0;
    // The largest 64-bit unsigned value must come out as its exact digits; passing it through a
    // double would round it.
    s.vram_used = 18446744073709551615ull;
    EXPECT_EQ(aw::to_compact(metric_sample_json(s)),
              R"({"t":1700000000123,"cpu":12.5,"cpu_mhz":null,"cpu_perf_limit":null,"ram_used":6442450944,)"
              R"("ram_avail":10737418240,"commit":12000000000,"commit_limit":null,"pagefile_pct":null,)"
              R"("pages_input":null,"disk_read":null,"disk_write":null,"disk_active":null,"net_rx":0.0,)"
              R"("net_tx":null,"gpu":null,"vram_used":18446744073709551615,"temp_c":null})");
}

// NaN and both infinities have no JSON form, so each one becomes null rather than a bare token.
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

// The text the "metrics" event sends is the JSON value's own compact text,
// byte for byte, whatever the reals are.
struct SampleTextCase {
    const char* label;
    MetricSample sample;
};
// Lets gtest name each case by its label instead of dumping the sample's bytes.
void PrintTo(const SampleTextCase& c, std::ostream* os) { *os << c.label; }

// Spreads one real over several fields and adds derived values that push the edges further. For v
// = 1.7976931348623157e308, v * 1e12 overflows to infinity; for v = 5e-324, v / 1e9 underflows to
// zero. t = -1 covers a negative stamp, and commit 0 with the largest vram_used covers both ends
// of the unsigned range.
MetricSample with_reals(double v) {
    MetricSample s;
    s.t = -1;
    s.cpu = v;
    // -v turns negative zero into positive zero and keeps NaN as NaN, so the two signs of zero
    // both appear.
    s.cpu_mhz = -v;
    s.disk_read = v * 1e12;
    s.net_tx = v / 1e9;
    s.temp_c = v;
    s.commit = 0;
    s.vram_used = 18446744073709551615ull;
    return s;
}

class MetricSampleText : public ::testing::TestWithParam<SampleTextCase> {};

TEST_P(MetricSampleText, IsTheCompactJsonOfTheSample) {
    const MetricSample& s = GetParam().sample;
    EXPECT_EQ(metric_sample_text(s), aw::to_compact(metric_sample_json(s)));
}

// 0.1 + 0.2 is 0.30000000000000004, which checks that shortest round-trip printing agrees in both
// paths.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetricSampleText,
    ::testing::Values(SampleTextCase{"nothing_measured", MetricSample{}},
                      SampleTextCase{"whole_reals", with_reals(100.0)},
                      SampleTextCase{"fractions", with_reals(0.1 + 0.2)},
                      SampleTextCase{"tiny", with_reals(5e-324)},
                      SampleTextCase{"huge", with_reals(1.7976931348623157e308)},
                      SampleTextCase{"negative_zero", with_reals(-0.0)},
                      SampleTextCase{"not_a_number", with_reals(std::nan(""))},
                      SampleTextCase{"infinite", with_reals(std::numeric_limits<double>::infinity())},
                      SampleTextCase{"every_field", [] {
                                         // Starts from with_reals and fills every optional field
                                         // that it leaves null, so no key of this sample is null.
                                         MetricSample s = with_reals(12.345678901234567);
                                         s.t = 1700000000123;
                                         s.cpu_perf_limit = 100.0;
                                         s.ram_used = 6442450944;
                                         s.ram_avail = 10737418240;
                                         s.commit_limit = 34359738368;
                                         s.pagefile_pct = 3.25;
                                         s.pages_input = 0.0;
                                         s.disk_write = 1048576.5;
                                         // 99.99999999999999 needs all sixteen significant digits
                                         // to survive the round trip.
                                         s.disk_active = 99.99999999999999;
                                         s.net_rx = 1e-7;
                                         s.gpu = 0.5;
                                         return s;
                                     }()}),
    [](const ::testing::TestParamInfo<SampleTextCase>& i) { return std::string(i.param.label); });

TEST(SystemInfoJson, KeysInOrderNestedListsToo) {
    SystemInfo info;
    info.cpu_name = "CPU";
    info.logical_cores = 8;
    info.ram_total = 1024;
    info.os_name = "Windows 11 Pro";
    info.uptime_s = 5;
    // A NaN util and a nullopt mem_shared_used must both come out as null inside the nested
    // object.
    info.gpus.push_back(GpuInfo{"GPU", true, 128, 256, std::nan(""), 7, std::nullopt});
    // The single backslash in the mount must appear escaped as two backslashes in the JSON text.
    info.disks.push_back(DiskInfo{"C:\\", "Sistema", 100, 50, "SSD", "NTFS", false, true});
    // Unset optional facts keep their key with a null value, and nested lists keep the same fixed
    // key order as the top level.
    EXPECT_EQ(aw::to_compact(system_info_json(info)),
              R"({"hostname":null,"cpu_name":"CPU","physical_cores":null,"logical_cores":8,"cpu_base_mhz":null,)"
              R"("ram_total":1024,"gpus":[{"name":"GPU","integrated":true,"dedicated_vram":128,"shared_mem":256,)"
              R"("util":null,"mem_dedicated_used":7,"mem_shared_used":null}],"disks":[{"mount":"C:\\","name":"Sistema",)"
              R"("total":100,"free":50,"kind":"SSD","fs":"NTFS","removable":false,"is_system":true}],)"
              R"("os_name":"Windows 11 Pro","os_display_version":null,"os_build":null,"uptime_s":5,"temp_source":null})");
}

}  // namespace
}  // namespace aw::monitor
