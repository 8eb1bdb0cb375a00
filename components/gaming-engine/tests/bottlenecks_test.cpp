/*
 * Table tests for bottlenecks() and apply_adapter(). Each RuleCase starts from the same quiet
 * 15-sample session and lets its lambda push one rule's inputs to one side of a threshold. The
 * whole message list is then compared, so a case checks both that its own rule fires or stays
 * quiet and that no other rule fires. The expected texts are rebuilt by the helpers below with the
 * output's rounding and decimal style. The adapter test reuses one session to show that repeated
 * calls overwrite the chosen adapter.
 */
#include <gtest/gtest.h>

#include <functional>

#include "aw/gaming/session_stats.hpp"

namespace aw::gaming {
namespace {

// This is the only message when no rule fires.
const std::string kNone = "Nenhum gargalo evidente nas métricas coletadas.";
// Expected whenever the low-GPU rule fires; in the cases below, the capped-FPS and CPU rules
// suppress it.
const std::string kLowGpu =
    "GPU abaixo de 60% e CPU total abaixo de 85%: pode haver limitador de FPS/V-Sync ativo ou uma única thread da "
    "CPU saturada (não mensurável pelo uso total).";

// Takes the percentage as text, so each case spells out the rounded figure it expects.
std::string cpu_text(const char* pct) {
    return std::string("CPU próxima do limite (média ") + pct +
           "%): provável gargalo de CPU. Feche ou reduza programas em segundo plano.";
}
std::string stable_text(const char* t) {
    return std::string("FPS estável em ~") + t +
           ": limitador de quadros ou V-Sync ativo. Com o FPS travado, compare o frametime e o uso de CPU/GPU, não o "
           "FPS médio.";
}
// `free` appears with a comma decimal, as "1,0 GB", or as "n/d" when the session has no figure.
std::string memory_text(const char* free, const char* rate) {
    return std::string("Pressão de memória: RAM livre mínima ") + free + " e leitura de páginas média " + rate +
           "/s. Feche aplicativos ou considere mais RAM.";
}

// A steady frame time (spread below a tenth of the mean) at `fps`.
FpsStats steady(double fps) {
    // At 60 fps this gives a 16.67 ms mean, a 20 ms p99, a 0.83 ms spread and 50 fps for the 1%
    // low: steady, and at 1.2 times the mean well below the 2.5 stutter bound.
    FpsStats f;
    f.frames = 1000;
    f.fps_avg = fps;
    f.frametime_avg_ms = 1000.0 / fps;
    f.frametime_p99_ms = 1.2 * f.frametime_avg_ms;
    f.frametime_sd_ms = 0.05 * f.frametime_avg_ms;
    f.fps_low1 = 1000.0 / f.frametime_p99_ms;
    return f;
}

// 1073741824 bytes.
constexpr std::uint64_t kGiB = 1ULL << 30;

struct RuleCase {
    // `set` mutates the base session after it is built. A ram_total of 0 leaves the machine's
    // total unknown, which skips the memory rules; `want` is the full list, in order.
    const char* name;
    std::function<void(SessionStats&)> set;
    std::uint64_t ram_total;
    std::vector<std::string> want;
};
// Lets gtest print the case name instead of the struct's bytes on failure.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class BottleneckRules : public ::testing::TestWithParam<RuleCase> {};

// Each rule on both sides of its threshold, from a quiet 15-sample session
// (CPU 40 %, no GPU figure) that by itself gives only the "none" text.
TEST_P(BottleneckRules, FireOnlyPastTheirThresholds) {
    SessionStats s;
    s.samples = 15;
    s.cpu_avg = 40;
    // Runs after the baseline, so a case may override samples and cpu_avg too.
    GetParam().set(s);
    EXPECT_EQ(bottlenecks(s, GetParam().ram_total), GetParam().want);
}

// Cases come in pairs across each threshold, and the last lambda names each test after its case.
// With 14 samples only the short-session text appears, even at 99% CPU. Two of 15 battery samples,
// 13.3%, show as "13%". A perf limit of 89.4 shows "89%", while 90 stays quiet.
INSTANTIATE_TEST_SUITE_P(
    Table, BottleneckRules,
    ::testing::Values(
        RuleCase{"FourteenSamplesAreTooShort", [](SessionStats& s) { s.samples = 14; s.cpu_avg = 99; }, 0,
                 {std::string(kShortSessionText)}},
        RuleCase{"FifteenQuietSamples", [](SessionStats&) {}, 0, {kNone}},
        RuleCase{"IntegratedGpu",
                 [](SessionStats& s) {
                     // The adapter name is written into the expected text.
                     s.gpu_on_integrated = true;
                     s.gpu_adapter = "Intel Iris";
                 },
                 0,
                 {"O jogo rodou na GPU integrada (Intel Iris), embora exista uma GPU dedicada. Ative \"GPU de alto "
                  "desempenho\" nas configurações gráficas do jogo."}},
        RuleCase{"BatteryShareRoundsToWhole", [](SessionStats& s) { s.battery_samples = 2; }, 0,
                 {"13% da sessão foi na bateria: CPU e GPU ficam limitadas. Não compare com sessões na tomada."}},
        RuleCase{"PerfLimitBelowNinety", [](SessionStats& s) { s.perf_limit_avg = 89.4; }, 0,
                 {"CPU limitada a 89% do desempenho máximo em média (temperatura, energia ou firmware). Verifique "
                  "ventilação, carregador e modo de energia."}},
        RuleCase{"PerfLimitAtNinety", [](SessionStats& s) { s.perf_limit_avg = 90; }, 0, {kNone}},
        RuleCase{"SteadyFpsSnapsToSixtyAndHidesLowGpu",
                 [](SessionStats& s) {
                     // 58.9 is close enough to be reported as "60", and the capped-FPS text
                     // replaces the low-GPU one at 50% GPU.
                     s.fps = steady(58.9);
                     s.gpu_avg = 50;
                 },
                 0, {stable_text("60")}},
        RuleCase{"SteadyFpsTooFarFromSixtyLetsLowGpuFire",
                 [](SessionStats& s) {
                     // 58.7 is not, so 50% GPU fires the low-GPU text; the snap tolerance
                     // therefore lies between 1.1 and 1.3 fps of 60.
                     s.fps = steady(58.7);
                     s.gpu_avg = 50;
                 },
                 0, {kLowGpu}},
        RuleCase{"UnsteadyFpsIsNotCapped",
                 [](SessionStats& s) {
                     s.fps = steady(60);
                     // A spread of exactly a tenth of the mean is not steady, so even a round 60
                     // fps is not reported as capped.
                     s.fps->frametime_sd_ms = 0.1 * s.fps->frametime_avg_ms;
                 },
                 0, {kNone}},
        RuleCase{"StutterPastTwoAndAHalfTimesTheMean",
                 [](SessionStats& s) {
                     // At 50 fps the mean is 20 ms. A p99 of 52.5 ms is 2.625 times that, printed
                     // "2.6×", and the 5 ms spread keeps the capped rule out.
                     s.fps = steady(50);
                     s.fps->frametime_sd_ms = 5;
                     s.fps->frametime_p99_ms = 52.5;
                 },
                 0,
                 {"Travadas: 1% dos quadros leva 52.5 ms ou mais (2.6× a média). Comum durante compilação de shaders, "
                  "falta de VRAM/RAM ou gravação em segundo plano."}},
        RuleCase{"StutterAtTwoAndAHalfTimes",
                 [](SessionStats& s) {
                     s.fps = steady(50);
                     s.fps->frametime_sd_ms = 5;
                     // Exactly 2.5 times the mean is not past the bound.
                     s.fps->frametime_p99_ms = 50;
                 },
                 0, {kNone}},
        RuleCase{"GpuAtNinety", [](SessionStats& s) { s.gpu_avg = 90; }, 0,
                 {"GPU próxima do limite (média 90%): provável gargalo de GPU. Reduzir resolução ou qualidade gráfica "
                  "tende a ajudar."}},
        RuleCase{"GpuJustBelowNinety", [](SessionStats& s) { s.gpu_avg = 89.9; }, 0, {kNone}},
        RuleCase{"CpuAtEightyFiveExcludesLowGpu",
                 [](SessionStats& s) {
                     // 85% meets the CPU bound, and a firing CPU rule keeps the low-GPU text out
                     // even at 40% GPU. The next cases show halves rounding to even: 86.5 gives
                     // "86" and 87.5 gives "88".
                     s.cpu_avg = 85;
                     s.gpu_avg = 40;
                 },
                 0, {cpu_text("85")}},
        RuleCase{"CpuExactHalfRoundsToEven", [](SessionStats& s) { s.cpu_avg = 86.5; }, 0, {cpu_text("86")}},
        RuleCase{"CpuOtherHalfRoundsToEven", [](SessionStats& s) { s.cpu_avg = 87.5; }, 0, {cpu_text("88")}},
        RuleCase{"GpuJustBelowSixty", [](SessionStats& s) { s.gpu_avg = 59.9; }, 0, {kLowGpu}},
        RuleCase{"GpuAtSixty", [](SessionStats& s) { s.gpu_avg = 60; }, 0, {kNone}},
        RuleCase{"LowFreeRamWithoutPagingRate", [](SessionStats& s) { s.ram_avail_min = kGiB; }, 16 * kGiB,
                 {memory_text("1,0 GB", "0")}},
        RuleCase{"FreeRamAtTenPercent", [](SessionStats& s) { s.ram_avail_min = 16 * kGiB / 10 + 1; }, 16 * kGiB,
                 {kNone}},
        RuleCase{"PagingAtHundredWithoutFreeRam", [](SessionStats& s) { s.pages_input_avg = 100; }, 16 * kGiB,
                 {memory_text("n/d", "100")}},
        RuleCase{"PagingJustBelowHundred", [](SessionStats& s) { s.pages_input_avg = 99.9; }, 16 * kGiB, {kNone}},
        RuleCase{"UnknownRamTotalSkipsMemory",
                 [](SessionStats& s) {
                     // With ram_total 0, even 1 byte free and 500 page reads a second give
                     // nothing. With 16 GiB, the cases above put the free-RAM bound at a tenth,
                     // 1.6 GiB, and the paging bound at 100 inclusive.
                     s.ram_avail_min = 1;
                     s.pages_input_avg = 500;
                 },
                 0, {kNone}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionAdapter, TheMostUsedAdapterWinsAndTiesGoToTheLowerKey) {
    const std::vector<win::GpuAdapter> adapters = {{"Intel Iris", "luid_0x00000000_0x0000D1A5", 128ULL << 20, 0, 0},
                                                   {"GeForce RTX", "luid_0x00000000_0x0000E2B6", 8ULL << 30, 0, 0}};
    SessionStats s;
    // The keys differ from the adapter list only in letter case and still match; at 3 samples
    // each, the tie goes to the lower key, the first adapter.
    apply_adapter(s, {{"luid_0x00000000_0x0000e2b6", 3}, {"luid_0x00000000_0x0000d1a5", 3}}, adapters);
    EXPECT_EQ(s.gpu_adapter, "Intel Iris");
    EXPECT_TRUE(s.gpu_on_integrated);
    // A later call on the same session replaces both fields.
    apply_adapter(s, {{"luid_0x00000000_0x0000e2b6", 4}, {"luid_0x00000000_0x0000d1a5", 3}}, adapters);
    EXPECT_EQ(s.gpu_adapter, "GeForce RTX");
    EXPECT_FALSE(s.gpu_on_integrated);
    // A key that no adapter has leaves no adapter name at all, rather than the previous one.
    apply_adapter(s, {{"luid_0x00000000_0x0000FFFF", 9}}, adapters);
    EXPECT_FALSE(s.gpu_adapter.has_value());
}

}  // namespace
}  // namespace aw::gaming
