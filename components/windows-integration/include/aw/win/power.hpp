#pragma once
// Windows power management: the power schemes (PowerEnumerate,
// PowerReadFriendlyName, PowerGetActiveScheme, PowerSetActiveScheme), the
// power-mode overlay (PowerGetEffectiveOverlayScheme,
// PowerSetActiveOverlayScheme) and the power status (GetSystemPowerStatus).
// Failures are the codes the calls return (120 where the system lacks them).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "aw/win/win_error.hpp"

namespace aw::win {

// A GUID by value, as the power functions take it.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend bool operator==(const Guid&, const Guid&) = default;
};

// "8-4-4-4-12" upper-case hexadecimal without braces.
std::string guid_text(const Guid& g);
// Parses exactly the 36-character form (hex digits in any case, no braces).
std::optional<Guid> parse_guid(std::string_view text);

// GetSystemPowerStatus; 255 / -1 stand for unknown as the system reports them.
struct PowerStatus {
    std::uint8_t ac_line_status = 255;    // 0 battery, 1 mains, 255 unknown
    std::uint8_t battery_flag = 255;      // 128 no system battery, 255 unknown
    std::uint8_t battery_percent = 255;   // 0..100, 255 unknown
    std::uint8_t battery_saver = 0;       // SystemStatusFlag: 1 battery saver on
    std::int32_t battery_seconds = -1;    // remaining lifetime
    std::int32_t battery_full_seconds = -1;
};

class PowerApi {
public:
    virtual ~PowerApi() = default;

    // PowerEnumerate(ACCESS_SCHEME) at `index`: the scheme's GUID, or the
    // call's non-zero result (259 past the last scheme).
    virtual WinResult<Guid> enumerate_scheme(std::uint32_t index) const = 0;
    // PowerReadFriendlyName: the name's UTF-16 units as the buffer holds them
    // (trailing NULs included); none when the size query gives 0 or a call fails.
    virtual std::optional<std::u16string> read_friendly_name(const Guid& scheme) const = 0;
    // PowerGetActiveScheme.
    virtual WinResult<Guid> active_scheme() const = 0;
    // PowerSetActiveScheme's result code (0 success).
    virtual WinCode set_active_scheme(const Guid& scheme) = 0;

    // PowerGetEffectiveOverlayScheme / PowerSetActiveOverlayScheme (120 when
    // the system does not export them).
    virtual WinResult<Guid> effective_overlay() const = 0;
    virtual WinCode set_active_overlay(const Guid& overlay) = 0;

    virtual WinResult<PowerStatus> power_status() const = 0;
};

}  // namespace aw::win
