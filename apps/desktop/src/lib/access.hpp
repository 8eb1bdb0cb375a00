#pragma once
// Who may use the loopback transport: the random secret made at start, the
// one-time tokens of a window in another process, the token of a later launch
// of the program, and the checks of a request's Host, Origin and Cookie
// headers. Refusals are logged, throttled, and never with the secret.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace aw::app {

inline constexpr std::string_view kTokenHeader = "X-Ardentwave-Token";

// The access secret and the one-time tokens.
class AccessControl {
public:
    AccessControl();  // a fresh 256-bit secret

    const std::string& secret() const noexcept { return secret_; }
    // A token good for one visit of /?t=<token>, within two minutes.
    std::string issue_one_time_token();
    // The secret (in constant time), or an unused one-time token (used up now).
    bool redeem(std::string_view token);
    bool is_secret(std::string_view candidate) const noexcept;
    // The token a later launch of the program sends to have the window shown;
    // it allows nothing else.
    const std::string& instance_token() const noexcept { return instance_token_; }
    bool is_instance_token(std::string_view candidate) const noexcept;

private:
    std::string secret_;
    std::string instance_token_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::int64_t> one_time_;  // token -> expiry (ms)
};

// `bytes` random bytes as lower-case hex, from the system's generator.
std::string random_hex(std::size_t bytes);

// The log of refused requests: a few lines a second at most (the lines left
// out are counted on the next one), each with only the start of the path.
class RefusalLog {
public:
    void refused(std::string_view path, std::string_view reason);

private:
    std::mutex mutex_;
    std::int64_t window_ = 0;  // the second being counted
    int logged_ = 0;
    std::uint64_t unlogged_ = 0;
};

// --- pieces of the access check, for tests --------------------------------------

// "127.0.0.1:<port>" or "localhost:<port>" (letter case ignored).
bool host_allowed(std::string_view host, std::uint16_t port);
// An absent Origin is allowed (scripts, same-origin GETs); a present one
// must be http://127.0.0.1:<port> or http://localhost:<port>.
bool origin_allowed(std::string_view origin, std::uint16_t port);
// The value of cookie `name` in a Cookie header.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name);
std::string cookie_name(std::uint16_t port);
// %XX decoding; none for a malformed escape.
std::optional<std::string> percent_decode(std::string_view s);

}  // namespace aw::app
