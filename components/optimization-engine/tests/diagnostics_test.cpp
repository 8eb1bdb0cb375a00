// The diagnostic rules: the exact findings of a busy machine, the thresholds
// of each rule, the order of the result, and the gathering of the inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "aw/common/json.hpp"
#include "aw/optimize/diagnostics.hpp"
#include "aw/optimize/services.hpp"
#include "optimize_support.hpp"

namespace aw::optimize {
namespace {

using monitor::MetricSample;
using process::ProcessClass;
using process::ProcessEntry;
using testing::disk;
using testing::kGiB;
using testing::kMiB;
using testing::user_process;

// Every test window is made of identical copies, so only the count and the single sample's values
// decide what a rule sees.
std::vector<MetricSample> samples(std::size_t n, const MetricSample& s) { return std::vector<MetricSample>(n, s); }

// Keeps result order and duplicates, so tests can check both the ordering by severity and a rule
// that fires twice, such as low_disk.
std::vector<std::string> rules_of(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.rule);
    return out;
}

// Returns the first match or null; callers ASSERT_NE before dereferencing.
const Finding* find_rule(const std::vector<Finding>& findings, std::string_view rule) {
    for (const auto& f : findings)
        if (f.rule == rule) return &f;
    return nullptr;
}

// ---- golden ---------------------------------------------------------------------------

// Every rule fires once (low_disk twice) on a loaded 16 GiB machine.
RuleInputs busy_machine() {
    RuleInputs in;
    // 16 GiB is the base for every RAM percentage: 1 GiB available gives 6.25%, printed "6%", and
    // game's 6 GiB gives 37.5%, printed "38%" by rounding half to even.
    in.ram_total = 16 * kGiB;
    MetricSample s;
    s.cpu = 90.0;
    // A limit of 80 under 90% CPU load, with a 92 °C zone, meets all three perf_limited
    // conditions, so the thermal title is used.
    s.cpu_perf_limit = 80.0;
    s.ram_avail = 1 * kGiB;
    // Both memory alternatives hold: 150 pages/s is at least 100, and 950 of 1000 is 95% commit.
    s.pages_input = 150.0;
    s.commit = 950;
    s.commit_limit = 1000;
    s.disk_active = 95.0;
    s.temp_c = 92.0;
    // Sixty copies fill the whole window; the window tests show that 30 is the least group A
    // accepts.
    in.history = samples(60, s);

    // With the highest CPU and a window, game makes cpu_sustained informational; its 6 GiB is at
    // least a quarter of the RAM, so it also gives proc_ram.
    ProcessEntry game = user_process(100, "game.exe");
    game.cpu_avg = 40.0;
    game.has_window = true;
    game.mem = 6 * kGiB;
    // A 1 MiB/s read does not make game the disk component: svchost's 5 MiB/s read plus 1 MiB/s
    // write add up to the "6,0 MB/s" shown.
    game.disk_read = 1048576.0;
    // Without a window, 20% CPU passes the 15% bg_cpu threshold and 50% GPU passes the 40% bg_gpu
    // threshold.
    ProcessEntry miner = user_process(200, "miner.exe");
    miner.cpu_avg = 20.0;
    miner.gpu = 50.0;
    miner.mem = 300 * kMiB;
    ProcessEntry chat = user_process(300, "chat.exe");
    // 524288000 bytes is exactly 500 MiB, the lingering memory threshold; its 0.5% CPU is shown
    // with one decimal.
    chat.window_closed = true;
    chat.cpu_avg = 0.5;
    chat.mem = 524288000;
    ProcessEntry svc = user_process(400, "svchost.exe");
    // As a Service it gets no per-process finding, yet it is still named in the CPU top list and
    // as the disk component.
    svc.category = ProcessClass::Service;
    svc.cpu_avg = 12.5;  // an exact half: "12"
    svc.mem = 50 * kMiB;
    svc.disk_read = 5242880.0;
    svc.disk_write = 1048576.0;
    // Its 8 GiB is the largest working set, but neither memory_pressure nor proc_ram names it, and
    // its 1% CPU is below the 5% that the CPU list needs.
    ProcessEntry system = user_process(4, "System");
    system.category = ProcessClass::System;
    system.cpu_avg = 1.0;
    system.mem = 8 * kGiB;  // never named under memory pressure
    in.processes = {game, miner, chat, svc, system};

    // C: is the system disk: 60 of 1024 GiB is about 5.9%, which is critical. D: has 11% free but
    // less than 10 GiB, so it is a warning. E: is removable and is never reported despite 3% free.
    in.disks = {disk("C:\\", 1024 * kGiB, 60 * kGiB, true), disk("D:\\", 80 * kGiB, 9 * kGiB),
                disk("E:\\", 32 * kGiB, 1 * kGiB, false, true)};
    // Twelve is at least the ten enabled entries that startup_many needs.
    in.startup_enabled = 12;
    return in;
}

TEST(DiagnosticsGolden, BusyMachineGivesTheseFindingsByteForByte) {
    // Criticals come first, then warnings, then infos. Inside each severity the findings keep
    // production order: group A, then the per-process rules, then disks, then startup. That is why
    // the two low_disk findings are far apart.
    const std::
        vector<std::string>
            expected =
                {
                    R"j({"rule":"memory_pressure","severity":"critical","title":"Memória sob pressão","problem":"RAM disponível média de 1,0 GB (6% do total).","component":"game.exe (6,0 GB), chat.exe (500,0 MB), miner.exe (300,0 MB)","pid":100,"metric":"Páginas lidas do disco: 150 /s · Commit: 95%","impact":"O Windows está movendo memória para o disco, o que causa travamentos e lentidão.","action":"Feche aplicativos que não estão em uso. Se for frequente, considere mais RAM.","risk":"medium","requires_admin":false,"reversible":false,"reason":"Regra: RAM disponível < 10% por 60s E (leitura de páginas ≥ 100/s OU commit ≥ 90% do limite)."})j",
                    R"j({"rule":"low_disk","severity":"critical","title":"Pouco espaço livre em disco","problem":"A unidade C:\\ tem 60,0 GB livres (6%).","component":"C:\\","pid":null,"metric":"60,0 GB de 1,0 TB","impact":"O Windows precisa de espaço para atualizações, paginação e arquivos temporários.","action":"Use Limpeza para remover temporários elegíveis e revise arquivos grandes manualmente.","risk":"low","requires_admin":false,"reversible":false,"reason":"Regra: livre < 10% ou < 10,0 GB."})j",
                    R"j({"rule":"disk_busy","severity":"warning","title":"Disco com atividade contínua","problem":"O disco ficou ocupado 95% do tempo no último minuto.","component":"svchost.exe (6,0 MB/s)","pid":400,"metric":"Tempo ativo médio 95%","impact":"Abertura de programas e arquivos fica lenta enquanto o disco está saturado.","action":"Verifique se há atualização, indexação, backup ou antivírus em execução; aguarde ou reagende.","risk":"low","requires_admin":false,"reversible":false,"reason":"Regra: tempo ativo ≥ 90% por 60s."})j",
                    R"j({"rule":"perf_limited","severity":"warning","title":"Possível limitação térmica","problem":"Sob carga (90%), a CPU operou limitada a 80% do desempenho nominal.","component":null,"pid":null,"metric":"% Performance Limit 80% · zona térmica 92 °C","impact":"Frequência reduzida diminui o desempenho em tarefas pesadas e jogos.","action":"Verifique ventilação, poeira nas saídas de ar e se o notebook está sobre superfície rígida.","risk":"low","requires_admin":false,"reversible":false,"reason":"Regra: limite < 90% E CPU ≥ 50% por 60s E zona térmica ≥ 90 °C."})j",
                    R"j({"rule":"bg_cpu","severity":"warning","title":"Processo em segundo plano com CPU elevada","problem":"miner.exe usa em média 20% da CPU sem janela aberta.","component":"miner.exe","pid":200,"metric":"CPU média ~60s: 20%","impact":"Consome processamento que poderia ser usado pelos seus aplicativos.","action":"Se não reconhece ou não precisa do processo agora, encerre-o em Processos.","risk":"medium","requires_admin":false,"reversible":false,"reason":"Regra: média móvel ≥ 15%, sem janela visível, aplicativo de usuário observado ≥ 30s."})j",
                    R"j({"rule":"bg_gpu","severity":"warning","title":"Uso intenso de GPU em segundo plano","problem":"miner.exe usa 50% da GPU sem janela aberta.","component":"miner.exe","pid":200,"metric":"GPU 50%","impact":"Reduz o desempenho gráfico disponível para jogos e aplicativos.","action":"Confirme se o processo é esperado (ex.: renderização, gravação). Caso contrário, encerre-o.","risk":"medium","requires_admin":false,"reversible":false,"reason":"Regra: GPU ≥ 40% sem janela visível."})j",
                    R"j({"rule":"low_disk","severity":"warning","title":"Pouco espaço livre em disco","problem":"A unidade D:\\ tem 9,0 GB livres (11%).","component":"D:\\","pid":null,"metric":"9,0 GB de 80,0 GB","impact":"Pode faltar espaço para novos arquivos.","action":"Use Limpeza para remover temporários elegíveis e revise arquivos grandes manualmente.","risk":"low","requires_admin":false,"reversible":false,"reason":"Regra: livre < 10% ou < 10,0 GB."})j",
                    R"j({"rule":"cpu_sustained","severity":"info","title":"CPU sobrecarregada","problem":"Uso médio de CPU de 90% no último minuto.","component":"game.exe (40%), miner.exe (20%), svchost.exe (12%)","pid":100,"metric":"CPU média 90% em 60s","impact":"Aplicativos podem responder mais devagar e jogos podem ter quedas de quadros.","action":"O maior consumidor tem janela aberta — provavelmente é sua tarefa atual. Nenhuma ação necessária se for intencional.","risk":"low","requires_admin":false,"reversible":false,"reason":"Regra: média ≥ 85% por 60s (mínimo 30 amostras)."})j",
                    R"j({"rule":"proc_ram","severity":"info","title":"Processo com uso elevado de RAM","problem":"game.exe usa 6,0 GB (38% da RAM).","component":"game.exe","pid":100,"metric":"Working set 6,0 GB","impact":"Se a memória ficar escassa, outros aplicativos passam a usar o arquivo de paginação.","action":"Feche abas, documentos ou projetos que não está usando nesse aplicativo.","risk":"low","requires_admin":false,"reversible":false,"reason":"Regra: working set ≥ 25% da RAM instalada."})j",
                    R"j({"rule":"lingering","severity":"info","title":"Aplicativo continua ativo após fechar a janela","problem":"chat.exe não tem mais janela visível, mas continua consumindo recursos.","component":"chat.exe","pid":300,"metric":"CPU 0.5% · RAM 500,0 MB","impact":"Recursos ficam ocupados por um aplicativo que você já fechou.","action":"Se não precisa dele na bandeja do sistema, encerre-o ou desative 'continuar em segundo plano' nas opções do app.","risk":"low","requires_admin":false,"reversible":false,"reason":"Regra: tinha janela visível, agora não tem, e CPU ≥ 2% ou RAM ≥ 500,0 MB."})j",
                    R"j({"rule":"startup_many","severity":"info","title":"Muitos aplicativos na inicialização","problem":"12 aplicativos estão configurados para iniciar com o Windows.","component":null,"pid":null,"metric":"12 entradas habilitadas","impact":"Cada aplicativo adiciona tempo de logon e consome memória em segundo plano.","action":"Revise a lista em Inicialização e desative o que não precisa ao ligar o PC.","risk":"low","requires_admin":false,"reversible":true,"reason":"Regra: ≥ 10 entradas habilitadas. O impacto individual não é medido pelo Ardentwave."})j",
                };
    const std::vector<Finding> findings = evaluate_rules(busy_machine());
    // The count is checked first so the indexed loop cannot read past the result; on failure the
    // whole actual list is printed.
    ASSERT_EQ(findings.size(), expected.size()) << to_compact(finding_list_json(findings));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(to_compact(finding_json(findings[i])), expected[i]) << "finding " << i;

    // The list form must be exactly the single findings joined by commas inside brackets, with no
    // other whitespace or wrapping.
    std::string whole = "[";
    for (std::size_t i = 0; i < expected.size(); ++i) whole += (i ? "," : "") + expected[i];
    EXPECT_EQ(to_compact(finding_list_json(findings)), whole + "]");
}

// Each measure is far from its threshold and four startup entries are fewer than ten, so no rule
// may fire.
TEST(DiagnosticsGolden, QuietMachineHasNoFinding) {
    RuleInputs in;
    in.ram_total = 16 * kGiB;
    MetricSample s;
    s.cpu = 10.0;
    s.cpu_perf_limit = 100.0;
    s.ram_avail = 8 * kGiB;
    s.pages_input = 2.0;
    s.disk_active = 3.0;
    in.history = samples(60, s);
    in.processes = {user_process(10, "notepad.exe")};
    in.disks = {disk("C:\\", 512 * kGiB, 200 * kGiB, true)};
    in.startup_enabled = 4;
    EXPECT_TRUE(evaluate_rules(in).empty());
    // An empty list serializes as "[]", not null.
    EXPECT_EQ(to_compact(finding_list_json({})), "[]");
}

// ---- number texts ------------------------------------------------------------------------

struct NumberCase {
    // Only the label is printed when a case fails, so the std::function member never has to be
    // printable.
    const char* label;
    std::function<std::string(double)> format;
    double value;
    const char* text;
};
// Found by gtest through argument-dependent lookup; it gives the case the readable label.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.label; }

class NumberTexts : public ::testing::TestWithParam<NumberCase> {};

// A single test body serves the three formatters, because each case carries its own formatter.
TEST_P(NumberTexts, RoundExactHalvesToEven) { EXPECT_EQ(GetParam().format(GetParam().value), GetParam().text); }

// These lambdas give each formatter the one-double signature that NumberCase stores.
const auto whole = [](double v) { return format_whole(v); };
const auto tenth = [](double v) { return format_one_decimal(v); };
const auto sized = [](double v) { return format_size(v); };

INSTANTIATE_TEST_SUITE_P(
    Formats, NumberTexts,
    ::testing::Values(
        NumberCase{"whole_half_down_to_even", whole, 0.5, "0"}, NumberCase{"whole_half_up_to_even", whole, 1.5, "2"},
        NumberCase{"whole_two_and_a_half", whole, 2.5, "2"}, NumberCase{"whole_89_5", whole, 89.5, "90"},
        NumberCase{"whole_90_5", whole, 90.5, "90"}, NumberCase{"whole_just_above_half", whole, 90.50000001, "91"},
        NumberCase{"whole_tiny_negative", whole, -0.2, "0"}, NumberCase{"whole_nan", whole, std::nan(""), "n/d"},
        NumberCase{"tenth_quarter", tenth, 0.25, "0.2"}, NumberCase{"tenth_three_quarters", tenth, 0.75, "0.8"},
        NumberCase{"tenth_binary_below_half", tenth, 0.35, "0.3"}, NumberCase{"tenth_plain", tenth, 0.5, "0.5"},
        NumberCase{"tenth_tiny_negative", tenth, -0.01, "0.0"}, NumberCase{"size_truncates", sized, 1023.9, "1023 B"},
        NumberCase{"size_negative", sized, -5.0, "0 B"}, NumberCase{"size_nan", sized, std::nan(""), "0 B"},
        NumberCase{"size_mib", sized, 6291456.7, "6,0 MB"},
        NumberCase{"size_beyond_range", sized, 1e30, "16777216,0 TB"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- group A: the sample window -------------------------------------------------------------

MetricSample every_measure_alarming() {
    // Every group-A measure is far past its threshold. ram_total comes from busy_machine's 16 GiB,
    // where 512 MiB is about 3%.
    MetricSample s;
    s.cpu = 95.0;
    s.cpu_perf_limit = 50.0;
    s.ram_avail = 512 * kMiB;
    s.pages_input = 500.0;
    s.disk_active = 99.0;
    return s;
}

// At 29 samples the four window rules stay silent, while the per-process, disk and startup rules
// still fire from busy_machine's lists.
TEST(DiagnosticsWindow, TwentyNineSamplesSkipGroupAButNotTheRest) {
    RuleInputs in = busy_machine();
    in.history = samples(29, every_measure_alarming());
    const auto rules = rules_of(evaluate_rules(in));
    for (const char* rule : {"cpu_sustained", "memory_pressure", "disk_busy", "perf_limited"})
        EXPECT_EQ(std::count(rules.begin(), rules.end(), rule), 0) << rule;
    for (const char* rule : {"bg_cpu", "bg_gpu", "proc_ram", "lingering", "low_disk", "startup_many"})
        EXPECT_GE(std::count(rules.begin(), rules.end(), rule), 1) << rule;

    // Thirty samples is the smallest window that is evaluated, and each group-A rule then fires
    // exactly once.
    in.history = samples(30, every_measure_alarming());
    const auto thirty = rules_of(evaluate_rules(in));
    for (const char* rule : {"cpu_sustained", "memory_pressure", "disk_busy", "perf_limited"})
        EXPECT_EQ(std::count(thirty.begin(), thirty.end(), rule), 1) << rule;
}

TEST(DiagnosticsWindow, SixtyTwoSamplesUseOnlyTheLastSixty) {
    RuleInputs in;
    // The CPU is set to zero here, which is different from leaving it unset: these samples would
    // count in a mean.
    MetricSample idle;
    idle.cpu = 0.0;
    MetricSample busy;
    busy.cpu = 90.0;
    in.history = samples(2, idle);
    const auto rest = samples(60, busy);
    // If all 62 counted, the mean would be 5400/62, about 87.1, printed "87"; "90" proves that the
    // two oldest samples are dropped.
    in.history.insert(in.history.end(), rest.begin(), rest.end());
    const auto findings = evaluate_rules(in);
    const Finding* cpu = find_rule(findings, "cpu_sustained");
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->metric, "CPU média 90% em 60s");
    EXPECT_EQ(cpu->problem, "Uso médio de CPU de 90% no último minuto.");
}

TEST(DiagnosticsWindow, MeansSkipSamplesWithoutTheMeasure) {
    RuleInputs in;
    MetricSample with;
    with.cpu = 86.0;
    // If the 30 gaps counted as zero the mean would be 43 and nothing would fire; the expected
    // "86" shows the mean runs only over the 30 samples that have a value.
    MetricSample without;  // no CPU value: not counted as 0
    in.history = samples(30, with);
    const auto gaps = samples(30, without);
    in.history.insert(in.history.begin(), gaps.begin(), gaps.end());
    const auto findings = evaluate_rules(in);
    const Finding* cpu = find_rule(findings, "cpu_sustained");
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->metric, "CPU média 86% em 60s");
}

// One group-A rule around its threshold: the window holds 30 copies of `sample`.
struct ThresholdCase {
    const char* label;
    std::function<void(MetricSample&)> set;
    std::uint64_t ram_total;
    const char* rule;
    bool fires;
};
void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.label; }

class GroupAThresholds : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(GroupAThresholds, FireExactlyFromTheThreshold) {
    const ThresholdCase& c = GetParam();
    MetricSample s;
    // With all RAM available, memory_pressure stays off unless the case lowers ram_avail.
    s.ram_avail = c.ram_total;  // plenty, unless the case says otherwise
    c.set(s);
    RuleInputs in;
    in.ram_total = c.ram_total;
    in.history = samples(30, s);
    const auto rules = rules_of(evaluate_rules(in));
    EXPECT_EQ(std::count(rules.begin(), rules.end(), c.rule), c.fires ? 1 : 0);
}

// kRam is 10000 bytes.
constexpr std::uint64_t kRam = 10000;  // makes 10 % an exact 1000 bytes

INSTANTIATE_TEST_SUITE_P(
    Rules, GroupAThresholds,
    ::testing::Values(
        ThresholdCase{"cpu_84_9", [](MetricSample& s) { s.cpu = 84.9; }, kRam, "cpu_sustained", false},
        ThresholdCase{"cpu_85_0", [](MetricSample& s) { s.cpu = 85.0; }, kRam, "cpu_sustained", true},
        ThresholdCase{"disk_89_9", [](MetricSample& s) { s.disk_active = 89.9; }, kRam, "disk_busy", false},
        ThresholdCase{"disk_90_0", [](MetricSample& s) { s.disk_active = 90.0; }, kRam, "disk_busy", true},
        ThresholdCase{"limit_90_0_under_load",
                      [](MetricSample& s) {
                          // A limit of exactly 90 is not below 90, so perf_limited needs a
                          // strictly lower limit even under 60% load.
                          s.cpu_perf_limit = 90.0;
                          s.cpu = 60.0;
                      },
                      kRam, "perf_limited", false},
        ThresholdCase{"limit_89_9_under_load",
                      [](MetricSample& s) {
                          // 89.9 is under the limit, and 60% is over the 50% load floor.
                          s.cpu_perf_limit = 89.9;
                          s.cpu = 60.0;
                      },
                      kRam, "perf_limited", true},
        ThresholdCase{"limit_low_load_49_9",
                      [](MetricSample& s) {
                          // The limit is low, but 49.9% CPU falls short of the 50% load that
                          // perf_limited needs.
                          s.cpu_perf_limit = 40.0;
                          s.cpu = 49.9;
                      },
                      kRam, "perf_limited", false},
        ThresholdCase{"limit_low_load_50_0",
                      [](MetricSample& s) {
                          // The load floor is inclusive: exactly 50% counts as load.
                          s.cpu_perf_limit = 40.0;
                          s.cpu = 50.0;
                      },
                      kRam, "perf_limited", true},
        ThresholdCase{"limit_without_cpu_counts_no_load", [](MetricSample& s) { s.cpu_perf_limit = 40.0; }, kRam,
                      "perf_limited", false},
        ThresholdCase{"avail_exactly_ten_percent",
                      [](MetricSample& s) {
                          // 1000 of 10000 is exactly 10%, which is not below 10%, so high paging
                          // alone cannot fire.
                          s.ram_avail = 1000;
                          s.pages_input = 500.0;
                      },
                      kRam, "memory_pressure", false},
        ThresholdCase{"avail_below_ten_percent",
                      [](MetricSample& s) {
                          // 999 bytes is just under 10%, and 500 pages/s meets the paging
                          // alternative.
                          s.ram_avail = 999;
                          s.pages_input = 500.0;
                      },
                      kRam, "memory_pressure", true},
        ThresholdCase{"pages_99_9",
                      [](MetricSample& s) {
                          // 5% available keeps the first condition true, so only the paging rate
                          // decides; 99.9 is under 100.
                          s.ram_avail = 500;
                          s.pages_input = 99.9;
                      },
                      kRam, "memory_pressure", false},
        ThresholdCase{"pages_100",
                      [](MetricSample& s) {
                          // The paging threshold is inclusive at 100/s.
                          s.ram_avail = 500;
                          s.pages_input = 100.0;
                      },
                      kRam, "memory_pressure", true},
        ThresholdCase{"commit_0_89",
                      [](MetricSample& s) {
                          // 89/100 is a 0.89 commit ratio, under 0.9.
                          s.ram_avail = 500;
                          s.commit = 89;
                          s.commit_limit = 100;
                      },
                      kRam, "memory_pressure", false},
        ThresholdCase{"commit_0_9",
                      [](MetricSample& s) {
                          // 9/10 reaches 0.9 exactly; the small numbers show that the ratio
                          // counts, not the raw commit.
                          s.ram_avail = 500;
                          s.commit = 9;
                          s.commit_limit = 10;
                      },
                      kRam, "memory_pressure", true},
        ThresholdCase{"commit_with_zero_limit_ignored",
                      [](MetricSample& s) {
                          // A zero limit drops the commit alternative instead of dividing by it,
                          // and with paging unset nothing else can fire.
                          s.ram_avail = 500;
                          s.commit = 9;
                          s.commit_limit = 0;
                      },
                      kRam, "memory_pressure", false},
        ThresholdCase{"ram_total_unknown",
                      [](MetricSample& s) {
                          // With ram_total 0, no percentage can be formed, so even 0 bytes
                          // available does not fire.
                          s.ram_avail = 0;
                          s.pages_input = 500.0;
                      },
                      0, "memory_pressure", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DiagnosticsCpu, TopProcessWithAWindowMakesItInformational) {
    RuleInputs in;
    MetricSample s;
    s.cpu = 90.0;
    in.history = samples(60, s);
    ProcessEntry top = user_process(1, "editor.exe");
    top.cpu_avg = 40.0;
    top.has_window = true;
    ProcessEntry other = user_process(2, "tool.exe");
    // The tie at 40% is listed in input order, so editor.exe stays first and its window decides
    // the severity.
    other.cpu_avg = 40.0;  // a tie keeps list order
    // Not observed long enough for the per-process rules.
    top.observed_ms = other.observed_ms = 0;
    // An observed time of 0 keeps tool.exe, which has no window, out of bg_cpu, so cpu_sustained
    // is the only finding.
    in.processes = {top, other};

    auto findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].severity, Severity::Info);
    EXPECT_EQ(findings[0].component, "editor.exe (40%), tool.exe (40%)");
    // The pid is the first process in the top list.
    EXPECT_EQ(findings[0].pid, 1u);
    EXPECT_TRUE(findings[0].action.starts_with("O maior consumidor tem janela aberta"));

    // Only the top consumer's window matters: once it is gone, the same finding becomes a warning
    // with the general action.
    in.processes[0].has_window = false;
    findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].severity, Severity::Warning);
    EXPECT_EQ(findings[0].action, "Verifique os processos listados em Processos; encerre os que não está usando.");
}

