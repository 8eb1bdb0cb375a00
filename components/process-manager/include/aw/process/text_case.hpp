#pragma once
// Process names are compared the way Windows users see them: without regard
// to letter case, in any script (aw/common/unicode.hpp).

#include "aw/common/unicode.hpp"

namespace aw::process {

using aw::unicode_lower;

}  // namespace aw::process
