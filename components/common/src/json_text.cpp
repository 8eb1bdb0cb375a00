/*
 * Turns JSON values into the short texts used in read errors. float_text writes a double with its
 * shortest round-trip digits and no exponent. unexpected_text names a value's kind together with
 * its value, and the invalid_json_type overloads wrap that as "invalid type: …, expected …".
 */
#include "aw/common/json_text.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace aw {

std::string float_text(double d) {
    // Infinity and NaN keep fmt's own spelling, since they have no digit layout.
    if (!std::isfinite(d)) return fmt::format("{}", d);
    // The shortest round-trip digits, then laid out without an exponent.
    std::string shortest = fmt::format("{}", d);
    std::string sign;
    if (!shortest.empty() && shortest.front() == '-') {
        sign = "-";
        shortest.erase(0, 1);
    }
    std::string mantissa = shortest;
    int exponent = 0;
    if (const auto e = shortest.find_first_of("eE"); e != std::string::npos) {
        mantissa = shortest.substr(0, e);
        exponent = std::atoi(shortest.c_str() + e + 1);
    }
    std::string digits;
    int point = 0;  // digits before the decimal point
    if (const auto dot = mantissa.find('.'); dot != std::string::npos) {
        digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
        point = static_cast<int>(dot);
    } else {
        digits = mantissa;
        point = static_cast<int>(mantissa.size());
    }
    // Worked example: 1.5e-07 gives mantissa "1.5", digits "15" and point 1 - 7 = -6. The first
    // branch then writes "0." plus six zeros plus "15", which is 0.00000015.
    point += exponent;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        // Whole values get zeros and ".0": "5" becomes "5.0", and 1e+20 has point 21 with one
        // digit, so it becomes "1" followed by 20 zeros and ".0".
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        // The point falls inside the digits: "2.5" gives digits "25" and point 1, so the text is
        // unchanged.
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return sign + out;
}

namespace {

template <class J>
std::string unexpected_text(const J& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return fmt::format("boolean `{}`", v.template get<bool>());
    if (v.is_number_unsigned()) return fmt::format("integer `{}`", v.template get<std::uint64_t>());
    if (v.is_number_integer()) return fmt::format("integer `{}`", v.template get<std::int64_t>());
    if (v.is_number_float()) return fmt::format("floating point `{}`", float_text(v.template get<double>()));
    if (v.is_string())
        return "string " + J(v.template get<std::string>()).dump(-1, ' ', false, J::error_handler_t::replace);
    if (v.is_array()) return "sequence";
    // Only an object is left by this point.
    return "map";
}

}  // namespace

std::string unexpected_json_value(const json& v) { return unexpected_text(v); }
std::string unexpected_json_value(const ordered_json& v) { return unexpected_text(v); }

std::string invalid_json_type(const json& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected_text(v), expected);
}
std::string invalid_json_type(const ordered_json& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected_text(v), expected);
}

}  // namespace aw
