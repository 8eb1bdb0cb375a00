#include "aw/common/util.hpp"

#include <atomic>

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

}  // namespace aw
