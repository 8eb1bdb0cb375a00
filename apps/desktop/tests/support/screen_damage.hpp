#pragma once
// What the X server draws on the screen of the display the tests run on: the
// rectangles drawn into any window, in the coordinates of one window. The X
// headers stay in the source file (their macros clash with everything else).

#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace aw::app::testing {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    friend std::ostream& operator<<(std::ostream& os, const ScreenRect& r) {
        return os << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
};

class ScreenDamage {
public:
    // The display named by DISPLAY; nullptr when there is none or it cannot
    // report what is drawn.
    static std::unique_ptr<ScreenDamage> open();
    ~ScreenDamage();
    ScreenDamage(const ScreenDamage&) = delete;
    ScreenDamage& operator=(const ScreenDamage&) = delete;

    // The top-level window with this title; false while there is none.
    bool follow_window(std::string_view title);
    // Forgets what was drawn so far.
    void restart();
    // What was drawn since `restart`, relative to the followed window's origin.
    std::vector<ScreenRect> drawn();

private:
    struct State;
    explicit ScreenDamage(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace aw::app::testing