TEST(DiagnosticsCpu, NoProcessAtFivePercentLeavesNoComponent) {
    RuleInputs in;
    MetricSample s;
    s.cpu = 90.0;
    in.history = samples(60, s);
    ProcessEntry p = user_process(1, "idle.exe");
    // 4.9% is under the 5% needed to be named, so the list is empty. The finding still appears,
    // and its JSON writes component and pid as null instead of leaving them out.
    p.cpu_avg = 4.9;
    in.processes = {p};
    const auto findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule, "cpu_sustained");
    EXPECT_EQ(findings[0].severity, Severity::Warning);
    EXPECT_FALSE(findings[0].component.has_value());
    EXPECT_FALSE(findings[0].pid.has_value());
    EXPECT_NE(to_compact(finding_json(findings[0])).find(R"("component":null,"pid":null)"), std::string::npos);
}

TEST(DiagnosticsCpu, TopListHoldsThreeHighestOfAnyCategory) {
    RuleInputs in;
    MetricSample s;
    s.cpu = 99.0;
    in.history = samples(30, s);
    std::vector<ProcessEntry> rows;
    // The 6% process is left out only because the list holds three. p5, the Security one, still
    // leads with 50%, and its pid is reported.
    const double cpus[] = {6.0, 30.0, 5.0, 12.0, 50.0};
    for (std::uint32_t i = 0; i < 5; ++i) {
        ProcessEntry p = user_process(i + 1, "p" + std::to_string(i + 1) + ".exe");
        p.cpu_avg = cpus[i];
        p.category = i == 4 ? ProcessClass::Security : ProcessClass::User;
        rows.push_back(p);
    }
    in.processes = rows;
    const auto findings = evaluate_rules(in);
    const Finding* f = find_rule(findings, "cpu_sustained");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->component, "p5.exe (50%), p2.exe (30%), p4.exe (12%)");
    EXPECT_EQ(f->pid, 5u);
}

