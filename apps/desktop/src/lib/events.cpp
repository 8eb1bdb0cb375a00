#include "lib/events.hpp"

#include "lib/shell.hpp"

namespace aw::app {

void emit_metrics(AppShell& app, const monitor::MetricSample& sample) noexcept {
    try {
        emit_metrics_if_visible(
            app.main_window_visible,
            [&]() -> std::optional<std::string> {
                // Nobody listening: nothing to serialise either.
                if (!app.has_event_listeners()) return std::nullopt;
                return monitor::metric_sample_text(sample);
            },
            [&](std::string_view event, std::string payload) { app.emit_text(event, std::move(payload)); });
    } catch (...) {
        // A sample that cannot be serialised is skipped; nothing is logged.
    }
}

void show_main_window(AppShell& app) { app.tray().show_main_window(); }

void navigate_to(AppShell& app, std::string_view page, std::optional<std::string_view> intent) {
    app.tray().navigate_to(page, intent);
}

void on_tray_menu(AppShell& app, std::string_view item_id) { app.tray().on_tray_menu(item_id); }

}  // namespace aw::app
