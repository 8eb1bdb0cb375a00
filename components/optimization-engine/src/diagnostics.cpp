// The diagnostic rules and the gathering of their inputs.
#include "aw/optimize/diagnostics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "aw/common/util.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/optimize/services.hpp"

namespace aw::optimize {

using monitor::DiskInfo;
using monitor::MetricSample;
using process::ProcessClass;
using process::ProcessEntry;

// Maps each severity to its JSON word, which `finding_from_json` reads back.
std::string_view severity_word(Severity severity) noexcept {
    switch (severity) {
        case Severity::Info: return "info";
        case Severity::Warning: return "warning";
        case Severity::Critical: return "critical";
    }
    // Reached only for a value outside the enumerators.
    return "info";
}

// ---- the rules ---------------------------------------------------------------------

namespace {

// A NaN figure sorts and compares as the lowest value rather than breaking the order.
double figure(double v) { return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v; }

// Only rule, severity and risk are set here. Every caller fills in the texts, component and pid
// itself.
Finding make_finding(std::string_view rule, Severity severity, store::Risk risk) {
    Finding f;
    f.rule = rule;
    f.severity = severity;
    f.risk = risk;
    return f;
}

// A mean with compensated (Neumaier) summation: sixty samples that all read
// exactly a threshold must average to the threshold, not one ulp below it.
class Mean {
public:
    // `t` is the naive running sum. The low-order bits lost in forming it are taken from whichever
    // operand has the smaller magnitude and added to `comp_`, which `value()` folds back in.
    void add(double v) {
        const double t = sum_ + v;
        if (std::abs(sum_) >= std::abs(v))
            comp_ += (sum_ - t) + v;
        else
            comp_ += (v - t) + sum_;
        sum_ = t;
        ++n_;
    }
    std::size_t count() const { return n_; }
    // Empty means no sample contributed. Callers can then tell "no data" apart from a mean of 0.
    std::optional<double> value() const {
        if (n_ == 0) return std::nullopt;
        return (sum_ + comp_) / static_cast<double>(n_);
    }

private:
    double sum_ = 0.0;
    double comp_ = 0.0;
    std::size_t n_ = 0;
};

// Mean of one optional field over the entries that carry it.
template <class Get>
std::optional<double> window_mean(std::span<const MetricSample> window, Get get) {
    // `get` returns an optional field. Samples where it is empty are not added, so they do not
    // lower the mean or raise the count.
    Mean mean;
    for (const MetricSample& s : window)
        if (const auto v = get(s)) mean.add(static_cast<double>(*v));
    return mean.value();
}

// Process rows sorted by `key` descending, equal keys in list order.
template <class Key>
std::vector<const ProcessEntry*> sorted_desc(const std::vector<const ProcessEntry*>& rows, Key key) {
    // Copies pointers only. They point into the caller's process vector, which must outlive the
    // result.
    std::vector<const ProcessEntry*> out = rows;
    std::stable_sort(out.begin(), out.end(),
                     [&](const ProcessEntry* a, const ProcessEntry* b) { return key(*a) > key(*b); });
    return out;
}

void cpu_sustained(std::span<const MetricSample> window, const std::vector<ProcessEntry>& processes,
                   std::vector<Finding>& out) {
    const auto mean = window_mean(window, [](const MetricSample& s) { return s.cpu; });
    // Written as a negated `>=` so that a NaN mean also ends the rule without a finding.
    if (!mean || !(*mean >= rules::kCpuSustained)) return;

    std::vector<const ProcessEntry*> candidates;
    for (const ProcessEntry& p : processes)
        if (figure(p.cpu_avg) >= rules::kTopCpuMin) candidates.push_back(&p);
    auto top = sorted_desc(candidates, [](const ProcessEntry& p) { return figure(p.cpu_avg); });
    if (top.size() > 3) top.resize(3);

    // When the biggest consumer has a window, the load is likely the user's own work, so the
    // finding is only Info. It is Warning otherwise, including when no process qualifies, in which
    // case the component and pid stay empty.
    const bool first_has_window = !top.empty() && top.front()->has_window;
    Finding f = make_finding("cpu_sustained", first_has_window ? Severity::Info : Severity::Warning, store::Risk::Low);
    if (!top.empty()) {
        std::string component;
        for (const ProcessEntry* p : top) {
            if (!component.empty()) component += ", ";
            component += fmt::format("{} ({}%)", p->name, format_whole(p->cpu_avg));
        }
        f.component = std::move(component);
        f.pid = top.front()->pid;
    }
    f.title = "CPU sobrecarregada";
    f.problem = fmt::format("Uso médio de CPU de {}% no último minuto.", format_whole(*mean));
    f.metric = fmt::format("CPU média {}% em {}s", format_whole(*mean), window.size());
    f.impact = "Aplicativos podem responder mais devagar e jogos podem ter quedas de quadros.";
    f.action = first_has_window
                   ? "O maior consumidor tem janela aberta — provavelmente é sua tarefa atual. Nenhuma ação "
                     "necessária se for intencional."
                   : "Verifique os processos listados em Processos; encerre os que não está usando.";
    // The figures in this text are literals, separate from the `rules` constants tested above.
    f.reason = fmt::format("Regra: média ≥ {}% por {}s (mínimo {} amostras).", 85, 60, 30);
    out.push_back(std::move(f));
}

void memory_pressure(std::span<const MetricSample> window, const RuleInputs& in, std::vector<Finding>& out) {
    // A zero RAM total would make the percentages divide by zero, and an empty window has nothing
    // to average, so both end the rule.
    if (in.ram_total == 0 || window.empty()) return;
    Mean avail_mean;
    // `ram_avail` is present in every sample, so all of them count toward this mean.
    for (const MetricSample& s : window) avail_mean.add(static_cast<double>(s.ram_avail));
    const double avail = avail_mean.value().value_or(0.0);
    const auto pages = window_mean(window, [](const MetricSample& s) { return s.pages_input; });

    Mean ratio_mean;
    // A commit ratio is taken only from samples that carry both figures with a non-zero limit. A
    // window with none leaves `has_ratio` false.
    for (const MetricSample& s : window)
        if (s.commit && s.commit_limit && *s.commit_limit != 0)
            ratio_mean.add(static_cast<double>(*s.commit) / static_cast<double>(*s.commit_limit));
    // A flag and a value rather than an optional: GCC warns a false "maybe uninitialized" on the latter.
    const bool has_ratio = ratio_mean.count() != 0;
    const double commit_ratio = ratio_mean.value().value_or(0.0);

    const double ram_total = static_cast<double>(in.ram_total);
    // Two conditions are both required: low average available memory, and at least one of
    // sustained paging or a high commit ratio. Low memory alone yields nothing.
    if (!(avail < rules::kAvailRatio * ram_total)) return;
    const bool paging = pages && *pages >= rules::kPagesPerSecond;
    const bool committed = has_ratio && commit_ratio >= rules::kCommitRatio;
    if (!paging && !committed) return;

    std::vector<const ProcessEntry*> rows;
    for (const ProcessEntry& p : in.processes)
        if (p.category != ProcessClass::System) rows.push_back(&p);
    auto top = sorted_desc(rows, [](const ProcessEntry& p) { return p.mem; });
    if (top.size() > 3) top.resize(3);

    Finding f = make_finding("memory_pressure", Severity::Critical, store::Risk::Medium);
    std::string component;
    for (const ProcessEntry* p : top) {
        if (!component.empty()) component += ", ";
        component += fmt::format("{} ({})", p->name, format_bytes(p->mem));
    }
    f.component = std::move(component);
    // With no non-system row, the component is an empty string and the pid stays unset.
    if (!top.empty()) f.pid = top.front()->pid;
    f.title = "Memória sob pressão";
    f.problem = fmt::format("RAM disponível média de {} ({}% do total).", format_size(avail),
                            format_whole(100.0 * avail / ram_total));
    f.metric = fmt::format("Páginas lidas do disco: {} /s · Commit: {}", pages ? format_whole(*pages) : "n/d",
                           has_ratio ? format_whole(100.0 * commit_ratio) + "%" : "n/d");
    f.impact = "O Windows está movendo memória para o disco, o que causa travamentos e lentidão.";
    f.action = "Feche aplicativos que não estão em uso. Se for frequente, considere mais RAM.";
    f.reason =
        fmt::format("Regra: RAM disponível < {}% por {}s E (leitura de páginas ≥ {}/s OU commit ≥ {}% do limite).",
                    format_whole(10.0), 60, 100, format_whole(90.0));
    out.push_back(std::move(f));
}

void disk_busy(std::span<const MetricSample> window, const std::vector<ProcessEntry>& processes,
               std::vector<Finding>& out) {
    const auto mean = window_mean(window, [](const MetricSample& s) { return s.disk_active; });
    if (!mean || !(*mean >= rules::kDiskActive)) return;

    // Among equal maxima the last one in list order.
    const ProcessEntry* top = nullptr;
    double top_io = 0.0;
    for (const ProcessEntry& p : processes) {
        const double io = figure(p.disk_read + p.disk_write);
        // The `>=` lets a later row replace an equal maximum, so the last of several equal rows
        // wins. The first row is always taken even if its figure is NaN, so `top` is null only for
        // an empty list.
        if (top == nullptr || io >= top_io) {
            top = &p;
            top_io = io;
        }
    }

    Finding f = make_finding("disk_busy", Severity::Warning, store::Risk::Low);
    if (top != nullptr) {
        f.component = fmt::format("{} ({}/s)", top->name, format_size(top->disk_read + top->disk_write));
        f.pid = top->pid;
    }
    f.title = "Disco com atividade contínua";
    f.problem = fmt::format("O disco ficou ocupado {}% do tempo no último minuto.", format_whole(*mean));
    f.metric = fmt::format("Tempo ativo médio {}%", format_whole(*mean));
    f.impact = "Abertura de programas e arquivos fica lenta enquanto o disco está saturado.";
    f.action = "Verifique se há atualização, indexação, backup ou antivírus em execução; aguarde ou reagende.";
    f.reason = fmt::format("Regra: tempo ativo ≥ {}% por {}s.", 90, 60);
    out.push_back(std::move(f));
}

void perf_limited(std::span<const MetricSample> window, std::vector<Finding>& out) {
    const auto limit = window_mean(window, [](const MetricSample& s) { return s.cpu_perf_limit; });
    // With no performance-limit reading in the window, the rule cannot apply. A missing CPU mean
    // becomes 0, which fails the load test.
    if (!limit) return;
    const double load = window_mean(window, [](const MetricSample& s) { return s.cpu; }).value_or(0.0);
    if (!(*limit < rules::kPerfLimit && load >= rules::kPerfLoad)) return;

    std::optional<double> hot;
    // Keeps the hottest reading in the window. With no temperature at all, `thermal` is false and
    // the finding does not blame heat.
    for (const MetricSample& s : window)
        if (s.temp_c && (!hot || *s.temp_c > *hot)) hot = *s.temp_c;
    const bool thermal = hot && *hot >= rules::kThermalC;

    Finding f = make_finding("perf_limited", Severity::Warning, store::Risk::Low);
    f.title = thermal ? "Possível limitação térmica" : "Desempenho da CPU limitado";
    f.problem = fmt::format("Sob carga ({}%), a CPU operou limitada a {}% do desempenho nominal.", format_whole(load),
                            format_whole(*limit));
    f.metric = fmt::format("% Performance Limit {}%{}", format_whole(*limit),
                           hot ? fmt::format(" · zona térmica {} °C", format_whole(*hot)) : std::string());
    f.impact = "Frequência reduzida diminui o desempenho em tarefas pesadas e jogos.";
    if (thermal) {
        f.action = "Verifique ventilação, poeira nas saídas de ar e se o notebook está sobre superfície rígida.";
        f.reason = fmt::format("Regra: limite < {}% E CPU ≥ 50% por {}s E zona térmica ≥ {} °C.", 90, 60, 90);
    } else {
        f.action =
            "A causa não foi determinada (pode ser energia, bateria ou firmware). Verifique o modo de energia e "
            "se o carregador está conectado.";
        f.reason = fmt::format(
            "Regra: limite < {}% E CPU ≥ 50% por {}s. Sem temperatura ≥ {} °C, não atribuímos à temperatura.", 90, 60,
            90);
    }
    out.push_back(std::move(f));
}

// Shared gate for the per-process rules `background`, `proc_ram` and `lingering`. A row must be a
// User-class process, observed for at least `kObservedMs`, and not protected by the user.
bool eligible(const ProcessEntry& p) {
    return p.category == ProcessClass::User && p.observed_ms >= rules::kObservedMs && !p.user_protected;
}

Finding process_finding(std::string_view rule, Severity severity, store::Risk risk, const ProcessEntry& p) {
    Finding f = make_finding(rule, severity, risk);
    f.component = p.name;
    f.pid = p.pid;
    return f;
}

// The CPU and GPU tests are independent, so one windowless process can produce both a bg_cpu and a
// bg_gpu finding.
void background(const std::vector<ProcessEntry>& processes, std::vector<Finding>& out) {
    for (const ProcessEntry& p : processes) {
        if (!eligible(p) || p.has_window) continue;
        if (figure(p.cpu_avg) >= rules::kBgCpu) {
            Finding f = process_finding("bg_cpu", Severity::Warning, store::Risk::Medium, p);
            f.title = "Processo em segundo plano com CPU elevada";
            f.problem = fmt::format("{} usa em média {}% da CPU sem janela aberta.", p.name, format_whole(p.cpu_avg));
            f.metric = fmt::format("CPU média ~60s: {}%", format_whole(p.cpu_avg));
            f.impact = "Consome processamento que poderia ser usado pelos seus aplicativos.";
            f.action = "Se não reconhece ou não precisa do processo agora, encerre-o em Processos.";
            f.reason =
                fmt::format("Regra: média móvel ≥ {}%, sem janela visível, aplicativo de usuário observado ≥ 30s.", 15);
            out.push_back(std::move(f));
        }
        // A process without a GPU reading is skipped for this test only.
        if (p.gpu && figure(*p.gpu) >= rules::kBgGpu) {
            Finding f = process_finding("bg_gpu", Severity::Warning, store::Risk::Medium, p);
            f.title = "Uso intenso de GPU em segundo plano";
            f.problem = fmt::format("{} usa {}% da GPU sem janela aberta.", p.name, format_whole(*p.gpu));
            f.metric = fmt::format("GPU {}%", format_whole(*p.gpu));
            f.impact = "Reduz o desempenho gráfico disponível para jogos e aplicativos.";
            f.action = "Confirme se o processo é esperado (ex.: renderização, gravação). Caso contrário, encerre-o.";
            f.reason = fmt::format("Regra: GPU ≥ {}% sem janela visível.", 40);
            out.push_back(std::move(f));
        }
    }
}

void proc_ram(const std::vector<ProcessEntry>& processes, std::uint64_t ram_total, std::vector<Finding>& out) {
    if (ram_total == 0) return;
    // At least a quarter of the RAM, in whole bytes: mem >= ceil(ram_total / 4).
    const std::uint64_t quarter = ram_total / 4 + (ram_total % 4 != 0 ? 1 : 0);
    for (const ProcessEntry& p : processes) {
        if (!eligible(p) || p.mem < quarter) continue;
        Finding f = process_finding("proc_ram", Severity::Info, store::Risk::Low, p);
        f.title = "Processo com uso elevado de RAM";
        f.problem = fmt::format("{} usa {} ({}% da RAM).", p.name, format_bytes(p.mem),
                                format_whole(100.0 * static_cast<double>(p.mem) / static_cast<double>(ram_total)));
        f.metric = fmt::format("Working set {}", format_bytes(p.mem));
        f.impact = "Se a memória ficar escassa, outros aplicativos passam a usar o arquivo de paginação.";
        f.action = p.has_window ? "Feche abas, documentos ou projetos que não está usando nesse aplicativo."
                                : "Encerre o processo se não precisar dele agora.";
        f.reason = fmt::format("Regra: working set ≥ {}% da RAM instalada.", format_whole(25.0));
        out.push_back(std::move(f));
    }
}

void lingering(const std::vector<ProcessEntry>& processes, std::vector<Finding>& out) {
    for (const ProcessEntry& p : processes) {
        // Only rows flagged `window_closed` are considered. Either CPU or memory at its threshold
        // is then enough.
        if (!eligible(p) || !p.window_closed) continue;
        if (!(figure(p.cpu_avg) >= rules::kLingeringCpu || p.mem >= rules::kLingeringMem)) continue;
        Finding f = process_finding("lingering", Severity::Info, store::Risk::Low, p);
        f.title = "Aplicativo continua ativo após fechar a janela";
        f.problem = fmt::format("{} não tem mais janela visível, mas continua consumindo recursos.", p.name);
        f.metric = fmt::format("CPU {}% · RAM {}", format_one_decimal(p.cpu_avg), format_bytes(p.mem));
        f.impact = "Recursos ficam ocupados por um aplicativo que você já fechou.";
        f.action =
            "Se não precisa dele na bandeja do sistema, encerre-o ou desative 'continuar em segundo plano' nas "
            "opções do app.";
        f.reason = fmt::format("Regra: tinha janela visível, agora não tem, e CPU ≥ {}% ou RAM ≥ {}.", 2,
                               format_bytes(rules::kLingeringMem));
        out.push_back(std::move(f));
    }
}

void low_disk(const std::vector<DiskInfo>& disks, std::vector<Finding>& out) {
    for (const DiskInfo& d : disks) {
        // A zero total would divide by zero in the ratio, and removable drives are not judged.
        if (d.removable || d.total == 0) continue;
        const double ratio = static_cast<double>(d.free) / static_cast<double>(d.total);
        // The byte floor shrinks on small drives to a fifth of their size. For example, a 10 GB
        // drive uses 2 GB whenever `kLowDiskBytes` is larger than that. A drive is flagged when it
        // falls below either the ratio or this floor.
        const std::uint64_t floor = std::min(d.total / 5, rules::kLowDiskBytes);
        if (!(ratio < rules::kLowDiskRatio || d.free < floor)) continue;
        // Only the system drive is Critical; any other drive is a Warning.
        Finding f = make_finding("low_disk", d.is_system ? Severity::Critical : Severity::Warning, store::Risk::Low);
        f.component = d.mount;
        f.title = "Pouco espaço livre em disco";
        f.problem = fmt::format("A unidade {} tem {} livres ({}%).", d.mount, format_bytes(d.free),
                                format_whole(100.0 * ratio));
        f.metric = fmt::format("{} de {}", format_bytes(d.free), format_bytes(d.total));
        f.impact = d.is_system ? "O Windows precisa de espaço para atualizações, paginação e arquivos temporários."
                               : "Pode faltar espaço para novos arquivos.";
        f.action = "Use Limpeza para remover temporários elegíveis e revise arquivos grandes manualmente.";
        f.reason = fmt::format("Regra: livre < {}% ou < {}.", format_whole(10.0), format_bytes(rules::kLowDiskBytes));
        out.push_back(std::move(f));
    }
}

void startup_many(std::optional<std::uint64_t> enabled, std::vector<Finding>& out) {
    // An empty count and a count below `kStartupMany` both yield nothing. `gather_rule_inputs`
    // always sets the count, so from there only the threshold decides.
    if (!enabled || *enabled < rules::kStartupMany) return;
    Finding f = make_finding("startup_many", Severity::Info, store::Risk::Low);
    f.reversible = true;
    f.title = "Muitos aplicativos na inicialização";
    f.problem = fmt::format("{} aplicativos estão configurados para iniciar com o Windows.", *enabled);
    f.metric = fmt::format("{} entradas habilitadas", *enabled);
    f.impact = "Cada aplicativo adiciona tempo de logon e consome memória em segundo plano.";
    f.action = "Revise a lista em Inicialização e desative o que não precisa ao ligar o PC.";
    f.reason = fmt::format("Regra: ≥ {} entradas habilitadas. O impacto individual não é medido pelo Ardentwave.", 10);
    out.push_back(std::move(f));
}

}  // namespace

std::vector<Finding> evaluate_rules(const RuleInputs& in) {
    std::vector<Finding> out;
    const std::size_t n = in.history.size();
    // The window is the newest `kWindowSamples` samples of the history, or all of them when fewer
    // exist. For example, if the history held 90 samples and `kWindowSamples` were 60, the span
    // would start at index 30.
    const std::span<const MetricSample> window =
        std::span<const MetricSample>(in.history).subspan(n > rules::kWindowSamples ? n - rules::kWindowSamples : 0);

    // The four rules that average the window run only once it holds `kMinWindowSamples` samples.
    // The rules after this block read the process, disk and startup inputs, not the history.
    if (window.size() >= rules::kMinWindowSamples) {
        cpu_sustained(window, in.processes, out);
        memory_pressure(window, in, out);
        disk_busy(window, in.processes, out);
        perf_limited(window, out);
    }
    background(in.processes, out);
    proc_ram(in.processes, in.ram_total, out);
    lingering(in.processes, out);
    low_disk(in.disks, out);
    startup_many(in.startup_enabled, out);

    // Stable sort on severity, higher enumerator first. Findings of equal severity keep the order
    // the rules ran in, and within a rule the process or disk list order.
    std::stable_sort(out.begin(), out.end(),
                     [](const Finding& a, const Finding& b) { return a.severity > b.severity; });
    return out;
}

RuleInputs gather_rule_inputs(const monitor::MonitorShared& monitor, const process::Lists& lists,
                              const OptimizeServices& services) {
    RuleInputs in;
    in.processes = monitor::process_list(monitor);
    // Sets each row's list flags from the user's lists, which `eligible` reads through
    // `user_protected`.
    process::mark_list_membership(in.processes, lists);
    const monitor::SystemInfo info = monitor::monitor_system_info(monitor);
    in.disks = info.disks;
    in.ram_total = info.ram_total;
    // A longer history than the rule window is fetched. `evaluate_rules` cuts it down to the
    // newest samples.
    in.history = monitor::sample_history(monitor, rules::kHistorySeconds, 0);
    std::uint64_t enabled = 0;
    // An unset listing function counts as 0 enabled entries.
    if (services.list_startup_entries)
        for (const auto& e : services.list_startup_entries())
            if (e.enabled) ++enabled;
    in.startup_enabled = enabled;
    return in;
}

std::vector<Finding> run_diagnostics(const monitor::MonitorShared& monitor, const process::Lists& lists,
                                     const OptimizeServices& services) {
    // Gathers the inputs from the monitor and services, then runs the rules over them; the result
    // is sorted by severity.
    return evaluate_rules(gather_rule_inputs(monitor, lists, services));
}

ordered_json finding_json(const Finding& f) {
    ordered_json j = ordered_json::object();
    j["rule"] = f.rule;
    j["severity"] = severity_word(f.severity);
    j["title"] = f.title;
    j["problem"] = f.problem;
    // Empty optionals are written as JSON null. `finding_from_json` expects both keys to be
    // present either way.
    j["component"] = f.component ? ordered_json(*f.component) : ordered_json(nullptr);
    j["pid"] = f.pid ? ordered_json(*f.pid) : ordered_json(nullptr);
    j["metric"] = f.metric;
    j["impact"] = f.impact;
    j["action"] = f.action;
    j["risk"] = store::risk_word(f.risk);
    j["requires_admin"] = f.requires_admin;
    j["reversible"] = f.reversible;
    j["reason"] = f.reason;
    return j;
}

ordered_json finding_list_json(const std::vector<Finding>& findings) {
    ordered_json arr = ordered_json::array();
    for (const Finding& f : findings) arr.push_back(finding_json(f));
    return arr;
}

// Every key is required; `component` and `pid` may hold null but must exist. A missing key or a
// wrong type throws from `at` or `get` and is turned into none, as is an unknown severity or risk
// word.
std::optional<Finding> finding_from_json(const ordered_json& j) {
    try {
        if (!j.is_object()) return std::nullopt;
        Finding f;
        f.rule = j.at("rule").get<std::string>();
        const std::string severity = j.at("severity").get<std::string>();
        if (severity == "info")
            f.severity = Severity::Info;
        else if (severity == "warning")
            f.severity = Severity::Warning;
        else if (severity == "critical")
            f.severity = Severity::Critical;
        else
            return std::nullopt;
        f.title = j.at("title").get<std::string>();
        f.problem = j.at("problem").get<std::string>();
        if (!j.at("component").is_null()) f.component = j.at("component").get<std::string>();
        if (!j.at("pid").is_null()) f.pid = j.at("pid").get<std::uint32_t>();
        f.metric = j.at("metric").get<std::string>();
        f.impact = j.at("impact").get<std::string>();
        f.action = j.at("action").get<std::string>();
        const auto risk = store::risk_from_word(j.at("risk").get<std::string>());
        if (!risk) return std::nullopt;
        f.risk = *risk;
        f.requires_admin = j.at("requires_admin").get<bool>();
        f.reversible = j.at("reversible").get<bool>();
        f.reason = j.at("reason").get<std::string>();
        return f;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace aw::optimize
