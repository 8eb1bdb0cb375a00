#pragma once
// The tray: its menu in order with the ids and labels, what each item does,
// which clicks on the icon do anything, and the handlers that act on the
// window, the front end and the exit routine. The toolkits only draw the menu
// and report clicks; everything decided here is the same on every platform.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "aw/common/json.hpp"
#include "lib/window_state.hpp"

namespace aw::app {

inline constexpr std::string_view kTrayTooltip = "Ardentwave";

// One line of the menu; the separator has an empty id and label.
struct TrayMenuEntry {
    std::string_view id;
    std::string_view label;

    bool separator() const noexcept { return id.empty(); }
};

// The menu from top to bottom: open, optimize, game, background, a separator,
// quit. Every item is enabled and none has a keyboard accelerator.
std::span<const TrayMenuEntry> tray_menu_entries();

enum class TrayActionKind : std::uint8_t { ShowWindow, Navigate, Quit };

struct TrayAction {
    TrayActionKind kind;
    std::string_view page;                  // Navigate only
    std::optional<std::string_view> intent;  // Navigate only; none is sent as null
};

// The action of the item whose id is exactly `id` (byte for byte); none for
// any other text, including the separator's empty id.
std::optional<TrayAction> tray_action(std::string_view id);

// The "navigate" payload: {"intent": <text or null>, "page": <text>}, in that order.
aw::ordered_json navigate_payload(std::string_view page, std::optional<std::string_view> intent);

// A mouse event on the tray icon, as the toolkit reports it.
enum class TrayMouseButton : std::uint8_t { Left, Right, Middle };
enum class TrayIconEventKind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };

struct TrayIconEvent {
    TrayIconEventKind kind;
    TrayMouseButton button = TrayMouseButton::Left;
};

// The menu opens on a single right click and on nothing else.
bool tray_event_opens_menu(const TrayIconEvent& event);
// A double click, with any button, shows the window; nothing else does.
bool tray_event_shows_window(const TrayIconEvent& event);

// The handlers of the tray and of the "navigate" event. Everything runs on the
// main thread.
class TrayController {
public:
    struct Hooks {
        // The main window, looked up at each use; null when there is none.
        std::function<MainWindow*()> find_window{};
        // Sends an event to every web view; failures are the emitter's to swallow.
        EventEmitter emit{};
        // The exit routine (end the game session, stop the monitor).
        std::function<void()> exit_routine{};
        // Asks the event loop to end with this code.
        std::function<void(int)> exit_app{};
    };

    TrayController(VisibleFlag& flag, Hooks hooks);

    void show_main_window();
    // Shows the window first, then sends "navigate".
    void navigate_to(std::string_view page, std::optional<std::string_view> intent);
    // Performs the item's action; an unknown id does nothing. Returns whether
    // the id named an item.
    bool on_tray_menu(std::string_view id);
    // Shows the window on a double click. Returns whether the toolkit should
    // open the menu (a single right click).
    bool on_tray_click(const TrayIconEvent& event);

private:
    VisibleFlag& flag_;
    Hooks hooks_;
};

}  // namespace aw::app
