/*
 * Watches what the X server draws by asking its damage extension for every raw rectangle drawn
 * into the root window and the windows inside it, and shifts each rectangle into the coordinates
 * of one followed top-level window. `open` sets up the connection and the damage object, and
 * `follow_window` records that window's origin. `restart` and `drawn` both pull in the reports
 * sent so far before they clear or copy the list. A report is shifted by the origin current when
 * it is collected, so `restart` after `follow_window` drops any report made before the window was
 * followed.
 */
#include "support/screen_damage.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>


namespace aw::app::testing {

// Kept out of the header so that the X types and macros stay in this file.
struct ScreenDamage::State {
    Display* display = nullptr;
    Damage damage = 0;
    int event_base = 0;
    int origin_x = 0;
    int origin_y = 0;
    std::vector<ScreenRect> drawn;

    // The display is null only when `XOpenDisplay` failed. The damage object is destroyed while
    // the connection is still open, because destroying it needs that connection.
    ~State() {
        if (display == nullptr) return;
        if (damage != 0) XDamageDestroy(display, damage);
        XCloseDisplay(display);
    }

    // Takes every report the server has sent so far.
    void collect() {
        // The round trip makes sure every report the server has already sent is queued before
        // `XPending` counts them.
        XSync(display, False);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Damage events are numbered from the base that the extension reported. Every other
            // event is read and thrown away.
            if (event.type != event_base + XDamageNotify) continue;
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(event);
            // With an origin of 100,50, a rectangle drawn at 130,70 becomes 30,20.
            drawn.push_back({d.area.x - origin_x, d.area.y - origin_y, d.area.width, d.area.height});
        }
    }
};

std::unique_ptr<ScreenDamage> ScreenDamage::open() {
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(nullptr);
    if (state->display == nullptr) return nullptr;
    int error_base = 0;
    // Returning here destroys `state`, which closes the display.
    if (!XDamageQueryExtension(state->display, &state->event_base, &error_base)) return nullptr;
    // Every rectangle as it is drawn into the root window or any window in it.
    state->damage = XDamageCreate(state->display, DefaultRootWindow(state->display), XDamageReportRawRectangles);
    // Waiting for the server here means that anything drawn after `open` returns is reported.
    XSync(state->display, False);
    return std::unique_ptr<ScreenDamage>(new ScreenDamage(std::move(state)));
}

ScreenDamage::ScreenDamage(std::unique_ptr<State> state) : state_(std::move(state)) {}
ScreenDamage::~ScreenDamage() = default;

// Only the root's direct children are searched, and the first one whose name equals `title`
// exactly is taken. Its 0,0 is translated into root coordinates to give the origin. When no window
// matches, the earlier origin is kept.
bool ScreenDamage::follow_window(std::string_view title) {
    Display* d = state_->display;
    const Window root = DefaultRootWindow(d);
    Window root_back = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, root, &root_back, &parent, &children, &count) == 0) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) != 0 && name != nullptr) {
            found = title == name;
            XFree(name);
        }
        if (!found) continue;
        Window child = 0;
        XTranslateCoordinates(d, children[i], root, 0, 0, &state_->origin_x, &state_->origin_y, &child);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// The reports are collected before the list is cleared, so reports sent before this call are
// dropped and cannot show up in a later `drawn`.
void ScreenDamage::restart() {
    state_->collect();
    state_->drawn.clear();
}

std::vector<ScreenRect> ScreenDamage::drawn() {
    state_->collect();
    return state_->drawn;
}

}  // namespace aw::app::testing
