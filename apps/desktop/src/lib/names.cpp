/*
 * Trims Unicode white space first, then lower-cases what remains.
 */
#include "lib/names.hpp"

#include "aw/common/unicode.hpp"

namespace aw::app {

std::string normalize_name(std::string_view s) { return unicode_lower(trim_unicode_space(s)); }

}  // namespace aw::app
