// Power schemes of the simulated machine (`power.json`); the power-mode
// overlays live where Windows keeps them, in the registry.
#include "../src/backends.hpp"
#include "../src/utf16.hpp"
#include "aw/common/text.hpp"
#include "aw/win/power.hpp"
#include "aw/win/power_settings.hpp"
#include "aw/win/sim/machine.hpp"
#include "sim_registry.hpp"

namespace aw::win::sim {

namespace {

// Answers PowerApi calls from the machine's "power" document, fetched anew on each call, so
// changes made by `update` show up at once. Overlays are kept in the registry obtained from the
// same machine.
class SimPower final : public PowerApi {
public:
    explicit SimPower(std::shared_ptr<Machine> machine)
        : machine_(machine), registry_(machine_registry(machine, true)) {}

    // Enumeration ends with no_more_items when "schemes" is absent or not an array, or when the
    // index is past its end. With three schemes, index 3 gives no_more_items. A scheme whose
    // "guid" is missing or does not parse gives invalid_data instead.
    WinResult<Guid> enumerate_scheme(std::uint32_t index) const override {
        const auto held = machine_->document("power");
        const json& doc = *held;
        const auto schemes = doc.find("schemes");
        if (schemes == doc.end() || !schemes->is_array() || index >= schemes->size())
            return win_fail(codes::no_more_items);
        const auto g = parse_guid((*schemes)[index].value("guid", ""));
        if (!g) return win_fail(codes::invalid_data);
        return *g;
    }

    std::optional<std::u16string> read_friendly_name(const Guid& scheme) const override {
        const auto held = machine_->document("power");
        const json& doc = *held;
        const json* s = find_scheme(doc, scheme);
        // A scheme without a name stands for one whose name cannot be read.
        if (!s || !s->contains("name") || !(*s)["name"].is_string()) return std::nullopt;
        // A terminating NUL unit is appended, so the name "Balanced" comes back as 9 UTF-16 units.
        std::u16string units = utf8_to_utf16((*s)["name"].get<std::string>());
        units.push_back(u'\0');
        return units;
    }

    WinResult<Guid> active_scheme() const override {
        const auto held = machine_->document("power");
        const json& doc = *held;
        // A missing or unparsable "active" entry is reported as file_not_found.
        const auto g = parse_guid(doc.value("active", ""));
        if (!g) return win_fail(codes::file_not_found);
        return *g;
    }

    WinCode set_active_scheme(const Guid& scheme) override {
        WinCode rc = codes::success;
        // The lambda records an unknown scheme in `rc` and leaves the document as it is. That code
        // is returned whatever `update` reports; only a known scheme lets a failed save turn into
        // access_denied.
        auto saved = machine_->update("power", [&](json& doc) {
            if (!find_scheme(doc, scheme)) {
                rc = codes::file_not_found;
                return;
            }
            doc["active"] = guid_text(scheme);
        });
        if (rc != codes::success) return rc;
        return saved ? codes::success : codes::access_denied;
    }

    WinResult<Guid> effective_overlay() const override {
        if (!overlay_functions()) return win_fail(codes::call_not_implemented);
        auto key = registry_->open_key(Hive::LocalMachine, kPowerSchemesKey, KeyAccess::Read);
        // A key that cannot be opened, or a value that is missing or does not parse, falls back to
        // the balanced overlay. The `.value()` calls rely on kOverlayBalanced always parsing.
        if (!key) return parse_guid(kOverlayBalanced).value();
        // Reads the AC or DC value according to the current power source, matching where
        // set_active_overlay writes.
        auto text = (*key)->read_text(on_mains() ? "ActiveOverlayAcPowerScheme" : "ActiveOverlayDcPowerScheme");
        const auto g = text ? parse_guid(*text) : std::nullopt;
        return g ? *g : parse_guid(kOverlayBalanced).value();
    }

    WinCode set_active_overlay(const Guid& overlay) override {
        if (!overlay_functions()) return codes::call_not_implemented;
        // The key is created if absent, unlike the read side, which falls back to balanced.
        auto key = registry_->create_key(Hive::LocalMachine, kPowerSchemesKey, KeyAccess::AllAccess);
        if (!key) return key.error();
        // Windows keeps the overlay of the current power source, in lower case.
        auto set = (*key)->set_text(on_mains() ? "ActiveOverlayAcPowerScheme" : "ActiveOverlayDcPowerScheme",
                                    ascii_lower(guid_text(overlay)));
        return set ? codes::success : set.error();
    }

    WinResult<PowerStatus> power_status() const override {
        // Fields absent from "status" default to 255 for the three byte fields, 0 for
        // battery_saver and -1 for both second counts.
        const json s = machine_->document("power")->value("status", json::object());
        PowerStatus out;
        out.ac_line_status = s.value("ac_line_status", std::uint8_t{255});
        out.battery_flag = s.value("battery_flag", std::uint8_t{255});
        out.battery_percent = s.value("battery_percent", std::uint8_t{255});
        out.battery_saver = s.value("battery_saver", std::uint8_t{0});
        out.battery_seconds = s.value("battery_seconds", -1);
        out.battery_full_seconds = s.value("battery_full_seconds", -1);
        return out;
    }

private:
    static const json* find_scheme(const json& doc, const Guid& scheme) {
        const auto it = doc.find("schemes");
        if (it == doc.end() || !it->is_array()) return nullptr;
        for (const json& s : *it)
            if (s.is_object() && parse_guid(s.value("guid", "")) == scheme) return &s;
        return nullptr;
    }

    // A missing "overlay_functions" counts as true, so only an explicit false makes the overlay
    // calls return call_not_implemented.
    bool overlay_functions() const { return machine_->document("power")->value("overlay_functions", true); }

    bool on_mains() const {
        const json s = machine_->document("power")->value("status", json::object());
        // A missing ac_line_status counts as on mains, and so does any value except 0; for
        // example, 255 picks the AC overlay value.
        return s.value("ac_line_status", 1) != 0;
    }

    std::shared_ptr<Machine> machine_;
    std::shared_ptr<Registry> registry_;
};

}  // namespace

}  // namespace aw::win::sim

namespace aw::win::detail {

std::shared_ptr<PowerApi> make_sim_power(MachinePtr m) { return std::make_shared<sim::SimPower>(std::move(m)); }

}  // namespace aw::win::detail