TEST(DiagnosticsMemory, CommitWithoutPagesReadsNotAvailable) {
    RuleInputs in;
    in.ram_total = 10000;
    MetricSample s;
    // 500 of 10000 bytes is 5% available, and 95% commit fires without any paging value, which
    // prints "n/d". A size under 1024 bytes prints as "500 B".
    s.ram_avail = 500;  // 5 %
    s.commit = 95;
    s.commit_limit = 100;
    in.history = samples(60, s);
    const auto findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].metric, "Páginas lidas do disco: n/d /s · Commit: 95%");
    EXPECT_EQ(findings[0].problem, "RAM disponível média de 500 B (5% do total).");
    // No process: an empty component, no pid.
    EXPECT_EQ(findings[0].component, "");
    EXPECT_FALSE(findings[0].pid.has_value());
}

TEST(DiagnosticsMemory, LowPagesAndCommitOrNoMeasureAtAllGiveNothing) {
    RuleInputs in;
    in.ram_total = 10000;
    MetricSample s;
    s.ram_avail = 500;
    // Low availability needs paging or commit to be high; 50/s and 50% are neither.
    s.pages_input = 50.0;
    s.commit = 50;
    s.commit_limit = 100;
    in.history = samples(60, s);
    EXPECT_TRUE(evaluate_rules(in).empty());

    // With neither measure present nothing fires: a missing value is never treated as alarming.
    MetricSample bare;
    bare.ram_avail = 500;
    in.history = samples(60, bare);
    EXPECT_TRUE(evaluate_rules(in).empty());
}

