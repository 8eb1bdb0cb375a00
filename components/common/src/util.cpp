#include "aw/common/util.hpp"

#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace aw {

std::int64_t unix_ms(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto since = t.time_since_epoch();
    if (since.count() < 0) return 0;
    return duration_cast<milliseconds>(since).count();  // positive, so truncation rounds down
}

std::int64_t now_ms() { return unix_ms(std::chrono::system_clock::now()); }

std::string new_id(std::string_view prefix) {
    static std::atomic<std::uint32_t> counter{0};
    const std::uint32_t n = counter.fetch_add(1, std::memory_order_relaxed);
    return fmt::format("{}-{}-{}", prefix, static_cast<std::uint64_t>(now_ms()), n);
}

std::string format_bytes(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    // fmt rounds the exact binary value, so a true half (1,25) goes to the even tenth.
    std::string out = fmt::format("{:.1f} {}", value, units[unit]);
    for (char& c : out)
        if (c == '.') c = ',';
    return out;
}

std::string format_size(double bytes) {
    if (!(bytes > 0.0)) return format_bytes(0);
    // 2^64 as a double; anything at or above it saturates.
    constexpr double kLimit = 18446744073709551616.0;
    if (bytes >= kLimit) return format_bytes(std::numeric_limits<std::uint64_t>::max());
    return format_bytes(static_cast<std::uint64_t>(bytes));
}

namespace {

// fmt rounds the exact binary value and sends a true half to the even digit.
std::string format_fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "n/d";
    std::string out = fmt::format("{:.{}f}", value, decimals);
    // A tiny negative value must not read "-0" or "-0.0".
    if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

}  // namespace

std::string format_whole(double value) { return format_fixed(value, 0); }

std::string format_one_decimal(double value) { return format_fixed(value, 1); }

}  // namespace aw
