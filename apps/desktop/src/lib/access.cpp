/*
 * Makes the random secret and tokens as hex and compares candidates in constant time. One-time
 * tokens live in a mutex-guarded map from token to expiry. Also holds the Host, Origin and Cookie
 * parsing and a refusal log throttled per wall-clock second.
 */
#include "lib/access.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "aw/common/log.hpp"
#include "aw/common/random.hpp"
#include "aw/common/text.hpp"
#include "aw/common/util.hpp"

namespace aw::app {

namespace {

constexpr std::string_view kLogTarget = "ardentwave_lib";
constexpr std::int64_t kOneTimeTokenLifeMs = 120'000;
// Refusals logged at most this many per second, their path cut.
constexpr int kRefusalLogsPerSecond = 5;
constexpr std::size_t kLoggedPathBytes = 64;

// Different lengths return at once. Otherwise every byte's XOR is ORed in, so the time doesn't
// depend on where the strings differ.
bool constant_time_equal(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return diff == 0;
}

}  // namespace

// High nibble first, so 0x3c becomes "3c" and 16 bytes become 32 characters.
std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    fill_random(buf);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (const unsigned char b : buf) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
    }
    return out;
}

// The secret is 32 bytes, 64 hex characters; the instance token is 16 bytes.
AccessControl::AccessControl() : secret_(random_hex(32)), instance_token_(random_hex(16)) {}

bool AccessControl::is_instance_token(std::string_view candidate) const noexcept {
    return constant_time_equal(candidate, instance_token_);
}

std::string AccessControl::issue_one_time_token() {
    std::string token = random_hex(16);
    std::lock_guard lock(mutex_);
    const std::int64_t now = now_ms();
    // Expired entries are purged on each issue, so the map holds only tokens from the last two
    // minutes plus any not yet swept.
    std::erase_if(one_time_, [&](const auto& e) { return e.second < now; });
    one_time_[token] = now + kOneTimeTokenLifeMs;
    return token;
}

bool AccessControl::is_secret(std::string_view candidate) const noexcept {
    return constant_time_equal(candidate, secret_);
}

bool AccessControl::redeem(std::string_view token) {
    // The secret is checked without the lock and is never used up.
    if (is_secret(token)) return true;
    std::lock_guard lock(mutex_);
    const auto it = one_time_.find(std::string(token));
    if (it == one_time_.end()) return false;
    // An expiry equal to now still counts as fresh; a found token is erased whether fresh or not.
    const bool fresh = it->second >= now_ms();
    one_time_.erase(it);
    return fresh;
}

bool host_allowed(std::string_view host, std::uint16_t port) {
    const std::string p = fmt::format(":{}", port);
    if (!host.ends_with(p)) return false;
    const std::string_view name = host.substr(0, host.size() - p.size());
    return name == "127.0.0.1" || iequals_ascii(name, "localhost");
}

bool origin_allowed(std::string_view origin, std::uint16_t port) {
    constexpr std::string_view scheme = "http://";
    // Only the http scheme; the rest must pass host_allowed as it stands.
    if (!origin.starts_with(scheme)) return false;
    return host_allowed(origin.substr(scheme.size()), port);
}

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        // find returns npos on the last pair, and min clamps it to the size, so that pair is taken
        // whole.
        const std::size_t end = std::min(header.find(';'), header.size());
        std::string_view pair = trim(header.substr(0, end));
        header = end < header.size() ? header.substr(end + 1) : std::string_view{};
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        // The first matching name wins, compared case-sensitively after trimming. For example
        // "a=1; ardentwave_8080 = x " gives "x".
        if (trim(pair.substr(0, eq)) == name) return trim(pair.substr(eq + 1));
    }
    return std::nullopt;
}

std::string cookie_name(std::uint16_t port) { return fmt::format("ardentwave_{}", port); }

std::optional<std::string> percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto hexval = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        // A '%' needs two characters after it, so "%4" or a trailing "%" yields nullopt; '+' stays
        // '+'.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexval(s[i + 1]);
        const int lo = hexval(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For example "%41" gives hi 4 and lo 1, so the byte is 0x41, 'A'.
        out.push_back(static_cast<char>((hi << 4) | lo));
        i += 2;
    }
    return out;
}

void RefusalLog::refused(std::string_view path, std::string_view reason) {
    std::uint64_t unlogged = 0;
    {
        std::lock_guard lock(mutex_);
        const std::int64_t second = now_ms() / 1000;
        // A new second starts a fresh count of five.
        if (second != window_) {
            window_ = second;
            logged_ = 0;
        }
        if (logged_ >= kRefusalLogsPerSecond) {
            ++unlogged_;
            return;
        }
        ++logged_;
        // The omitted count is taken and reset under the lock, then reported on this line.
        unlogged = std::exchange(unlogged_, 0);
    }
    // Only the start of the path, in plain characters: a refused request
    // chooses it, and must not fill the log.
    std::string cut;
    // Bytes outside 0x20 to 0x7E become '?', so each byte of a multibyte UTF-8 character shows as
    // '?'.
    for (const char c : path.substr(0, kLoggedPathBytes))
        cut.push_back(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F ? c : '?');
    if (path.size() > kLoggedPathBytes) cut += "...";
    if (unlogged > 0)
        log::warn(kLogTarget, "acesso recusado", {{"path", cut}, {"reason", reason}, {"omitted", unlogged}});
    else
        log::warn(kLogTarget, "acesso recusado", {{"path", cut}, {"reason", reason}});
}

}  // namespace aw::app