TEST(DiagnosticsMemory, PagesWithoutCommitReadNotAvailableForCommit) {
    RuleInputs in;
    in.ram_total = 10000;
    MetricSample s;
    s.ram_avail = 500;
    // 120.4 pages/s rounds to "120"; a missing commit prints "n/d" with no percent sign.
    s.pages_input = 120.4;
    in.history = samples(60, s);
    const auto findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].metric, "Páginas lidas do disco: 120 /s · Commit: n/d");
}

TEST(DiagnosticsDisk, TopProcessIsTheLastOfEqualMaxima) {
    RuleInputs in;
    MetricSample s;
    s.disk_active = 100.0;
    in.history = samples(30, s);
    ProcessEntry a = user_process(1, "a.exe");
    // Read and write are summed per process, so a.exe and b.exe tie at 2048 B/s. The later one in
    // the list wins, shown as "2,0 KB/s".
    a.disk_read = 2048.0;
    ProcessEntry b = user_process(2, "b.exe");
    b.disk_write = 2048.0;
    ProcessEntry c = user_process(3, "c.exe");
    c.disk_read = 10.0;
    in.processes = {a, b, c};
    auto findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].component, "b.exe (2,0 KB/s)");
    EXPECT_EQ(findings[0].pid, 2u);

    // With no processes, disk_busy still fires, with a null component and pid.
    in.processes.clear();
    findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_FALSE(findings[0].component.has_value());
    EXPECT_FALSE(findings[0].pid.has_value());
}

