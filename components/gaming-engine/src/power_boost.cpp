/*
 * Picks a way to raise Windows' power performance for a game session and turns that choice into
 * JSON. choose_power_boost first looks for an Ultimate Performance scheme, then a High Performance
 * one, and offers to switch to it. If neither exists, it offers the Best performance power mode,
 * but only while the Balanced scheme is active and an effective mode can be read. Each other
 * outcome leaves `available` false and gives a user-facing reason.
 */
#include "aw/gaming/power_boost.hpp"

#include <fmt/format.h>

#include "aw/win/power_settings.hpp"

namespace aw::gaming {

PowerBoostChoice choose_power_boost(const win::PowerApi& power) {
    const auto schemes = win::list_power_schemes(power);
    const win::PowerScheme* active = nullptr;
    for (const auto& s : schemes)
        if (s.active) {
            active = &s;
            break;
        }

    PowerBoostChoice c;
    if (active) c.current = active->name;

    const win::PowerScheme* target = nullptr;
    // Order sets preference: Ultimate Performance is taken over High Performance when both are
    // installed.
    for (std::string_view wanted : {win::kSchemeUltimatePerformance, win::kSchemeHighPerformance}) {
        for (const auto& s : schemes)
            if (s.guid == wanted) {
                target = &s;
                break;
            }
        if (target) break;
    }
    if (target) {
        if (target->active) {
            c.reason = "O plano de alto desempenho já está ativo.";
            return c;
        }
        c.available = true;
        c.kind = PowerBoostKind::Scheme;
        c.target_guid = target->guid;
        c.target_name = target->name;
        return c;
    }

    const auto overlay = win::effective_power_overlay(power);
    // The power mode only applies on top of Balanced, so any other active scheme, no active scheme
    // or an unreadable mode ends here.
    if (!overlay || !active || active->guid != win::kSchemeBalanced) {
        c.reason =
            "Este computador não expõe plano de alto desempenho nem modo de energia ajustável. "
            "Use Configurações > Energia > Modo de energia.";
        return c;
    }
    if (*overlay == win::kOverlayBestPerformance) {
        c.current = "Modo Melhor desempenho";
        c.reason = "O modo de energia Melhor desempenho já está ativo.";
        return c;
    }
    c.available = true;
    c.kind = PowerBoostKind::Overlay;
    c.current = fmt::format("Modo {}", win::power_overlay_label(*overlay));
    c.target_guid = std::string(win::kOverlayBestPerformance);
    c.target_name = "Modo Melhor desempenho";
    return c;
}

ordered_json power_boost_choice_json(const PowerBoostChoice& c) {
    auto text = [](const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(nullptr); };
    ordered_json out = ordered_json::object();
    out["available"] = c.available;
    // None becomes a JSON null, so the page can tell "no boost kind" from a named one.
    switch (c.kind) {
        case PowerBoostKind::Scheme: out["kind"] = "scheme"; break;
        case PowerBoostKind::Overlay: out["kind"] = "overlay"; break;
        case PowerBoostKind::None: out["kind"] = nullptr; break;
    }
    out["current"] = text(c.current);
    out["target_guid"] = text(c.target_guid);
    out["target_name"] = text(c.target_name);
    out["reason"] = text(c.reason);
    return out;
}

}  // namespace aw::gaming
