#pragma once
// Process names are compared the way Windows users see them: without regard
// to letter case, in any script. The full Unicode lower-case mapping is used
// (not only ASCII), so "MSMPENG.EXE", "Ωmega.exe" and "İnstaller.exe" match
// their lower-case forms as stored in the user's lists.

#include <string>
#include <string_view>

namespace aw::process {

// The full Unicode lower-case form of a UTF-8 text: one-to-one mappings, the
// one-to-many mapping of U+0130 and the final-sigma rule. Bytes that are not
// valid UTF-8 are copied unchanged.
std::string unicode_lower(std::string_view utf8);

}  // namespace aw::process