TEST(DiagnosticsPerf, WithoutATemperatureTheCauseIsLeftOpen) {
    RuleInputs in;
    MetricSample s;
    // 70% load and a 60% limit fire the rule; with no temperature at all, the non-thermal title,
    // reason and action are used.
    s.cpu = 70.0;
    s.cpu_perf_limit = 60.0;
    in.history = samples(30, s);
    auto findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].title, "Desempenho da CPU limitado");
    EXPECT_EQ(findings[0].metric, "% Performance Limit 60%");
    EXPECT_EQ(findings[0].reason,
              "Regra: limite < 90% E CPU ≥ 50% por 60s. Sem temperatura ≥ 90 °C, não atribuímos à temperatura.");
    EXPECT_TRUE(findings[0].action.starts_with("A causa não foi determinada"));

    // A zone below 90 °C is shown but does not make it thermal; the hottest sample counts.
    in.history[3].temp_c = 71.6;
    in.history[7].temp_c = 65.0;
    findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].title, "Desempenho da CPU limitado");
    EXPECT_EQ(findings[0].metric, "% Performance Limit 60% · zona térmica 72 °C");

    // The 90 °C threshold is inclusive; one hot sample anywhere in the window is enough.
    in.history[9].temp_c = 90.0;
    findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].title, "Possível limitação térmica");
}

