#include "lib/events.hpp"

#include "lib/app.hpp"
#include "lib/shell.hpp"

namespace aw::app {

void emit_metrics(AppShell& app, const monitor::MetricSample& sample) noexcept {
    if (!app.main_window_visible.load(std::memory_order_relaxed)) return;
    if (!app.has_event_listeners()) return;
    try {
        app.emit("metrics", monitor::metric_sample_json(sample));
    } catch (...) {
    }
}

void show_main_window(AppShell& app) noexcept { app.main_window_visible.store(true, std::memory_order_relaxed); }

void navigate_to(AppShell& app, std::string_view page, std::optional<std::string_view> intent) noexcept {
    show_main_window(app);
    try {
        aw::ordered_json payload = aw::ordered_json::object();
        payload["intent"] = intent ? aw::ordered_json(std::string(*intent)) : aw::ordered_json(nullptr);
        payload["page"] = std::string(page);
        app.emit("navigate", payload);
    } catch (...) {
    }
}

void on_tray_menu(AppShell& app, std::string_view item_id) {
    if (item_id == "open") {
        show_main_window(app);
    } else if (item_id == "optimize") {
        navigate_to(app, "quick", "autostart");
    } else if (item_id == "game") {
        navigate_to(app, "game", std::nullopt);
    } else if (item_id == "background") {
        navigate_to(app, "processes", "background");
    } else if (item_id == "quit") {
        end_session_on_exit(app);
        app.exit(0);
    }
}

}  // namespace aw::app
