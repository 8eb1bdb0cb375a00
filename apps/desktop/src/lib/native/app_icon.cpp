// The program's icon, drawn rather than stored: the page's logo (a rounded
// square with a blue-to-violet diagonal gradient and a white zigzag ending in
// an arrow up and to the right), so that window, tray and page show one mark.
// Sampled 4 x 4 per pixel so the small tray sizes stay smooth.

#include <algorithm>
#include <cmath>

#include "lib/native/native_shell.hpp"

namespace aw::app::native {

namespace {

constexpr double kInset = 0.0625;
constexpr double kRadius = 0.22;
// The drawing of the page's logo, on its 64-unit grid: a zigzag rising to the
// right and the arrow head at its end, 5 units wide with round ends.
constexpr double kGrid = 64.0;
constexpr double kStroke = 5.0 / kGrid;
struct Segment {
    double x0, y0, x1, y1;
};
constexpr Segment kStrokes[] = {
    {13, 44, 25, 31}, {25, 31, 33, 38}, {33, 38, 48, 22},  // the zigzag
    {37, 21, 49, 21}, {49, 21, 49, 33},                    // the arrow head
};

bool in_rounded_square(double x, double y) {
    const double lo = kInset + kRadius;
    const double hi = 1.0 - kInset - kRadius;
    const double cx = std::clamp(x, lo, hi);
    const double cy = std::clamp(y, lo, hi);
    if (x < kInset || x > 1.0 - kInset || y < kInset || y > 1.0 - kInset) return false;
    const double dx = x - cx;
    const double dy = y - cy;
    return dx * dx + dy * dy <= kRadius * kRadius;
}

// Whether (x, y), in the unit square, lies on one of the strokes; the logo's
// grid fills the square inside the inset.
bool on_stroke(double x, double y) {
    const double scale = 1.0 - 2 * kInset;
    const double gx = (x - kInset) / scale;
    const double gy = (y - kInset) / scale;
    for (const Segment& s : kStrokes) {
        const double ax = s.x0 / kGrid, ay = s.y0 / kGrid, bx = s.x1 / kGrid, by = s.y1 / kGrid;
        const double vx = bx - ax, vy = by - ay;
        const double t = std::clamp(((gx - ax) * vx + (gy - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
        if (std::hypot(gx - (ax + t * vx), gy - (ay + t * vy)) <= kStroke / 2) return true;
    }
    return false;
}

std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

}  // namespace

IconImage default_icon(std::uint32_t size) {
    IconImage icon;
    icon.size = size;
    icon.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
    constexpr int kSub = 4;
    // The accent blue (#3D8BFF) at the top left to violet (#7A5CFF) at the bottom right.
    constexpr double from[3] = {61, 139, 255};
    constexpr double to[3] = {122, 92, 255};
    for (std::uint32_t py = 0; py < size; ++py) {
        for (std::uint32_t px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    const double x = (px + (sx + 0.5) / kSub) / size;
                    const double y = (py + (sy + 0.5) / kSub) / size;
                    if (!in_rounded_square(x, y)) continue;
                    a += 1;
                    if (on_stroke(x, y)) {
                        r += 255, g += 255, b += 255;
                    } else {
                        const double t = (x + y) / 2;
                        r += from[0] + (to[0] - from[0]) * t;
                        g += from[1] + (to[1] - from[1]) * t;
                        b += from[2] + (to[2] - from[2]) * t;
                    }
                }
            }
            std::uint8_t* p = &icon.rgba[(static_cast<std::size_t>(py) * size + px) * 4];
            if (a > 0) {
                p[0] = channel(r / a);
                p[1] = channel(g / a);
                p[2] = channel(b / a);
            }
            p[3] = channel(255.0 * a / (kSub * kSub));
        }
    }
    return icon;
}

}  // namespace aw::app::native
