// The boost preview and its pre-flight checks.
#include "aw/gaming/preflight.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "aw/common/text.hpp"
#include "aw/common/unicode.hpp"
#include "aw/common/util.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/registry.hpp"

namespace aw::gaming {

namespace {

// The low-disk warning uses the smaller of two bars: under this amount free, or under a tenth of
// the drive's size.
constexpr std::uint64_t kLowDiskBytes = 10'737'418'240;  // 10 GiB
// Shown in the preview whenever the process is not elevated, alongside the check at the end of
// preflight_checks.
constexpr std::string_view kFpsReason =
    "Medir FPS exige executar o Ardentwave como administrador (captura dos eventos de apresentação do Windows, o "
    "mesmo método do PresentMon).";

PreflightCheck check(std::string id, std::string level, std::string title, std::string detail,
                     std::optional<std::string> fix = std::nullopt) {
    return PreflightCheck{std::move(id), std::move(level), std::move(title), std::move(detail), std::move(fix)};
}

// The first two characters of the folder, upper-cased ("C:").
std::string drive_text(std::string_view install_dir) {
    // Counts two UTF-8 characters, not two bytes, so a folder beginning with a multi-byte
    // character is not cut mid-sequence; "c:\Games" gives "C:", and a folder shorter than two
    // characters is used whole.
    std::size_t i = 0;
    for (int n = 0; n < 2 && i < install_dir.size(); ++n) {
        auto ch = decode_utf8_at(install_dir, i);
        i += ch ? ch->length : 1;
    }
    return ascii_upper(install_dir.substr(0, i));
}

}  // namespace

ordered_json preflight_check_json(const PreflightCheck& c) {
    ordered_json o = ordered_json::object();
    o["id"] = c.id;
    o["level"] = c.level;
    o["title"] = c.title;
    o["detail"] = c.detail;
    o["fix"] = c.fix ? ordered_json(*c.fix) : ordered_json(nullptr);
    return o;
}

std::vector<PreflightCheck> preflight_checks(const PreflightInputs& in) {
    std::vector<PreflightCheck> out;
    // Only status 1 (on AC) and 0 (on battery) add a power-source check; any other status, or no
    // power reading, adds none.
    if (in.power && in.power->ac_line_status == 1) {
        out.push_back(check("power_source", "ok", "Na tomada", "Sem limitação por bateria."));
    } else if (in.power && in.power->ac_line_status == 0) {
        std::string title = "Na bateria";
        // A percentage above 100 is left out of the title rather than shown.
        if (in.power->battery_percent <= 100) title += fmt::format(" ({}%)", in.power->battery_percent);
        out.push_back(check("power_source", "warn", std::move(title),
                            "Na bateria, o Windows e os drivers limitam CPU e GPU. Conecte o carregador para jogar e "
                            "para comparar sessões."));
    }
    if (in.power && in.power->battery_saver == 1)
        out.push_back(check("battery_saver", "warn", "Economia de bateria ativa",
                            "Reduz o desempenho da CPU e da GPU enquanto estiver ligada.", "settings:batterysaver"));
    // An optional compares unequal to 0 when empty, so an unreadable Game Mode value is reported
    // as active, not as a warning.
    if (in.game_mode == 0u)
        out.push_back(check("game_mode", "warn", "Modo de Jogo desativado",
                            "Com ele ativo, o Windows Update não instala drivers nem reinicia durante o jogo e o "
                            "escalonador prioriza o jogo.",
                            "settings:gaming-gamemode"));
    else
        out.push_back(check("game_mode", "ok", "Modo de Jogo ativo", "Configuração padrão do Windows."));
    // Likewise only a value present and equal to 1 warns; an absent value counts as no background
    // capture.
    if (in.background_capture == 1u)
        out.push_back(check("background_capture", "warn", "Gravação em segundo plano ativa",
                            "\"Gravar o que aconteceu\" codifica vídeo o tempo todo durante o jogo e consome GPU e "
                            "disco.",
                            "settings:gaming-gamedvr"));
    else
        out.push_back(check("background_capture", "ok", "Sem gravação em segundo plano",
                            "A Xbox Game Bar não grava continuamente."));
    // GPU preference only matters with an integrated and a dedicated GPU, so single-GPU machines
    // get no GPU check at all.
    if (in.graphics.hybrid) {
        const std::string gpu = in.graphics.dedicated_name.value_or("GPU dedicada");
        // With no executables known yet there is nothing to set a preference on, so this is info
        // and not a warning.
        if (in.graphics.exes.empty())
            out.push_back(check("gpu", "info", "GPU do jogo ainda não verificada",
                                fmt::format("Este computador tem GPU integrada e {}. Inicie uma sessão com o jogo "
                                            "para identificar o executável e escolher a GPU.",
                                            gpu)));
        else if (in.graphics.gpu_high)
            out.push_back(check("gpu", "ok", fmt::format("Jogo configurado para {}", gpu),
                                "Preferência de GPU \"Alto desempenho\" definida para o executável."));
        else
            out.push_back(check("gpu", "warn", "GPU do jogo não definida",
                                fmt::format("Em notebooks com duas GPUs, o Windows pode rodar o jogo na integrada. "
                                            "Defina {} para este jogo.",
                                            gpu),
                                "gpu"));
    }
    // The disk is matched by its mount starting with the folder's drive text, case-insensitively;
    // the first match is used. An empty folder gives an empty prefix, which every mount starts
    // with, so the first disk is taken.
    const std::string drive = drive_text(in.install_dir);
    const auto disk = std::ranges::find_if(in.disks, [&](const monitor::DiskInfo& d) {
        return ascii_upper(d.mount).starts_with(drive);
    });
    if (disk != in.disks.end()) {
        // Example: a 1 TB drive with 80 GB free is above 10 GiB but below the 100 GB tenth, so it
        // warns. A total of 0 skips the warning, which also keeps the tenth from being
        // meaningless.
        if (disk->total > 0 && (disk->free < kLowDiskBytes || disk->free < disk->total / 10))
            out.push_back(check("disk", "warn", fmt::format("Pouco espaço na unidade {}", drive),
                                fmt::format("{} livres. Jogos gravam cache de shaders e atualizações na unidade; "
                                            "pouco espaço causa travamentos e falhas.",
                                            format_bytes(disk->free))));
        if (disk->kind == "HDD")
            out.push_back(check("disk_kind", "info", fmt::format("Jogo em HDD ({})", drive),
                                "Carregamentos e streaming de texturas são mais lentos que em SSD; travadas ao "
                                "explorar o mapa são comuns."));
    }
    // Warns below 15% available: 2 GiB free of 16 GiB is 12.5% and warns. With no sample yet, or
    // no total, nothing is added.
    if (in.ram_avail && in.ram_total > 0 &&
        static_cast<double>(*in.ram_avail) < 0.15 * static_cast<double>(in.ram_total))
        out.push_back(check("ram", "warn", "Pouca memória livre",
                            fmt::format("{} livres de {}. Feche ou reduza aplicativos na lista ao lado.",
                                        format_bytes(*in.ram_avail), format_bytes(in.ram_total))));
    if (in.elevated)
        out.push_back(check("fps", "ok", "FPS e frametime serão medidos",
                            "Captura dos eventos de apresentação (DXGI/Direct3D 9) do Windows, o mesmo método do "
                            "PresentMon."));
    else
        out.push_back(check("fps", "info", "FPS não será medido",
                            "Medir FPS exige executar o Ardentwave como administrador. Sem isso, a sessão mede CPU, "
                            "GPU, RAM e temperatura.",
                            "elevate"));
    return out;
}

// Returns a value only for a key that opens, a value that exists, exactly 4 bytes of data, and a
// DWORD type; any other case gives nullopt, which the checks above read as "not known".
std::optional<std::uint32_t> read_hkcu_dword(const win::Registry& registry, std::string_view subkey,
                                             std::string_view value) {
    auto key = registry.open_key(win::Hive::CurrentUser, subkey, win::KeyAccess::Read);
    if (!key) return std::nullopt;
    auto v = (*key)->query_value(value);
    if (!v || v->data.size() != 4) return std::nullopt;
    const auto& d = v->data;
    // Little-endian: bytes 01 00 00 00 give 1. The big-endian type reads the same bytes the other
    // way round, giving 16777216.
    if (v->type == win::reg::dword)
        return std::uint32_t(d[0]) | std::uint32_t(d[1]) << 8 | std::uint32_t(d[2]) << 16 | std::uint32_t(d[3]) << 24;
    if (v->type == win::reg::dword_big_endian)
        return std::uint32_t(d[3]) | std::uint32_t(d[2]) << 8 | std::uint32_t(d[1]) << 16 | std::uint32_t(d[0]) << 24;
    return std::nullopt;
}

// Keeps only user-class processes that are neither protected nor user-protected and that do not
// belong to the game itself, since these are the ones the boost may close or reduce.
std::vector<process::ProcessEntry> eligible_processes(std::vector<process::ProcessEntry> rows, const Game& game) {
    std::erase_if(rows, [&](const process::ProcessEntry& e) {
        return e.category != process::ProcessClass::User || e.protected_reason || e.user_protected ||
               (e.exe && is_game_process(game, *e.exe));
    });
    // Sorted by memory, largest first, before rows are folded to one per name, so the fold works
    // over them in that order; the stable sort keeps equal-memory rows in their listed order.
    std::ranges::stable_sort(rows, [](const auto& a, const auto& b) { return a.mem > b.mem; });
    return process::one_row_per_name(std::move(rows));
}

ordered_json boost_preview_json(const BoostPreview& p) {
    ordered_json o = ordered_json::object();
    o["game"] = game_json(p.game);
    o["profile"] = profile_json(p.profile);
    o["profile_error"] = p.profile_error ? ordered_json(*p.profile_error) : ordered_json(nullptr);
    o["eligible"] = process::process_entries_json(p.eligible);
    o["power"] = power_boost_choice_json(p.power);
    ordered_json checks = ordered_json::array();
    for (const auto& c : p.checks) checks.push_back(preflight_check_json(c));
    o["checks"] = std::move(checks);
    o["graphics"] = graphics_state_json(p.graphics);
    o["launchable"] = p.launchable;
    o["fps_available"] = p.fps_available;
    o["fps_reason"] = p.fps_reason ? ordered_json(*p.fps_reason) : ordered_json(nullptr);
    return o;
}

// Builds the whole pre-boost page: finds the game, lists processes it may act on, reads graphics
// state, collects the pre-flight inputs, reads the stored profile and the power choice. Only a
// game that cannot be found fails the call; each other missing piece leaves its part empty or
// defaulted.
Result<BoostPreview> boost_preview(store::SnapshotStore& store, const win::Platform& platform,
                                   monitor::MonitorShared& monitor, const process::Lists& lists,
                                   std::string_view game_id) {
    auto game = find_game(store, platform, game_id);
    if (!game) return fail(std::move(game.error()));
    BoostPreview p;
    p.game = std::move(*game);

    // Asked for before the list is read, so the rows below carry process details where the monitor
    // has them.
    monitor::request_process_details(monitor);
    auto rows = monitor::process_list(monitor);
    // Membership in the user's lists is marked before filtering, since eligible_processes drops
    // rows by their flags.
    process::mark_list_membership(rows, lists);
    p.eligible = eligible_processes(std::move(rows), p.game);

    p.graphics = graphics_state(store, platform, monitor.adapters, p.game);
    // Without a system interface the process counts as not elevated, which turns FPS measurement
    // off below.
    const bool elevated = platform.system && win::is_elevated(*platform.system);

    PreflightInputs in;
    // No power interface or no status leaves in.power empty, and preflight_checks then adds no
    // power-source or battery-saver check.
    if (platform.power)
        if (auto status = platform.power->power_status()) in.power = *status;
    if (platform.registry) {
        in.game_mode = read_hkcu_dword(*platform.registry, "Software\\Microsoft\\GameBar", "AutoGameModeEnabled");
        in.background_capture = read_hkcu_dword(*platform.registry, "Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR",
                                                "HistoricalCaptureEnabled");
    }
    in.graphics = p.graphics;
    in.install_dir = p.game.install_dir;
    const monitor::SystemInfo info = monitor::monitor_system_info(monitor);
    in.disks = info.disks;
    in.ram_total = info.ram_total;
    if (auto sample = monitor::latest_sample(monitor)) in.ram_avail = sample->ram_avail;
    in.elevated = elevated;
    p.checks = preflight_checks(in);

    // Unreadable profiles are no empty ones: the page shows the defaults
    // with why, and the way back.
    if (auto profile = stored_profile_for(store, p.game.id)) p.profile = std::move(*profile);
    else p.profile_error = profile.error().display();
    // Xbox games are never launched from here; others need either an executable or a launch key.
    p.launchable = p.game.source != GameSource::Xbox && (p.game.exe || p.game.launch_key);
    // Without a power interface p.power keeps its default, which offers no boost.
    if (platform.power) p.power = choose_power_boost(*platform.power);
    p.fps_available = elevated;
    if (!elevated) p.fps_reason = std::string(kFpsReason);
    return p;
}

}  // namespace aw::gaming
