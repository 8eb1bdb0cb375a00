/*
 * Reads JSON values into exact C++ types and reports each mismatch as a message rather than an
 * exception. Each reader accepts only one JSON kind and answers a `ReadResult` holding either the
 * value or the text. Range errors have the form "invalid value: <unexpected>, expected <type>",
 * and kind errors come from `invalid_type`.
 */
#include "lib/json_read.hpp"

#include <fmt/format.h>

#include <limits>

#include "aw/common/json_text.hpp"

namespace aw::app {

std::string unexpected_value(const aw::json& v) { return aw::unexpected_json_value(v); }

std::string invalid_type(const aw::json& v, std::string_view expected) { return aw::invalid_json_type(v, expected); }

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

ReadResult<std::string> read_string(const aw::json& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return v.get<std::string>();
}

ReadResult<bool> read_bool(const aw::json& v) {
    if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

// Accepts only integers from 0 to 4294967295. For example, 4294967296 gives "invalid value: …,
// expected u32", while 1.5 or "60" gives an invalid-type message.
ReadResult<std::uint32_t> read_u32(const aw::json& v) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(fmt::format("invalid value: {}, expected u32", unexpected_value(v)));
        return static_cast<std::uint32_t>(n);
    }
    if (v.is_number_integer()) {
        // A value built in code may hold a non-negative number as signed.
        const auto n = v.get<std::int64_t>();
        // A signed integer such as -1 fails the range check and gets the same "invalid value"
        // wording as an unsigned value that is too large.
        if (n >= 0 && n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
        return std::unexpected(fmt::format("invalid value: {}, expected u32", unexpected_value(v)));
    }
    return std::unexpected(invalid_type(v, "u32"));
}

ReadResult<std::int64_t> read_i64(const aw::json& v) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        // An unsigned value above the largest int64_t (9223372036854775807) would wrap when cast,
        // so it is refused instead.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(fmt::format("invalid value: {}, expected i64", unexpected_value(v)));
        return static_cast<std::int64_t>(n);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::unexpected(invalid_type(v, "i64"));
}

ReadResult<std::vector<std::string>> read_string_list(const aw::json& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& e : v) {
        auto s = read_string(e);
        // Stops at the first element that is not a string and returns that element's message, so
        // nothing is said about which index failed.
        if (!s) return std::unexpected(std::move(s.error()));
        out.push_back(std::move(*s));
    }
    return out;
}

}  // namespace aw::app
