#pragma once
// Names the user types (process names, executables in automation rules) are
// kept trimmed of Unicode white space and in Unicode lower case.

#include <string>
#include <string_view>

namespace aw::app {

// Trimmed, then lower-cased (full Unicode mapping).
std::string normalize_name(std::string_view s);

}  // namespace aw::app
