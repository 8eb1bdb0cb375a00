#pragma once
// A power API with a list of schemes, an active one and an overlay, whose
// switches a test reads back.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "aw/common/utf16.hpp"
#include "aw/win/power.hpp"
#include "aw/win/win_error.hpp"

namespace aw::test_support {

class FakePower final : public win::PowerApi {
public:
    struct Scheme {
        std::string guid;
        std::string name;
    };
    std::vector<Scheme> schemes;
    std::string active;                  // empty: the active scheme cannot be read
    std::optional<std::string> overlay;  // none: the overlay functions are missing
    win::WinCode set_error = 0;          // fails every switch
    std::uint8_t ac_line = 1;
    std::vector<std::string> switches;  // the schemes and overlays switched to, in order

    win::WinResult<win::Guid> enumerate_scheme(std::uint32_t i) const override {
        if (i >= schemes.size()) return win::win_fail(win::codes::no_more_items);
        return *win::parse_guid(schemes[i].guid);
    }
    std::optional<std::u16string> read_friendly_name(const win::Guid& g) const override {
        for (const auto& s : schemes)
            if (s.guid == win::guid_text(g)) return aw::utf8_to_utf16(s.name);
        return std::nullopt;
    }
    win::WinResult<win::Guid> active_scheme() const override {
        if (active.empty()) return win::win_fail(win::codes::call_not_implemented);
        return *win::parse_guid(active);
    }
    win::WinCode set_active_scheme(const win::Guid& g) override {
        if (set_error != 0) return set_error;
        active = win::guid_text(g);
        switches.push_back(active);
        return 0;
    }
    win::WinResult<win::Guid> effective_overlay() const override {
        if (!overlay) return win::win_fail(win::codes::call_not_implemented);
        return *win::parse_guid(*overlay);
    }
    win::WinCode set_active_overlay(const win::Guid& g) override {
        if (!overlay) return win::codes::call_not_implemented;
        if (set_error != 0) return set_error;
        overlay = win::guid_text(g);
        switches.push_back(*overlay);
        return 0;
    }
    // Called at each status read (a test makes it throw, or counts reads).
    std::function<void()> on_status;

    win::WinResult<win::PowerStatus> power_status() const override {
        if (on_status) on_status();
        win::PowerStatus s;
        s.ac_line_status = ac_line;
        return s;
    }
};

}  // namespace aw::test_support
