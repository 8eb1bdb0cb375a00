#pragma once
// Power schemes, power-mode overlays and the per-application GPU preference,
// which other components switch and later restore. Power GUIDs travel as
// upper-case "8-4-4-4-12" texts without braces; inputs are upper-cased before
// use. Failures come back as plain texts (not CoreError); callers wrap them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/win/power.hpp"
#include "aw/win/registry.hpp"

namespace aw::win {

inline constexpr std::string_view kSchemeBalanced = "381B4222-F694-41F0-9685-FF5BB260DF2E";
inline constexpr std::string_view kSchemeHighPerformance = "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C";
inline constexpr std::string_view kSchemeUltimatePerformance = "E9A42B02-D5DF-448D-AA00-03F14749EB61";

inline constexpr std::string_view kOverlayBestPerformance = "DED574B5-45A0-4F42-8737-46345C09C238";
inline constexpr std::string_view kOverlayBalanced = "00000000-0000-0000-0000-000000000000";
inline constexpr std::string_view kOverlayBestEfficiency = "961CC777-2547-4F9D-8174-7D86181B8A7A";
inline constexpr std::string_view kOverlayBatterySaver = "3AF9B8D9-7C97-431D-AD78-34A8BFEA439F";

// Where Windows keeps the overlays chosen for mains and battery power
// (HKEY_LOCAL_MACHINE), and the per-executable GPU preferences (HKEY_CURRENT_USER).
inline constexpr std::string_view kPowerSchemesKey = "SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes";
inline constexpr std::string_view kGpuPreferencesKey = "Software\\Microsoft\\DirectX\\UserGpuPreferences";

struct PowerScheme {
    std::string guid;
    std::string name;
    bool active = false;

    friend bool operator==(const PowerScheme&, const PowerScheme&) = default;
};

struct PowerOverlays {
    std::string ac;
    std::string dc;

    friend bool operator==(const PowerOverlays&, const PowerOverlays&) = default;
};

// In the system's enumeration order; empty when it enumerates none. A scheme
// whose friendly name cannot be read is named by its GUID.
std::vector<PowerScheme> list_power_schemes(const PowerApi& power);
std::optional<std::string> active_power_scheme(const PowerApi& power);
// Win errors: "Plano de energia {} não existe neste computador", "GUID inválido"
// or "PowerSetActiveScheme falhou: código {}". An unknown scheme is refused
// before the system is asked.
Result<void> set_active_power_scheme(PowerApi& power, std::string_view guid);

// "Melhor desempenho", "Equilibrado", "Melhor eficiência de energia",
// "Economia de bateria", or "Personalizado" for anything else.
std::string power_overlay_label(std::string_view guid);
// Only the four overlays above; Win errors: "Modo de energia {} desconhecido",
// "GUID inválido" or "PowerSetActiveOverlayScheme falhou: código {}".
Result<void> set_power_overlay(PowerApi& power, std::string_view guid);
// The overlays saved for mains (AC) and battery (DC); a missing value reads
// as the balanced (all-zero) overlay; none when the key cannot be opened.
std::optional<PowerOverlays> read_power_overlays(const Registry& registry);
std::optional<std::string> effective_power_overlay(const PowerApi& power);

// The DirectX GPU preference text of an executable (its full path names the
// value), e.g. "GpuPreference=2;".
std::optional<std::string> get_gpu_preference(const Registry& registry, std::string_view exe);
// Stores the text, or deletes the value for none (a missing value or key is
// already deleted). A failure is a Win error with the system's text and " (os error N)".
Result<void> set_gpu_preference(Registry& registry, std::string_view exe, std::optional<std::string_view> text);
// The value of `key` in "k1=v1;k2=v2;" (key letter case ignored, blanks
// around keys and values trimmed); none when absent.
std::optional<std::string> find_setting_value(std::string_view text, std::string_view key);
// The keys of "k1=v1;k2=v2;" in their order, trimmed, as they are written.
std::vector<std::string> setting_keys(std::string_view text);
// The earlier "k=v;" text with `key` set to `value`, or removed without one;
// the other pairs keep their order, trimmed, and pieces without "=" are dropped.
std::string compose_preference_text(std::optional<std::string_view> earlier, std::string_view key,
                                    std::optional<std::string_view> value);

}  // namespace aw::win
