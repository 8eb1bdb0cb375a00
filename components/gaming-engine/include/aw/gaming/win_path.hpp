#pragma once
// Windows paths as plain text, the same on both builds: what is absolute,
// joining, the normal form that prefix tests compare, and the last component.

#include <optional>
#include <string>
#include <string_view>

namespace aw::gaming {

// A drive letter, a colon and a separator ("C:\"), a UNC path ("\\server\share")
// or a verbatim path ("\\?\...").
bool is_absolute_path(std::string_view path);

// `base` and `part` with one backslash between them; a `part` that is absolute
// or starts at a root replaces the base, as the platform's join does.
std::string join_path(std::string_view base, std::string_view part);

// Forward slashes turned into backslashes, repeated separators collapsed, "."
// dropped and ".." resolved (never above the root), trailing separators removed
// except the root's own. Letter case is kept; callers lower-case it to compare.
// None for a relative path, or one whose ".." would climb above its root.
std::optional<std::string> normalize_path(std::string_view path);

// Whether `inner`, normalised, lies strictly below the normalised `folder`
// (letter case ignored in full Unicode).
bool is_strictly_inside(std::string_view folder, std::string_view inner);

// The last component ("" for a root or an empty text) and the folder that
// holds it (none for a root, an empty text or a bare name).
std::string_view path_file_name(std::string_view path);
std::optional<std::string> path_parent(std::string_view path);

// The text after the last dot of the file name, where a dot in first position
// does not count; none without one.
std::optional<std::string_view> path_extension(std::string_view file_name);

}  // namespace aw::gaming
