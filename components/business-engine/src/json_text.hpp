/*
 * Turns a JSON value that a strict reader did not expect into the short phrase naming its kind and
 * value, and wraps that phrase in the full "invalid type: …, expected …" message.
 */
#pragma once
// The reader's words for a value it did not expect, as every strict reader
// of the program phrases them.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "aw/common/json.hpp"

namespace aw::business::detail {

inline std::string unexpected_text(const aw::json& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return fmt::format("boolean `{}`", v.get<bool>());
    if (v.is_number_unsigned()) return fmt::format("integer `{}`", v.get<std::uint64_t>());
    if (v.is_number_integer()) return fmt::format("integer `{}`", v.get<std::int64_t>());
    if (v.is_number_float()) {
        std::string text = fmt::format("{}", v.get<double>());
        // fmt prints 3.0 as "3", so ".0" is appended to keep it reading as floating point;
        // exponent, nan and inf texts already hold e, E or n and are left alone.
        if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
        return fmt::format("floating point `{}`", text);
    }
    // The string is shown JSON-quoted and escaped, with invalid UTF-8 bytes replaced rather than
    // throwing.
    if (v.is_string()) return "string " + aw::json(v.get<std::string>()).dump(-1, ' ', false, aw::json::error_handler_t::replace);
    if (v.is_array()) return "sequence";
    return "map";
}

inline std::string invalid_type(const aw::json& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected_text(v), expected);
}

}  // namespace aw::business::detail
