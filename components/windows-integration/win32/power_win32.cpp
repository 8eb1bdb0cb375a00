// Power schemes and overlays through powrprof; the overlay functions are not
// in every Windows (nor in the import library), so they are looked up.
#include <windows.h>
#include <powrprof.h>

#include <cstring>
#include <vector>

#include "../src/backends.hpp"
#include "aw/win/power.hpp"
#include "aw/win/win32/wide.hpp"
#include "guid.hpp"

namespace aw::win {

namespace {

using GetEffectiveOverlayFn = DWORD(WINAPI*)(GUID*);
using SetActiveOverlayFn = DWORD(WINAPI*)(GUID);

// powrprof.dll is loaded once, on first use, and kept; null when the library or the export is
// missing, which both overlay calls turn into call_not_implemented.
FARPROC powrprof_export(const char* name) {
    static HMODULE module = LoadLibraryW(L"powrprof.dll");
    return module ? GetProcAddress(module, name) : nullptr;
}

class Win32Power final : public PowerApi {
public:
    WinResult<Guid> enumerate_scheme(std::uint32_t index) const override {
        GUID g{};
        DWORD size = sizeof(g);
        // One scheme GUID per index; an index past the last scheme is PowerEnumerate's own error,
        // returned as is.
        const DWORD rc = PowerEnumerate(nullptr, nullptr, nullptr, ACCESS_SCHEME, index,
                                        reinterpret_cast<UCHAR*>(&g), &size);
        if (rc != ERROR_SUCCESS) return win_fail(rc);
        return from_native(g);
    }

    std::optional<std::u16string> read_friendly_name(const Guid& scheme) const override {
        const GUID g = to_native(scheme);
        DWORD size = 0;
        // The first call passes no buffer and only learns the size in bytes; zero means the scheme
        // has no name.
        PowerReadFriendlyName(nullptr, &g, nullptr, nullptr, nullptr, &size);
        if (size == 0) return std::nullopt;
        // Whole UTF-16 units, zeroed so a short answer leaves NULs behind.
        std::vector<UCHAR> buf(size + (size % 2), 0);
        DWORD len = static_cast<DWORD>(buf.size());
        if (PowerReadFriendlyName(nullptr, &g, nullptr, nullptr, buf.data(), &len) != ERROR_SUCCESS)
            return std::nullopt;
        // Every unit is kept, NULs included: a size of 7 rounds up to 8 bytes, four units, the
        // last holding the zeroed pad.
        std::u16string units(buf.size() / 2, u'\0');
        std::memcpy(units.data(), buf.data(), units.size() * 2);
        return units;
    }

    WinResult<Guid> active_scheme() const override {
        GUID* active = nullptr;
        // The GUID is allocated by the call and freed with LocalFree on every path below.
        const DWORD rc = PowerGetActiveScheme(nullptr, &active);
        if (rc != ERROR_SUCCESS) {
            if (active) LocalFree(active);
            return win_fail(rc);
        }
        // Success with no GUID is treated as bad data rather than read through a null pointer.
        if (!active) return win_fail(codes::invalid_data);
        const Guid out = from_native(*active);
        LocalFree(active);
        return out;
    }

    WinCode set_active_scheme(const Guid& scheme) override {
        const GUID g = to_native(scheme);
        // powrprof's code is returned as is, ERROR_SUCCESS on success.
        return PowerSetActiveScheme(nullptr, &g);
    }

    WinResult<Guid> effective_overlay() const override {
        auto fn = reinterpret_cast<GetEffectiveOverlayFn>(
            reinterpret_cast<void*>(powrprof_export("PowerGetEffectiveOverlayScheme")));
        // Looked up on each call, so a Windows without the export fails here instead of failing to
        // load the program.
        if (!fn) return win_fail(codes::call_not_implemented);
        GUID g{};
        const DWORD rc = fn(&g);
        if (rc != ERROR_SUCCESS) return win_fail(rc);
        return from_native(g);
    }

    WinCode set_active_overlay(const Guid& overlay) override {
        auto fn = reinterpret_cast<SetActiveOverlayFn>(
            reinterpret_cast<void*>(powrprof_export("PowerSetActiveOverlayScheme")));
        if (!fn) return codes::call_not_implemented;
        return fn(to_native(overlay));
    }

    WinResult<PowerStatus> power_status() const override {
        SYSTEM_POWER_STATUS s{};
        if (!GetSystemPowerStatus(&s)) return win_fail(GetLastError());
        // The fourth byte is SystemStatusFlag (older headers call it Reserved1).
        std::uint8_t raw[sizeof(s)];
        std::memcpy(raw, &s, sizeof(s));
        PowerStatus out;
        out.ac_line_status = s.ACLineStatus;
        out.battery_flag = s.BatteryFlag;
        out.battery_percent = s.BatteryLifePercent;
        // Byte 3 is that flag, read from the copy so the code builds with headers of either name.
        out.battery_saver = raw[3];
        // BatteryLifeTime is unsigned with all bits set when unknown; the cast turns that into -1.
        out.battery_seconds = static_cast<std::int32_t>(s.BatteryLifeTime);
        out.battery_full_seconds = static_cast<std::int32_t>(s.BatteryFullLifeTime);
        return out;
    }
};

}  // namespace

namespace detail {
// Each call makes a new instance; it holds no state of its own, the library handle living in
// powrprof_export.
std::shared_ptr<PowerApi> make_win32_power() { return std::make_shared<Win32Power>(); }
}  // namespace detail

}  // namespace aw::win
