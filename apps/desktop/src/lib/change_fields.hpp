#pragma once
// A change the pages send names only what it changes: an object whose every
// key is a field the change knows. A key it does not know (a misspelt switch)
// would otherwise be ignored and answered as stored, and an array read by
// position would change fields the caller did not name.

#include <optional>
#include <span>
#include <string>

#include "aw/common/json.hpp"
#include "aw/common/json_read.hpp"

namespace aw::app {

// The reader's text for anything but such an object: "invalid type: ...,
// expected <shape name>" or "unknown field `<key>`, expected one of `<a>`,
// `<b>`, ..."; none when `v` is one.
std::optional<std::string> not_a_change(const aw::json& v, const StructShape& shape);

}  // namespace aw::app
