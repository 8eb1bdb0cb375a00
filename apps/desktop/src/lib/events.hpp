#pragma once
// The events the core pushes to the front end and the handlers that raise
// them: "metrics" with every monitor sample while the main window is visible,
// "navigate" when a tray item opens a page. ("notify" is the automation's.)

#include <optional>
#include <string_view>

#include "aw/monitor/metrics.hpp"

namespace aw::app {

class AppShell;

// The monitor thread's callback: one "metrics" event per sample, only while
// the main window is visible; nothing is serialised otherwise.
void emit_metrics(AppShell& app, const monitor::MetricSample& sample) noexcept;

// The tray's handlers (the app's TrayController); main thread only.
// Raises the window's visibility flag and brings the window up (a headless
// program has no window to bring up).
void show_main_window(AppShell& app);
// Shows the window, then emits "navigate" {"intent", "page"}.
void navigate_to(AppShell& app, std::string_view page, std::optional<std::string_view> intent);
// The tray menu's items by id: "open", "optimize", "game", "background",
// "quit"; any other id is ignored.
void on_tray_menu(AppShell& app, std::string_view item_id);

}  // namespace aw::app
