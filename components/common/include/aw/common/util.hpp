#pragma once
// Time stamps, ids, byte sizes and number texts shared by every component.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace aw {

// Milliseconds since 1970-01-01 UTC; 0 for a clock set before the epoch.
std::int64_t now_ms();
std::int64_t unix_ms(std::chrono::system_clock::time_point t);

// "<prefix>-<now_ms>-<counter>", the counter being one process-wide
// fetch-and-add that starts at 0 and wraps at 2^32.
std::string new_id(std::string_view prefix);

// "512 B", "1,5 KB", "1024,0 KB", "2048,0 TB": powers of 1024, one decimal
// (exact halves to the even tenth), decimal comma.
std::string format_bytes(std::uint64_t bytes);
// format_bytes of a real number truncated to whole bytes (negative and NaN give 0).
std::string format_size(double bytes);

// No decimals; "-0" reads "0"; a value that is not finite reads "n/d".
std::string format_whole(double value);
// One decimal with ".".
std::string format_one_decimal(double value);

}  // namespace aw
