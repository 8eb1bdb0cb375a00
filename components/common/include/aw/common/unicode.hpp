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

// A name as the Windows file system compares names: each character of the
// Basic Multilingual Plane folded by its simple upper-case mapping (NTFS's
// own table: one entry per UTF-16 unit), so two texts give one result
// exactly when the file system takes them for one name. Written with the
// lower-case letter where it folds the same ("KIT.EXE" gives "kit.exe"), so
// most names read as unicode_lower gives them; U+212A KELVIN SIGN, U+0130 and
// the other letters full lower-casing would merge with another stay apart.
// Characters beyond the BMP and bytes that are not valid UTF-8 are kept.
std::string file_name_fold(std::string_view utf8);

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
