/*
 * Gathers per-tick metric samples into running sums, counts, maxima and minima in
 * SessionAccumulators. stats_from_accumulators turns these into averages, leaving unset any
 * average whose metric was never sampled. apply_adapter adds the GPU adapter the game mostly used,
 * session_stats_json writes the result with non-finite numbers as null, and bottlenecks turns the
 * final stats into user-facing diagnosis texts.
 */
#include "aw/gaming/session_stats.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "aw/common/text.hpp"
#include "aw/common/util.hpp"

namespace aw::gaming {

namespace {

// Larger and smaller ignore a value that is not a number.
void keep_max(std::optional<double>& slot, double v) {
    if (std::isnan(v)) return;
    // A NaN already in the slot is replaced by the first real number.
    if (!slot || std::isnan(*slot) || v > *slot) slot = v;
}
void keep_max(double& slot, double v) {
    if (std::isnan(v)) return;
    if (std::isnan(slot) || v > slot) slot = v;
}

template <class T>
ordered_json opt(const std::optional<T>& v) {
    if (!v) return nullptr;
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(*v)) return nullptr;
    }
    return ordered_json(*v);
}

ordered_json num(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

// A zero count gives no average rather than 0, so a metric never sampled is written as null.
std::optional<double> ratio(double sum, std::uint64_t n) {
    if (n == 0) return std::nullopt;
    return sum / static_cast<double>(n);
}

}  // namespace

void SessionAccumulators::add(const monitor::MetricSample& s, bool on_battery,
                              std::span<const process::ProcessEntry* const> game) {
    // Every sample counts. A missing CPU value is added as 0 to both the sum and the maximum.
    ++samples;
    const double cpu = s.cpu.value_or(0.0);
    cpu_sum += cpu;
    keep_max(cpu_max, cpu);
    if (s.gpu) {
        gpu_sum += *s.gpu;
        ++gpu_n;
        keep_max(gpu_max, *s.gpu);
    }
    // The first sample sets the minimum, and later ones can only lower it.
    ram_avail_min = ram_avail_min ? std::min(*ram_avail_min, s.ram_avail) : s.ram_avail;
    if (s.pages_input) {
        pages_input_sum += *s.pages_input;
        ++pages_input_n;
    }
    if (s.cpu_mhz) {
        cpu_mhz_sum += *s.cpu_mhz;
        ++cpu_mhz_n;
    }
    if (s.cpu_perf_limit) {
        perf_limit_sum += *s.cpu_perf_limit;
        ++perf_limit_n;
    }
    if (on_battery) ++battery_samples;
    if (s.temp_c) keep_max(temp_max, *s.temp_c);

    double game_cpu = 0;
    std::uint64_t game_mem = 0;
    std::optional<double> game_gpu;
    // Game CPU and memory are summed over the game's processes, while game GPU is their maximum.
    // An empty span still adds one game CPU sample of 0 and a memory value of 0.
    for (const auto* p : game) {
        game_cpu += p->cpu;
        game_mem += p->mem;
        if (p->gpu) keep_max(game_gpu, *p->gpu);
    }
    game_cpu_sum += game_cpu;
    ++game_cpu_n;
    if (game_gpu) {
        game_gpu_sum += *game_gpu;
        ++game_gpu_n;
    }
    game_mem_max = game_mem_max ? std::max(*game_mem_max, game_mem) : game_mem;
}

