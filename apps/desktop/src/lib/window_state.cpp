/*
 * Moves the shared visibility flag on window events, tray requests and page reports, and sends
 * metrics only while it is up. Every write goes through set with relaxed ordering.
 */
#include "lib/window_state.hpp"

namespace aw::app {

namespace {

void set(VisibleFlag& flag, bool visible) { flag.store(visible, std::memory_order_relaxed); }

}  // namespace

bool on_main_window_event(VisibleFlag& flag, MainWindow& window, WindowEventKind event) {
    switch (event) {
        case WindowEventKind::CloseRequested:
            // The flag drops first: metrics stop even when hiding fails.
            set(flag, false);
            (void)window.hide();
            // True tells the toolkit to cancel the close.
            return true;
        case WindowEventKind::Resized: {
            const std::optional<bool> minimized = window.is_minimized();
            set(flag, !minimized.value_or(false));
            return false;
        }
        case WindowEventKind::Other:
            return false;
    }
    return false;
}

void show_main_window(VisibleFlag& flag, MainWindow* window) {
    set(flag, true);
    if (window == nullptr) return;
    // Each step is tried whatever the one before did.
    (void)window->show();
    (void)window->unminimize();
    (void)window->focus();
}

void on_page_visibility(VisibleFlag& flag, bool document_visible) { set(flag, document_visible); }

void emit_metrics_if_visible(const VisibleFlag& flag,
                             const std::function<std::optional<std::string>()>& serialise,
                             const EventEmitter& emit) {
    // The check comes before serialise, so a hidden window costs no serialisation.
    if (!flag.load(std::memory_order_relaxed)) return;
    std::optional<std::string> payload = serialise();
    if (!payload) return;
    emit("metrics", std::move(*payload));
}

}  // namespace aw::app
