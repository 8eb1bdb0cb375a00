#pragma once
// How the JSON reader describes a value of the wrong kind in its messages
// ("integer `5`", "string \"x\"", "map"), so argument errors read the same
// as every other command's.

#include <string>

#include "aw/common/json_text.hpp"

namespace aw::cleanup::detail {

inline std::string unexpected_text(const json& v) { return unexpected_json_value(v); }

}  // namespace aw::cleanup::detail