ordered_json session_stats_json(const SessionStats& s) {
    ordered_json j = ordered_json::object();
    j["samples"] = s.samples;
    j["cpu_avg"] = num(s.cpu_avg);
    j["cpu_max"] = num(s.cpu_max);
    j["gpu_avg"] = opt(s.gpu_avg);
    j["gpu_max"] = opt(s.gpu_max);
    j["ram_avail_min"] = opt(s.ram_avail_min);
    j["pages_input_avg"] = opt(s.pages_input_avg);
    j["game_cpu_avg"] = opt(s.game_cpu_avg);
    j["game_gpu_avg"] = opt(s.game_gpu_avg);
    j["game_mem_max"] = opt(s.game_mem_max);
    j["temp_max"] = opt(s.temp_max);
    j["cpu_mhz_avg"] = opt(s.cpu_mhz_avg);
    j["perf_limit_avg"] = opt(s.perf_limit_avg);
    j["battery_samples"] = s.battery_samples;
    j["fps"] = s.fps ? fps_stats_json(*s.fps) : ordered_json(nullptr);
    j["gpu_adapter"] = opt(s.gpu_adapter);
    j["gpu_on_integrated"] = s.gpu_on_integrated;
    return j;
}

SessionStats stats_from_accumulators(const SessionAccumulators& a) {
    SessionStats s;
    s.samples = a.samples;
    // Only cpu_avg falls back to 0 with no samples; the other averages stay unset. Example:
    // gpu_sum 150 over gpu_n 3 gives a gpu_avg of 50.
    s.cpu_avg = a.samples == 0 ? 0.0 : a.cpu_sum / static_cast<double>(a.samples);
    s.cpu_max = a.cpu_max;
    s.gpu_avg = ratio(a.gpu_sum, a.gpu_n);
    s.gpu_max = a.gpu_max;
    s.ram_avail_min = a.ram_avail_min;
    s.pages_input_avg = ratio(a.pages_input_sum, a.pages_input_n);
    s.game_cpu_avg = ratio(a.game_cpu_sum, a.game_cpu_n);
    s.game_gpu_avg = ratio(a.game_gpu_sum, a.game_gpu_n);
    s.game_mem_max = a.game_mem_max;
    s.temp_max = a.temp_max;
    s.cpu_mhz_avg = ratio(a.cpu_mhz_sum, a.cpu_mhz_n);
    s.perf_limit_avg = ratio(a.perf_limit_sum, a.perf_limit_n);
    s.battery_samples = a.battery_samples;
    return s;
}

// Picks the adapter key with the most ticks, the smaller key winning a tie, and matches it
// case-insensitively against the adapters. With no ticks or no matching adapter, the name stays
// unset and gpu_on_integrated stays false.
void apply_adapter(SessionStats& stats, const std::unordered_map<std::string, std::uint64_t>& ticks,
                   std::span<const win::GpuAdapter> adapters) {
    stats.gpu_adapter.reset();
    stats.gpu_on_integrated = false;
    const std::pair<const std::string, std::uint64_t>* best = nullptr;
    for (const auto& entry : ticks)
        if (best == nullptr || entry.second > best->second || (entry.second == best->second && entry.first < best->first))
            best = &entry;
    if (best == nullptr) return;
    for (const auto& a : adapters) {
        if (!iequals_ascii(a.key, best->first)) continue;
        stats.gpu_adapter = a.name;
        const bool dedicated_exists = std::any_of(adapters.begin(), adapters.end(),
                                                  [](const win::GpuAdapter& x) { return !win::is_integrated(x); });
        // Integrated is reported only when some non-integrated adapter exists as well.
        stats.gpu_on_integrated = win::is_integrated(a) && dedicated_exists;
        return;
    }
}

