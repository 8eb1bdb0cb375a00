#pragma once
// How the JSON reader describes a value of the wrong kind in its messages
// ("integer `5`", "string \"x\"", "map"), so argument errors read the same
// as every other command's.

#include <string>

#include "aw/common/json.hpp"

namespace aw::cleanup::detail {

inline std::string unexpected_text(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

}  // namespace aw::cleanup::detail
