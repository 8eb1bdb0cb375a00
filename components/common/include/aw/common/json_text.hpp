#pragma once
// How the strict readers describe a JSON value they did not expect, in one
// form everywhere: "null", "boolean `true`", "integer `5`", "floating point
// `1.5`", "string \"x\"", "sequence", "map". A floating-point number is
// written in full (never with an exponent) with at least one decimal, so
// 1e15 reads "floating point `1000000000000000.0`" whichever reader met it.

#include <string>
#include <string_view>

#include "aw/common/json.hpp"

namespace aw {

std::string unexpected_json_value(const json& v);
std::string unexpected_json_value(const ordered_json& v);

// The shortest text that reads back as `d`, in positional notation, with
// ".0" when it has no decimal point ("1.5", "1000000000000000.0", "0.0000001").
std::string float_text(double d);

// "invalid type: <unexpected>, expected <what>".
std::string invalid_json_type(const json& v, std::string_view expected);
std::string invalid_json_type(const ordered_json& v, std::string_view expected);

}  // namespace aw