std::vector<std::string> bottlenecks(const SessionStats& s, std::uint64_t ram_total) {
    // Under 15 samples, only the short-session text is returned.
    if (s.samples < 15) return {std::string(kShortSessionText)};
    std::vector<std::string> out;
    if (s.gpu_on_integrated)
        out.push_back(fmt::format("O jogo rodou na GPU integrada ({}), embora exista uma GPU dedicada. Ative \"GPU de "
                                  "alto desempenho\" nas configurações gráficas do jogo.",
                                  s.gpu_adapter.value_or("")));
    if (s.battery_samples > 0)
        out.push_back(fmt::format("{:.0f}% da sessão foi na bateria: CPU e GPU ficam limitadas. Não compare com sessões "
                                  "na tomada.",
                                  static_cast<double>(s.battery_samples) * 100.0 / static_cast<double>(s.samples)));
    if (s.perf_limit_avg && *s.perf_limit_avg < 90)
        out.push_back(fmt::format("CPU limitada a {:.0f}% do desempenho máximo em média (temperatura, energia ou "
                                  "firmware). Verifique ventilação, carregador e modo de energia.",
                                  *s.perf_limit_avg));
    bool capped = false;
    // A frame-time deviation below 10% of the mean frame time, with an average FPS within 2% of a
    // common cap, counts as capped. For example, 59.2 FPS is within 1.2 of 60.
    if (s.fps && s.fps->frametime_sd_ms < 0.1 * s.fps->frametime_avg_ms) {
        for (int target : {30, 60, 75, 90, 100, 120, 144, 165, 240}) {
            const double t = target;
            if (std::abs(s.fps->fps_avg - t) <= 0.02 * t) {
                out.push_back(fmt::format("FPS estável em ~{}: limitador de quadros ou V-Sync ativo. Com o FPS "
                                          "travado, compare o frametime e o uso de CPU/GPU, não o FPS médio.",
                                          target));
                capped = true;
                break;
            }
        }
    }
    // Example: a 10 ms average frame time with a 30 ms p99 reports stutter at 3.0× the average.
    if (s.fps && s.fps->frametime_p99_ms > 2.5 * s.fps->frametime_avg_ms)
        out.push_back(fmt::format("Travadas: 1% dos quadros leva {:.1f} ms ou mais ({:.1f}× a média). Comum durante "
                                  "compilação de shaders, falta de VRAM/RAM ou gravação em segundo plano.",
                                  s.fps->frametime_p99_ms, s.fps->frametime_p99_ms / s.fps->frametime_avg_ms));
    if (s.gpu_avg && *s.gpu_avg >= 90)
        out.push_back(fmt::format("GPU próxima do limite (média {:.0f}%): provável gargalo de GPU. Reduzir resolução "
                                  "ou qualidade gráfica tende a ajudar.",
                                  *s.gpu_avg));
    // The low-GPU text applies only when CPU is below 85% and the FPS was not found capped.
    if (s.cpu_avg >= 85) {
        out.push_back(fmt::format("CPU próxima do limite (média {:.0f}%): provável gargalo de CPU. Feche ou reduza "
                                  "programas em segundo plano.",
                                  s.cpu_avg));
    } else if (!capped && s.gpu_avg && *s.gpu_avg < 60) {
        out.push_back("GPU abaixo de 60% e CPU total abaixo de 85%: pode haver limitador de FPS/V-Sync ativo ou uma "
                      "única thread da CPU saturada (não mensurável pelo uso total).");
    }
    // Memory pressure is reported when the minimum free RAM fell below 10% of the total, using a
    // page rate of 0 when none was sampled, or when pages read averaged at least 100. A zero total
    // skips the check.
    if (ram_total != 0) {
        std::optional<double> rate;
        if (s.ram_avail_min && static_cast<double>(*s.ram_avail_min) < 0.1 * static_cast<double>(ram_total))
            rate = s.pages_input_avg.value_or(0.0);
        else if (s.pages_input_avg && *s.pages_input_avg >= 100)
            rate = *s.pages_input_avg;
        if (rate)
            out.push_back(fmt::format("Pressão de memória: RAM livre mínima {} e leitura de páginas média {:.0f}/s. "
                                      "Feche aplicativos ou considere mais RAM.",
                                      s.ram_avail_min ? format_bytes(*s.ram_avail_min) : std::string("n/d"), *rate));
    }
    // Returned only when no other check added a text.
    if (out.empty()) out.emplace_back("Nenhum gargalo evidente nas métricas coletadas.");
    return out;
}

}  // namespace aw::gaming
