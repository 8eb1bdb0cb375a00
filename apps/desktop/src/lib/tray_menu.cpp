/*
 * Holds the fixed tray menu and a separate table of what each item does, then acts on them:
 * tray_action finds an item's action by its id, and TrayController turns that action into showing
 * the window, a "navigate" event or the exit hooks. The two tables are joined only by their ids,
 * so an item left out of kActions makes on_tray_menu return false. Each hook is checked before it
 * is called, so an empty one is skipped.
 */
#include "lib/tray_menu.hpp"

#include <array>
#include <utility>

namespace aw::app {

namespace {

// This order is the menu's order from top to bottom; the empty id is the separator.
constexpr std::array<TrayMenuEntry, 6> kMenu{{
    {"open", "Abrir Ardentwave"},
    {"optimize", "Otimizar meu PC"},
    {"game", "Game Booster"},
    {"background", "Apps em segundo plano"},
    {"", ""},
    {"quit", "Sair"},
}};

struct ItemAction {
    std::string_view id;
    TrayAction action;
};

// Every menu item except the separator, by the same ids as kMenu.
const std::array<ItemAction, 5> kActions{{
    {"open", {TrayActionKind::ShowWindow, {}, std::nullopt}},
    {"optimize", {TrayActionKind::Navigate, "quick", "autostart"}},
    {"game", {TrayActionKind::Navigate, "game", std::nullopt}},
    {"background", {TrayActionKind::Navigate, "processes", "background"}},
    {"quit", {TrayActionKind::Quit, {}, std::nullopt}},
}};

}  // namespace

std::span<const TrayMenuEntry> tray_menu_entries() { return kMenu; }

// A linear scan over five entries; the first id that matches wins.
std::optional<TrayAction> tray_action(std::string_view id) {
    for (const ItemAction& item : kActions)
        if (item.id == id) return item.action;
    return std::nullopt;
}

aw::ordered_json navigate_payload(std::string_view page, std::optional<std::string_view> intent) {
    aw::ordered_json payload = aw::ordered_json::object();
    // For example, navigate_payload("game", std::nullopt) gives {"intent":null,"page":"game"}: the
    // ordered JSON keeps this insertion order.
    payload["intent"] = intent ? aw::ordered_json(std::string(*intent)) : aw::ordered_json(nullptr);
    payload["page"] = std::string(page);
    return payload;
}

bool tray_event_opens_menu(const TrayIconEvent& event) {
    return event.kind == TrayIconEventKind::Click && event.button == TrayMouseButton::Right;
}

bool tray_event_shows_window(const TrayIconEvent& event) { return event.kind == TrayIconEventKind::DoubleClick; }

TrayController::TrayController(VisibleFlag& flag, Hooks hooks) : flag_(flag), hooks_(std::move(hooks)) {}

void TrayController::show_main_window() {
    MainWindow* window = hooks_.find_window ? hooks_.find_window() : nullptr;
    app::show_main_window(flag_, window);
}

void TrayController::navigate_to(std::string_view page, std::optional<std::string_view> intent) {
    // The window is shown before the event is sent, even when there is no emitter.
    show_main_window();
    if (hooks_.emit) hooks_.emit("navigate", aw::to_compact(navigate_payload(page, intent)));
}

bool TrayController::on_tray_menu(std::string_view id) {
    const std::optional<TrayAction> action = tray_action(id);
    if (!action) return false;
    switch (action->kind) {
        case TrayActionKind::ShowWindow:
            show_main_window();
            break;
        case TrayActionKind::Navigate:
            navigate_to(action->page, action->intent);
            break;
        case TrayActionKind::Quit:
            // The exit routine runs first, then the loop is asked to end with code 0.
            if (hooks_.exit_routine) hooks_.exit_routine();
            if (hooks_.exit_app) hooks_.exit_app(0);
            break;
    }
    return true;
}

bool TrayController::on_tray_click(const TrayIconEvent& event) {
    if (tray_event_shows_window(event)) show_main_window();
    // A double click shows the window but never opens the menu, and a single right click opens the
    // menu but never shows the window.
    return tray_event_opens_menu(event);
}

}  // namespace aw::app
