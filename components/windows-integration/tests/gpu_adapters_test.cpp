/*
 * Checks how GPU adapters are listed, keyed and ranked, and how engine and memory counter readings
 * become per-adapter, per-process and primary-adapter figures. FakeGpu feeds
 * enumerate_gpu_adapters whatever result list a case sets, and ArrayQuery hands a fixed item array
 * to the counter-reading forms. Table-driven suites pin primary_adapter and gpu_figures case by
 * case. GpuFigureReader is then held to the same answers as a fresh gpu_figures call over hundreds
 * of successive reads.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "aw/win/gpu_adapters.hpp"

namespace aw::win {
namespace {

// 512 MiB is 536870912 bytes, the boundary the primary and integrated cases probe from both sides.
constexpr std::uint64_t MiB = 1024 * 1024;

// enumerate_adapters returns entries unchanged. video_memory always fails with kDxgiErrorNotFound,
// so the memory sizes checked after enumeration are the ones set through desc.
class FakeGpu final : public GpuApi {
public:
    // Either one result per adapter, where a failed element is a single unreadable adapter, or a
    // failure for the whole enumeration.
    WinResult<std::vector<AdapterEntry>> entries;
    WinResult<std::vector<AdapterEntry>> enumerate_adapters() override { return entries; }
    WinResult<VideoMemoryInfo> video_memory(const Luid&, MemorySegmentGroup) override {
        return win_fail(kDxgiErrorNotFound);
    }
};

// Builds an adapter description with a fixed vendor and 16 GiB of shared memory (16 * 1024 * MiB).
// The LUID high part defaults to 0, so keys read luid_0x00000000_0x<low>.
AdapterDesc desc(std::u16string name, std::uint32_t luid_low, std::uint64_t vram, std::uint32_t flags = 0,
                 std::int32_t luid_high = 0) {
    AdapterDesc d;
    d.description = std::move(name);
    // Pads the name with NULs to 128 characters, so enumeration must cut the name at the first NUL
    // rather than keep the padding.
    d.description.resize(128, u'\0');
    d.vendor_id = 0x10DE;
    d.dedicated_video_memory = vram;
    d.shared_system_memory = 16 * 1024 * MiB;
    d.luid = Luid{luid_low, luid_high};
    d.flags = flags;
    return d;
}

// The key puts the high part first, and both parts are written as eight-digit upper-case hex of
// the unsigned value, so a high part of -1 prints as FFFFFFFF.
TEST(AdapterKey, HighPartFirstAsUnsignedUpperHex) {
    EXPECT_EQ(adapter_key(Luid{0xD1A5, 0}), "luid_0x00000000_0x0000D1A5");
    EXPECT_EQ(adapter_key(Luid{0xFFFFFFFF, -1}), "luid_0xFFFFFFFF_0xFFFFFFFF");
}

// Five entries reduce to two, kept in input order. The failed description is dropped while
// enumeration carries on, the second entry with LUID 0xE2F1 is dropped as a repeat, and the
// adapter carrying the software flag is dropped.
TEST(EnumerateGpuAdapters, SkipsSoftwareUnreadableAndRepeatedAdapters) {
    FakeGpu gpu;
    gpu.entries = std::vector<AdapterEntry>{
        desc(u"Intel(R) Iris(R) Xe Graphics", 0xD1A5, 128 * MiB),
        win_fail(0x80004005u),  // GetDesc1 failed: left out, enumeration goes on
        desc(u"NVIDIA GeForce RTX 4060 Laptop GPU", 0xE2F1, 8192 * MiB),
        desc(u"NVIDIA GeForce RTX 4060 Laptop GPU (again)", 0xE2F1, 8192 * MiB),
        desc(u"Microsoft Basic Render Driver", 0xF0A3, 0, kDxgiAdapterFlagSoftware),
    };
    const auto list = enumerate_gpu_adapters(gpu);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Intel(R) Iris(R) Xe Graphics");  // up to the first NUL
    EXPECT_EQ(list[0].key, "luid_0x00000000_0x0000D1A5");
    EXPECT_EQ(list[0].dedicated_vram, 128 * MiB);
    EXPECT_EQ(list[0].shared_mem, 16 * 1024 * MiB);
    EXPECT_EQ(list[0].vendor_id, 0x10DEu);
    EXPECT_EQ(list[1].name, "NVIDIA GeForce RTX 4060 Laptop GPU");  // the first of the same LUID stays
}

// A failure of the whole enumeration gives an empty list, not an error.
TEST(EnumerateGpuAdapters, NoFactoryGivesNoAdapters) {
    FakeGpu gpu;
    gpu.entries = win_fail(kDxgiErrorUnsupported);
    EXPECT_TRUE(enumerate_gpu_adapters(gpu).empty());
}

// A lone low surrogate (0xDC00) is invalid UTF-16. It becomes U+FFFD, encoded in UTF-8 as EF BF
// BD, and the adapter itself is kept.
TEST(EnumerateGpuAdapters, InvalidDescriptionIsReplacedNotDropped) {
    FakeGpu gpu;
    std::u16string name = u"GPU ";
    name.push_back(static_cast<char16_t>(0xDC00));
    gpu.entries = std::vector<AdapterEntry>{desc(name, 1, 0)};
    const auto list = enumerate_gpu_adapters(gpu);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "GPU \xEF\xBF\xBD");
}

// The key is built from luid_low with a zero high part; shared memory and vendor are left at 0
// because only dedicated VRAM matters for ranking.
GpuAdapter adapter(std::uint32_t luid_low, std::uint64_t vram) {
    return GpuAdapter{"gpu", adapter_key(Luid{luid_low, 0}), vram, 0, 0};
}

struct PrimaryCase {
    const char* label;
    std::vector<std::uint64_t> vram;
    // The expected index into the vram list, or nullopt when no adapter should be chosen.
    std::optional<std::size_t> primary;
};
// Makes gtest print the case label instead of the struct's raw bytes.
void PrintTo(const PrimaryCase& c, std::ostream* os) { *os << c.label; }

class PrimaryAdapter : public ::testing::TestWithParam<PrimaryCase> {};

// The rule is the first adapter with at least 536870912 bytes of dedicated VRAM, otherwise index
// 0, and nullopt for an empty list. For example, {536870911, 536870912} gives 1, while {256 MiB,
// 536870911} falls back to 0.
TEST_P(PrimaryAdapter, FirstWithHalfAGigabyteElseFirst) {
    std::vector<GpuAdapter> list;
    for (std::size_t i = 0; i < GetParam().vram.size(); ++i)
        list.push_back(adapter(static_cast<std::uint32_t>(i + 1), GetParam().vram[i]));
    EXPECT_EQ(primary_adapter(list), GetParam().primary);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrimaryAdapter,
    ::testing::Values(PrimaryCase{"empty", {}, std::nullopt},
                      PrimaryCase{"integrated_then_discrete", {128 * MiB, 8192 * MiB}, 1},
                      PrimaryCase{"just_below_limit_is_integrated", {536870911, 536870912}, 1},
                      PrimaryCase{"exactly_512_mib_is_discrete", {536870912, 8192 * MiB}, 0},
                      PrimaryCase{"only_integrated_takes_first", {256 * MiB, 536870911}, 0},
                      PrimaryCase{"first_of_two_discrete", {128 * MiB, 4096 * MiB, 8192 * MiB}, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// The integrated test is strictly below 512 MiB, so exactly 536870912 bytes counts as discrete.
TEST(IsIntegrated, BoundaryAt512MiB) {
    EXPECT_TRUE(is_integrated(adapter(1, 536870911)));
    EXPECT_FALSE(is_integrated(adapter(1, 536870912)));
}

// Instance names are lower-cased before they are stored, so the first and third entries share a
// key and the later value, 2000, replaces 1000.9. The negative -3 comes out as 0.
TEST(GpuMemoryByInstance, LowerCasesAndTruncatesLaterWins) {
    const std::vector<pdh::InstanceValue> instances = {
        {"luid_0x00000000_0x0000D1A5_phys_0", 1000.9},
        {"LUID_0x00000000_0x0000E2F1_phys_0", -3},
        {"luid_0x00000000_0x0000d1a5_PHYS_0", 2000},  // same key once lower-cased
    };
    const GpuMemoryMap m = gpu_memory_by_instance(instances);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.at("luid_0x00000000_0x0000d1a5_phys_0"), 2000u);
    EXPECT_EQ(m.at("luid_0x00000000_0x0000e2f1_phys_0"), 0u);
}

// ---- gpu_figures -------------------------------------------------------------

const std::vector<GpuAdapter> kHybrid = {
    GpuAdapter{"Intel", "luid_0x00000000_0x0000D1A5", 128 * MiB, 8192 * MiB, 0x8086},
    GpuAdapter{"NVIDIA", "luid_0x00000000_0x0000E2F1", 8192 * MiB, 8192 * MiB, 0x10DE},
};
// Keys in lower case, because figures report adapter keys lower-cased even when the counter names
// use LUID or upper-case hex.
constexpr const char* kIgpu = "luid_0x00000000_0x0000d1a5";
constexpr const char* kDgpu = "luid_0x00000000_0x0000e2f1";

// Builds an engine counter instance name in the form
// pid_<pid>_<adapter>_phys_0_eng_<n>_engtype_<type>.
std::string engine(std::uint32_t pid, const char* luid, int eng, const char* type) {
    return "pid_" + std::to_string(pid) + "_" + luid + "_phys_0_eng_" + std::to_string(eng) + "_engtype_" + type;
}

struct FiguresCase {
    const char* label;
    // nullopt means the engine counter was not read at all, which leaves every utilization
    // unknown; an empty vector means the counter was read and listed no instances.
    std::optional<std::vector<pdh::InstanceValue>> engine;
    std::vector<std::optional<double>> util;  // per adapter
    ProcessGpuMap per_process;
};
void PrintTo(const FiguresCase& c, std::ostream* os) { *os << c.label; }

class GpuEngineSums : public ::testing::TestWithParam<FiguresCase> {};

// gpu_figures is told adapter 1 (the discrete one) is primary, so f.gpu must equal that adapter's
// utilization.
TEST_P(GpuEngineSums, PerAdapterAndPerProcess) {
    const FiguresCase& c = GetParam();
    const GpuFigures f = gpu_figures(kHybrid, 1, c.engine, {}, {});
    ASSERT_EQ(f.stats.size(), kHybrid.size());
    for (std::size_t i = 0; i < kHybrid.size(); ++i) EXPECT_EQ(f.stats[i].util, c.util[i]) << "adapter " << i;
    EXPECT_EQ(f.per_process, c.per_process);
    EXPECT_EQ(f.gpu, c.util[1]);
}

// Per adapter, values of one engine type are summed across processes and engines and capped at
// 100, and the busiest type is taken. For example, 25 + 30 of 3D beats 45 of VideoDecode, giving
// 55. Per process, each adapter's busiest type counts, and the process reports its busiest
// adapter: 35 on the dGPU beats max(10, 20) on the iGPU. Engine types compare case-sensitively, so
// "3D" and "3d" at 30 each give 30, not 60.
const FiguresCase kFiguresCases[] = {
        FiguresCase{"engine_counter_absent", std::nullopt, {std::nullopt, std::nullopt}, {}},
        FiguresCase{"no_engine_instance_gives_zero", std::vector<pdh::InstanceValue>{}, {0.0, 0.0}, {}},
        FiguresCase{"same_engine_twice_capped_at_100",
                    std::vector<pdh::InstanceValue>{{engine(42, kDgpu, 0, "3D"), 60},
                                                    {engine(42, kDgpu, 1, "3D"), 70}},
                    {0.0, 100.0},
                    {{42, {100.0, kDgpu}}}},
        FiguresCase{"busiest_engine_type_wins",
                    std::vector<pdh::InstanceValue>{{engine(7, kIgpu, 0, "3D"), 40},
                                                    {engine(8, kIgpu, 1, "Copy"), 30}},
                    {40.0, 0.0},
                    {{7, {40.0, kIgpu}}, {8, {30.0, kIgpu}}}},
        FiguresCase{"sums_across_processes_per_adapter",
                    std::vector<pdh::InstanceValue>{{engine(7, kIgpu, 0, "3D"), 25},
                                                    {engine(9, kIgpu, 0, "3D"), 30},
                                                    {engine(9, kIgpu, 2, "VideoDecode"), 45}},
                    {55.0, 0.0},
                    {{7, {25.0, kIgpu}}, {9, {45.0, kIgpu}}}},
        FiguresCase{"process_keeps_its_busiest_adapter",
                    std::vector<pdh::InstanceValue>{{engine(5, kIgpu, 0, "3D"), 10},
                                                    {engine(5, kDgpu, 0, "3D"), 35},
                                                    {engine(5, kIgpu, 2, "VideoDecode"), 20}},
                    {20.0, 35.0},
                    {{5, {35.0, kDgpu}}}},
        FiguresCase{"malformed_names_count_nowhere",
                    std::vector<pdh::InstanceValue>{
                        {std::string("12_") + kDgpu + "_phys_0_eng_0_engtype_3D", 50},         // no pid_
                        {std::string("PID_12_") + kDgpu + "_phys_0_eng_0_engtype_3D", 50},     // wrong case
                        {std::string("pid_12_") + kDgpu + "_eng_0_engtype_3D", 50},            // no _phys_
                        {std::string("pid_12_") + kDgpu + "_phys_0_eng_0_3D", 50},             // no engtype_
                        {std::string("pid_x1_") + kDgpu + "_phys_0_eng_0_engtype_3D", 50},     // pid not numeric
                        {std::string("pid_4294967296_") + kDgpu + "_phys_0_eng_0_engtype_3D", 50},  // > 32 bits
                        {std::string("pid__") + kDgpu + "_phys_0_eng_0_engtype_3D", 50},       // empty pid
                    },
                    {0.0, 0.0},
                    {}},
        FiguresCase{"adapter_text_case_ignored",
                    std::vector<pdh::InstanceValue>{
                        {"pid_3_LUID_0x00000000_0x0000E2F1_phys_0_eng_0_engtype_3D", 12.5}},
                    {0.0, 12.5},
                    {{3, {12.5, kDgpu}}}},
        FiguresCase{"engine_type_keeps_its_case",
                    std::vector<pdh::InstanceValue>{{engine(3, kDgpu, 0, "3D"), 30}, {engine(3, kDgpu, 1, "3d"), 30}},
                    {0.0, 30.0},
                    {{3, {30.0, kDgpu}}}},
        FiguresCase{"negative_sum_never_below_zero",
                    std::vector<pdh::InstanceValue>{{engine(3, kDgpu, 0, "3D"), -4}},
                    {0.0, 0.0},
                    {{3, {0.0, kDgpu}}}},
};

// Names each instantiated case after its label, so a failure points at the row by name.
INSTANTIATE_TEST_SUITE_P(Table, GpuEngineSums, ::testing::ValuesIn(kFiguresCases),
                         [](const auto& info) { return std::string(info.param.label); });

// One reader over many reads, as the monitor keeps one: the names it
// remembers never stand in for other names at the same place, and processes
// that come and go leave nothing behind that changes a later read.
TEST(GpuFigureReader, EachReadAsIfItWereTheFirst) {
    // The table's reads run forwards and then backwards, followed by 300 generated reads. In
    // those, the five pids shift by three each time, so windows partly overlap, pids alternate
    // adapters by parity, and every seventh read swaps Copy for Compute_0.
    std::vector<std::optional<std::vector<pdh::InstanceValue>>> reads;
    for (const FiguresCase& c : kFiguresCases) reads.push_back(c.engine);
    for (auto c = std::rbegin(kFiguresCases); c != std::rend(kFiguresCases); ++c) reads.push_back(c->engine);
    for (std::uint32_t r = 0; r < 300; ++r) {
        std::vector<pdh::InstanceValue> read;
        for (std::uint32_t pid = 1000 + r * 3; pid < 1000 + r * 3 + 5; ++pid) {
            read.push_back({engine(pid, pid % 2 == 0 ? kIgpu : kDgpu, 0, "3D"), static_cast<double>(pid % 50)});
            read.push_back({engine(pid, kDgpu, 1, r % 7 == 0 ? "Compute_0" : "Copy"), static_cast<double>(r % 30)});
        }
        reads.push_back(std::move(read));
    }
    // One reader serves every read. Whatever it remembers between calls must never make its result
    // differ from a fresh gpu_figures call on the same input.
    GpuFigureReader reader;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const GpuFigures fresh = gpu_figures(kHybrid, 1, reads[i], {}, {});
        const GpuFigures kept = reader.figures(kHybrid, 1, reads[i], {}, {});
        ASSERT_EQ(kept.stats, fresh.stats) << "read " << i;
        ASSERT_EQ(kept.per_process, fresh.per_process) << "read " << i;
        ASSERT_EQ(kept.gpu, fresh.gpu) << "read " << i;
    }
}

// Memory maps are keyed by adapter key plus _phys_0. With the discrete adapter primary, vram_used
// is its dedicated 700 MiB alone, while each adapter's stats still carry both its dedicated and
// shared usage.
TEST(GpuFigures, DiscretePrimaryReportsDedicatedUsageAlone) {
    const GpuMemoryMap dedicated = {{std::string(kIgpu) + "_phys_0", 90 * MiB}, {std::string(kDgpu) + "_phys_0", 700 * MiB}};
    const GpuMemoryMap shared = {{std::string(kIgpu) + "_phys_0", 900 * MiB}, {std::string(kDgpu) + "_phys_0", 60 * MiB}};
    const GpuFigures f = gpu_figures(kHybrid, primary_adapter(kHybrid), std::vector<pdh::InstanceValue>{}, dedicated, shared);
    EXPECT_EQ(f.stats[0].mem_dedicated_used, 90 * MiB);
    EXPECT_EQ(f.stats[0].mem_shared_used, 900 * MiB);
    EXPECT_EQ(f.vram_used, 700 * MiB);
    EXPECT_EQ(f.gpu, 0.0);
}

// With an integrated primary, vram_used adds dedicated and shared (90 + 900 = 990 MiB) and is
// nullopt if either map lacks the adapter.
TEST(GpuFigures, IntegratedPrimaryAddsSharedAndNeedsBoth) {
    const std::vector<GpuAdapter> only_igpu = {kHybrid[0]};
    const GpuMemoryMap dedicated = {{std::string(kIgpu) + "_phys_0", 90 * MiB}};
    const GpuMemoryMap shared = {{std::string(kIgpu) + "_phys_0", 900 * MiB}};
    EXPECT_EQ(gpu_figures(only_igpu, 0, std::nullopt, dedicated, shared).vram_used, 990 * MiB);
    EXPECT_EQ(gpu_figures(only_igpu, 0, std::nullopt, dedicated, {}).vram_used, std::nullopt);
    EXPECT_EQ(gpu_figures(only_igpu, 0, std::nullopt, {}, shared).vram_used, std::nullopt);
}

// Without adapters there is no primary and no adapter figures, yet per-process sums are still
// built from the engine names alone.
TEST(GpuFigures, NoAdaptersStillBuildsTheProcessMap) {
    const std::vector<pdh::InstanceValue> eng = {{engine(11, kDgpu, 0, "3D"), 15}};
    const GpuFigures f = gpu_figures({}, std::nullopt, eng, {}, {});
    EXPECT_TRUE(f.stats.empty());
    EXPECT_EQ(f.gpu, std::nullopt);
    EXPECT_EQ(f.vram_used, std::nullopt);
    EXPECT_EQ(f.per_process.at(11).util, 15.0);
}

// The query-reading form: the engine counter read through counter_array.
class ArrayQuery final : public CounterQuery {
public:
    // add_english_counter always fails and collect always succeeds. The size call reports
    // more_data with 64 bytes per item, and the read returns items as the array.
    std::vector<CounterItem> items;
    std::expected<CounterHandle, PdhStatus> add_english_counter(std::string_view) override {
        return std::unexpected(pdh_status::no_counter);
    }
    PdhStatus collect() override { return 0; }
    FormattedValue formatted_value(CounterHandle, std::uint32_t) override { return {}; }
    ArraySize formatted_array_size(CounterHandle, std::uint32_t) override {
        return {pdh_status::more_data, static_cast<std::uint32_t>(items.size() * 64), 0};
    }
    ArrayRead formatted_array(CounterHandle, std::uint32_t, std::uint32_t) override { return {0, items}; }
};

TEST(GpuFigures, ReadsEngineAndMemoryCountersThroughTheQuery) {
    ArrayQuery q;
    // The second item carries invalid_cdata, so its 90 is ignored and the dGPU reads 33. Without a
    // counter handle the engine figures are unknown, so gpu is nullopt.
    q.items = {{u"pid_9_luid_0x00000000_0x0000E2F1_phys_0_eng_0_engtype_3D", pdh_status::valid_data, 33},
               {u"pid_9_luid_0x00000000_0x0000E2F1_phys_0_eng_1_engtype_3D", pdh_status::invalid_cdata, 90}};
    const GpuFigures f = gpu_figures(kHybrid, 1, q, CounterHandle{1}, {}, {});
    EXPECT_EQ(f.gpu, 33.0);
    EXPECT_EQ(gpu_figures(kHybrid, 1, q, std::nullopt, {}, {}).gpu, std::nullopt);

    ArrayQuery mem;
    // An upper-case instance name is lower-cased to the dGPU's memory key, so 5e8 becomes
    // vram_used 500000000. Without a handle the map is empty.
    mem.items = {{u"LUID_0x00000000_0x0000E2F1_PHYS_0", pdh_status::valid_data, 5e8}};
    const GpuMemoryMap m = gpu_memory_by_instance(mem, CounterHandle{2});
    EXPECT_EQ(gpu_figures(kHybrid, 1, std::nullopt, m, {}).vram_used, 500000000u);
    EXPECT_TRUE(gpu_memory_by_instance(mem, std::nullopt).empty());
}

// A reader that lists no processes this time skips their sums only: the
// adapters' figures are the same, and the next read with processes has them.
TEST(GpuFigures, AReadWithoutProcessesKeepsTheAdapterFigures) {
    // pid 9 runs 3D at 33 and pid 12 runs Copy at 7 on the dGPU, so the adapter reads max(33, 7) =
    // 33 and two processes appear.
    ArrayQuery q;
    q.items = {{u"pid_9_luid_0x00000000_0x0000E2F1_phys_0_eng_0_engtype_3D", pdh_status::valid_data, 33},
               {u"pid_12_luid_0x00000000_0x0000E2F1_phys_0_eng_1_engtype_Copy", pdh_status::valid_data, 7}};
    GpuFigureReader reader;
    const GpuFigures with = reader.figures(kHybrid, 1, q, CounterHandle{1}, {}, {});
    // The trailing false skips per-process sums for this read only; adapter figures and gpu must
    // match the read that included them.
    const GpuFigures without = reader.figures(kHybrid, 1, q, CounterHandle{1}, {}, {}, false);
    EXPECT_EQ(without.gpu, with.gpu);
    ASSERT_EQ(without.stats.size(), with.stats.size());
    for (std::size_t i = 0; i < with.stats.size(); ++i) EXPECT_EQ(without.stats[i].util, with.stats[i].util) << i;
    EXPECT_TRUE(without.per_process.empty());
    EXPECT_EQ(with.per_process.size(), 2u);
    EXPECT_EQ(reader.figures(kHybrid, 1, q, CounterHandle{1}, {}, {}).per_process.size(), 2u);
}

}  // namespace
}  // namespace aw::win