// ---- group B: per process ----------------------------------------------------------------

struct ProcessCase {
    const char* label;
    std::function<void(ProcessEntry&)> set;
    // These are the expected rule names in the exact order evaluate_rules gives them.
    std::vector<std::string> rules;
};
void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.label; }

class ProcessRules : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(ProcessRules, FireOnEligibleProcessesFromTheirThresholds) {
    RuleInputs in;
    in.ram_total = 16 * kGiB;
    // The single-field cases fire, which shows that user_process gives a user-class process
    // observed for at least 30 s, with no window and no protection. At 16 GiB of RAM, the quarter
    // that proc_ram needs is 4 GiB.
    ProcessEntry p = user_process(77, "app.exe");
    GetParam().set(p);
    in.processes = {p};
    EXPECT_EQ(rules_of(evaluate_rules(in)), GetParam().rules);
}

using Rules = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Thresholds, ProcessRules,
    ::testing::Values(ProcessCase{"bg_cpu_14_9", [](ProcessEntry& p) { p.cpu_avg = 14.9; }, Rules{}},
                      ProcessCase{"bg_cpu_15", [](ProcessEntry& p) { p.cpu_avg = 15.0; }, Rules{"bg_cpu"}},
                      ProcessCase{"bg_cpu_with_window",
                                  [](ProcessEntry& p) {
                                      // A visible window suppresses bg_cpu even at 50%.
                                      p.cpu_avg = 50.0;
                                      p.has_window = true;
                                  },
                                  Rules{}},
                      ProcessCase{"bg_gpu_39_9", [](ProcessEntry& p) { p.gpu = 39.9; }, Rules{}},
                      ProcessCase{"bg_gpu_40", [](ProcessEntry& p) { p.gpu = 40.0; }, Rules{"bg_gpu"}},
                      ProcessCase{"cpu_then_gpu_adjacent",
                                  [](ProcessEntry& p) {
                                      // One process that passes both thresholds gives bg_cpu and
                                      // then bg_gpu, in that order.
                                      p.cpu_avg = 20.0;
                                      p.gpu = 50.0;
                                  },
                                  Rules{"bg_cpu", "bg_gpu"}},
                      ProcessCase{"observed_29999",
                                  [](ProcessEntry& p) {
                                      // One millisecond short of 30 s silences every per-process
                                      // rule, even with all four far past their thresholds.
                                      p.observed_ms = 29999;
                                      p.cpu_avg = 50.0;
                                      p.gpu = 50.0;
                                      p.mem = 8 * kGiB;
                                      p.window_closed = true;
                                  },
                                  Rules{}},
                      ProcessCase{"observed_30000",
                                  [](ProcessEntry& p) {
                                      // At exactly 30000 ms all four fire, in rule order.
                                      p.observed_ms = 30000;
                                      p.cpu_avg = 50.0;
                                      p.gpu = 50.0;
                                      p.mem = 8 * kGiB;
                                      p.window_closed = true;
                                  },
                                  Rules{"bg_cpu", "bg_gpu", "proc_ram", "lingering"}},
                      ProcessCase{"user_protected",
                                  [](ProcessEntry& p) {
                                      // A protected process is exempt from every per-process rule.
                                      p.user_protected = true;
                                      p.cpu_avg = 50.0;
                                      p.gpu = 50.0;
                                      p.mem = 8 * kGiB;
                                      p.window_closed = true;
                                  },
                                  Rules{}},
                      ProcessCase{"service_category",
                                  [](ProcessEntry& p) {
                                      // A Service process is exempt from the per-process rules
                                      // too.
                                      p.category = ProcessClass::Service;
                                      p.cpu_avg = 50.0;
                                      p.mem = 8 * kGiB;
                                      p.window_closed = true;
                                  },
                                  Rules{}},
                      ProcessCase{"proc_ram_quarter",
                                  [](ProcessEntry& p) {
                                      // Exactly 4 GiB is a quarter of 16 GiB and fires. proc_ram
                                      // ignores the window, which is set here only to keep bg_cpu
                                      // and lingering out.
                                      p.mem = 4 * kGiB;
                                      p.has_window = true;
                                  },
                                  Rules{"proc_ram"}},
                      ProcessCase{"proc_ram_below_quarter",
                                  [](ProcessEntry& p) {
                                      // One byte under the quarter does not fire.
                                      p.mem = 4 * kGiB - 1;
                                      p.has_window = true;
                                  },
                                  Rules{}},
                      ProcessCase{"lingering_mem_500_mib",
                                  [](ProcessEntry& p) {
                                      // 524288000 is 500 × 1048576 bytes; the memory threshold is
                                      // inclusive.
                                      p.window_closed = true;
                                      p.cpu_avg = 0.5;
                                      p.mem = 524288000;
                                  },
                                  Rules{"lingering"}},
                      ProcessCase{"lingering_mem_one_byte_less",
                                  [](ProcessEntry& p) {
                                      // With one byte less and CPU under 2%, neither lingering
                                      // condition holds.
                                      p.window_closed = true;
                                      p.cpu_avg = 0.5;
                                      p.mem = 524287999;
                                  },
                                  Rules{}},
                      ProcessCase{"lingering_cpu_2",
                                  [](ProcessEntry& p) {
                                      // 2% CPU is enough on its own, and inclusive, even with
                                      // almost no memory.
                                      p.window_closed = true;
                                      p.cpu_avg = 2.0;
                                  },
                                  Rules{"lingering"}},
                      ProcessCase{"lingering_cpu_1_9",
                                  [](ProcessEntry& p) {
                                      // 1.9% CPU with little memory is not enough.
                                      p.window_closed = true;
                                      p.cpu_avg = 1.9;
                                  },
                                  Rules{}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DiagnosticsProcesses, LingeringMetricShowsOneDecimalAndTheSize) {
    RuleInputs in;
    ProcessEntry p = user_process(5, "chat.exe");
    p.window_closed = true;
    p.cpu_avg = 0.5;
    p.mem = 524288000;
    in.processes = {p};
    const auto findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    // CPU uses a point and one decimal, while the size uses a comma, so the two formats must not
    // be mixed up.
    EXPECT_EQ(findings[0].metric, "CPU 0.5% · RAM 500,0 MB");
}

TEST(DiagnosticsProcesses, ProcRamNeedsAKnownRamSizeAndNamesTheWindowlessAction) {
    RuleInputs in;
    ProcessEntry p = user_process(5, "worker.exe");
    p.mem = 12 * kGiB;
    in.processes = {p};
    // With RAM size 0 proc_ram cannot form a share, so even 12 GiB is silent.
    EXPECT_TRUE(evaluate_rules(in).empty());  // ram_total 0

    in.ram_total = 16 * kGiB;
    const auto findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    // 12 of 16 GiB is 75%. A process without a window gets the "end the process" action, not the
    // golden's "close tabs" action for a windowed one.
    EXPECT_EQ(findings[0].problem, "worker.exe usa 12,0 GB (75% da RAM).");
    EXPECT_EQ(findings[0].action, "Encerre o processo se não precisar dele agora.");
}

TEST(DiagnosticsProcesses, PassesRunRuleByRuleOverTheList) {
    RuleInputs in;
    in.ram_total = 16 * kGiB;
    // a.exe gives bg_cpu (30%, no window) and proc_ram (8 GiB, half the RAM). b.exe gives bg_gpu
    // (60%) and lingering (closed window, 600 MiB).
    ProcessEntry a = user_process(1, "a.exe");
    a.cpu_avg = 30.0;
    a.mem = 8 * kGiB;
    ProcessEntry b = user_process(2, "b.exe");
    b.gpu = 60.0;
    b.window_closed = true;
    b.mem = 600 * kMiB;
    in.processes = {a, b};
    // All are info or warning: warnings first, each severity in production order.
    const auto findings = evaluate_rules(in);
    std::vector<std::pair<std::string, std::uint32_t>> got;
    // Each of these per-process findings carries a pid, so dereferencing is valid here.
    for (const auto& f : findings) got.emplace_back(f.rule, *f.pid);
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"bg_cpu", 1}, {"bg_gpu", 2}, {"proc_ram", 1}, {"lingering", 2}};
    // Pass by pass gives 1, 2, 1, 2. Walking process by process would give bg_cpu 1, proc_ram 1,
    // bg_gpu 2, lingering 2.
    EXPECT_EQ(got, expected);
}

