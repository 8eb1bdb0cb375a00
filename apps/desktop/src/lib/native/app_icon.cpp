// The program's icon, drawn rather than stored: a rounded square with a warm
// diagonal gradient and a white wave across it. Sampled 4 x 4 per pixel so the
// small tray sizes stay smooth.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "lib/native/native_shell.hpp"

namespace aw::app::native {

namespace {

constexpr double kInset = 0.0625;
constexpr double kRadius = 0.22;
constexpr double kWaveFrom = 0.2;
constexpr double kWaveTo = 0.8;
constexpr double kWaveHeight = 0.12;
constexpr double kStroke = 0.095;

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

double wave_y(double x) {
    const double t = (x - kWaveFrom) / (kWaveTo - kWaveFrom);
    return 0.5 - kWaveHeight * std::sin(2.0 * std::numbers::pi * t);
}

// The wave at one sample column: it depends on x alone, so the sine, the
// cosine and the root are worked out once per column, not once per sample.
struct WaveColumn {
    double x = 0;
    double cx = 0;
    double cy = 0;
    double root = 1;  // sqrt(1 + slope²) where the column meets the wave
};

WaveColumn wave_column(double x) {
    WaveColumn c;
    c.x = x;
    // Round caps: points beyond the ends measure to the end point.
    c.cx = std::clamp(x, kWaveFrom, kWaveTo);
    c.cy = wave_y(c.cx);
    if (c.cx == x) {
        const double slope = -kWaveHeight * 2.0 * std::numbers::pi / (kWaveTo - kWaveFrom) *
                             std::cos(2.0 * std::numbers::pi * (x - kWaveFrom) / (kWaveTo - kWaveFrom));
        c.root = std::sqrt(1.0 + slope * slope);
    }
    return c;
}

bool on_wave(const WaveColumn& c, double y) {
    if (c.cx != c.x) return std::hypot(c.x - c.cx, y - c.cy) <= kStroke / 2;
    return std::abs(y - c.cy) / c.root <= kStroke / 2;
}

std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

}  // namespace

IconImage default_icon(std::uint32_t size) {
    IconImage icon;
    icon.size = size;
    icon.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
    constexpr int kSub = 4;
    // Orange (#F97316) at the top left to magenta (#DB2777) at the bottom right.
    constexpr double from[3] = {249, 115, 22};
    constexpr double to[3] = {219, 39, 119};
    std::vector<WaveColumn> columns;
    columns.reserve(static_cast<std::size_t>(size) * kSub);
    for (std::uint32_t px = 0; px < size; ++px)
        for (int sx = 0; sx < kSub; ++sx) columns.push_back(wave_column((px + (sx + 0.5) / kSub) / size));
    for (std::uint32_t py = 0; py < size; ++py) {
        for (std::uint32_t px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    const WaveColumn& column = columns[static_cast<std::size_t>(px) * kSub + sx];
                    const double x = column.x;
                    const double y = (py + (sy + 0.5) / kSub) / size;
                    if (!in_rounded_square(x, y)) continue;
                    a += 1;
                    if (on_wave(column, y)) {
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
