#pragma once
// Names the user types (process names, executables in automation rules) are
// kept trimmed of Unicode white space and in Unicode lower case.

#include <string>
#include <string_view>

#include "aw/common/unicode.hpp"

namespace aw::app {

// Without leading and trailing Unicode White_Space characters.
using aw::trim_unicode_space;
// Trimmed, then lower-cased (full Unicode mapping).
std::string normalize_name(std::string_view s);

}  // namespace aw::app