// ---- disks and startup ------------------------------------------------------------------------

struct DiskCase {
    const char* label;
    monitor::DiskInfo disk;
    // An empty severity means the disk must give no finding at all.
    std::optional<Severity> severity;  // none: no finding
};
void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.label; }

class LowDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(LowDisk, FiresBelowTenPercentOrBelowTheSmallerFloor) {
    RuleInputs in;
    in.disks = {GetParam().disk};
    const auto findings = evaluate_rules(in);
    if (!GetParam().severity) {
        EXPECT_TRUE(findings.empty());
        return;
    }
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule, "low_disk");
    EXPECT_EQ(findings[0].severity, *GetParam().severity);
    // The component is the mount text exactly as the disk gave it.
    EXPECT_EQ(findings[0].component, GetParam().disk.mount);
}

// On a 40 GiB data disk 7 GiB free fires and 8 GiB does not, though both are above 10%, so the
// absolute floor sits below 10 GiB there. Exactly 10% or exactly 10 GiB does not fire. Removable
// disks are skipped, and a zero total gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Disks, LowDisk,
    ::testing::Values(
        DiskCase{"system_1_tib_60_gib_free", disk("C:\\", 1024 * kGiB, 60 * kGiB, true), Severity::Critical},
        DiskCase{"data_80_gib_9_gib_free", disk("D:\\", 80 * kGiB, 9 * kGiB), Severity::Warning},
        DiskCase{"data_40_gib_7_gib_free", disk("D:\\", 40 * kGiB, 7 * kGiB), Severity::Warning},
        DiskCase{"data_40_gib_8_gib_free", disk("D:\\", 40 * kGiB, 8 * kGiB), std::nullopt},
        DiskCase{"data_200_gib_25_gib_free", disk("D:\\", 200 * kGiB, 25 * kGiB), std::nullopt},
        DiskCase{"data_80_gib_one_byte_under_10_gib", disk("D:\\", 80 * kGiB, 10 * kGiB - 1), Severity::Warning},
        DiskCase{"data_80_gib_10_gib_free", disk("D:\\", 80 * kGiB, 10 * kGiB), std::nullopt},
        DiskCase{"data_exactly_ten_percent", disk("D:\\", 100 * kGiB, 10 * kGiB), std::nullopt},
        DiskCase{"removable_nearly_full", disk("E:\\", 64 * kGiB, 1 * kGiB, false, true), std::nullopt},
        DiskCase{"zero_total", disk("F:\\", 0, 0), std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DiagnosticsStartup, TenEnabledEntriesFireNineDoNotAbsentSkips) {
    RuleInputs in;
    in.startup_enabled = 9;
    // Nine is below the threshold of ten.
    EXPECT_TRUE(evaluate_rules(in).empty());
    // An unknown count skips the rule instead of counting as zero.
    in.startup_enabled = std::nullopt;
    EXPECT_TRUE(evaluate_rules(in).empty());
    in.startup_enabled = 10;
    const auto findings = evaluate_rules(in);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule, "startup_many");
    EXPECT_EQ(findings[0].problem, "10 aplicativos estão configurados para iniciar com o Windows.");
    EXPECT_EQ(findings[0].metric, "10 entradas habilitadas");
    // This is the only finding the golden marks reversible.
    EXPECT_TRUE(findings[0].reversible);
}

