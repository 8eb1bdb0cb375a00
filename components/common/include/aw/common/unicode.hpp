#pragma once
// Unicode text rules used wherever names and command lines are compared or
// trimmed: the full lower-case mapping (names compared without regard to
// letter case, in any script, as Windows users see them) and White_Space.

#include <cstdint>
#include <string>
#include <string_view>

namespace aw {

// The full Unicode lower-case form of a UTF-8 text: one-to-one mappings, the
// one-to-many mapping of U+0130 and the final-sigma rule. Bytes that are not
// valid UTF-8 are copied unchanged. "MSMPENG.EXE", "Ωmega.exe" and
// "İnstaller.exe" match their lower-case forms.
std::string unicode_lower(std::string_view utf8);

// Unicode White_Space.
bool is_unicode_white_space(char32_t cp) noexcept;

// A character that shows as nothing: the format characters (Cf: zero-width
// spaces and joiners, bidirectional controls, the byte-order mark, tags)
// and the other default-ignorable code points (variation selectors, Hangul
// fillers, the combining grapheme joiner).
bool is_invisible_character(char32_t cp) noexcept;

// Whether a UTF-8 text holds one; bytes that are not valid UTF-8 are not.
bool has_invisible_character(std::string_view utf8) noexcept;

// Without leading and trailing Unicode white space; a byte that is not valid
// UTF-8 is never white space.
std::string_view trim_unicode_space(std::string_view s) noexcept;

// The first run of characters that are not Unicode white space.
std::string_view first_unicode_word(std::string_view s) noexcept;

}  // namespace aw