TEST(DiagnosticsOrder, CriticalProducedLastComesFirstAndWarningsKeepTheirOrder) {
    RuleInputs in;
    MetricSample s;
    s.disk_active = 95.0;
    in.history = samples(30, s);
    ProcessEntry p = user_process(3, "busy.exe");
    p.cpu_avg = 30.0;
    in.processes = {p};
    // C: has 1% free on the system disk, so its critical low_disk, produced after disk_busy and
    // bg_cpu, moves ahead of them; the info startup_many stays last.
    in.disks = {disk("C:\\", 100 * kGiB, 1 * kGiB, true)};
    in.startup_enabled = 20;
    EXPECT_EQ(rules_of(evaluate_rules(in)), (Rules{"low_disk", "disk_busy", "bg_cpu", "startup_many"}));
}

// ---- gathering --------------------------------------------------------------------------------

TEST(RunDiagnostics, ReadsTheMonitorTheListsAndTheStartupCount) {
    // TestMonitor is built with 16 GiB of RAM; gather_rule_inputs must copy it into ram_total.
    testing::TestMonitor m(16 * kGiB);
    ProcessEntry hog = user_process(11, "hog.exe");
    hog.cpu_avg = 25.0;
    ProcessEntry kept = user_process(12, "kept.exe");
    kept.cpu_avg = 25.0;
    m.set_processes({hog, kept});
    // The monitor's C: volume comes back marked as the system disk; 2 of 100 GiB free makes it
    // critical.
    m.add_volume("C:\\", 100 * kGiB, 2 * kGiB);
    MetricSample s;
    s.cpu = 95.0;
    // 70 samples a second apart: only those of the last 62 s are read.
    m.push_samples(70, s);

    // Only the startup list is given; gathering and running must not call any other service, whose
    // functions stay empty.
    OptimizeServices services;
    services.list_startup_entries = [] {
        std::vector<startup::StartupEntry> entries(11);
        entries[3].enabled = false;  // ten stay enabled
        return entries;
    };
    process::Lists lists;
    // A name in protected_names must come back as user_protected on that process, so kept.exe gets
    // no bg_cpu despite its 25%.
    lists.protected_names = {"kept.exe"};

    // Gathering keeps the samples of the last 62 s, not just 60, while evaluation itself reads at
    // most 60.
    const RuleInputs in = gather_rule_inputs(*m.shared, lists, services);
    EXPECT_EQ(in.history.size(), 63u);  // the cut-off second itself is included
    EXPECT_EQ(in.ram_total, 16 * kGiB);
    ASSERT_EQ(in.disks.size(), 1u);
    EXPECT_TRUE(in.disks[0].is_system);
    EXPECT_EQ(in.startup_enabled, 10u);
    ASSERT_EQ(in.processes.size(), 2u);
    EXPECT_TRUE(in.processes[1].user_protected);

    // run_diagnostics gives the same result as evaluating the gathered inputs. cpu_sustained is a
    // warning because hog.exe, the top consumer, has no window.
    const auto findings = run_diagnostics(*m.shared, lists, services);
    EXPECT_EQ(rules_of(findings), (Rules{"low_disk", "cpu_sustained", "bg_cpu", "startup_many"}));
    // The window is cut to the last 60 of the 63 gathered samples; all of them are 95, so the mean
    // is unchanged.
    EXPECT_EQ(findings[1].metric, "CPU média 95% em 60s");
    // The only bg_cpu finding is hog.exe's.
    EXPECT_EQ(findings[2].pid, 11u);  // the protected process is left alone
}

}  // namespace
}  // namespace aw::optimize
