#pragma once
// Windows paths as plain text, the same on both builds and in every component:
// what is absolute, the normal form Windows itself makes of a path, its
// components, whether one path lies inside a folder, and joining. Every "is
// this inside that folder" question goes through here, so that detection,
// launch, classification, startup and cleanup cannot disagree about it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aw {

// A drive letter, a colon and a separator ("C:\"), a UNC path ("\\server\share"),
// a device path to either ("\\.\C:\", "\\.\UNC\server\share") or a verbatim
// path ("\\?\...").
//
// A device path is read as the drive or share path it names: Windows cleans
// it up like any other. A verbatim path is not cleaned up by Windows: its
// names are compared as written ("\\?\C:\Windows.\x" is not inside
// C:\Windows), it has no normal form, and one holding a name no file can
// have ("", ".", "..") lies inside no folder.
bool is_absolute_path(std::string_view path);

// `base` and `part` with one separator between them; a `part` that is absolute
// or starts at a root replaces the base, as the platform's join does.
// `separator` is a slash only for the Linux build's own host folders.
std::string join_path(std::string_view base, std::string_view part, char separator = '\\');

// The normal form: forward slashes turned into backslashes, a device prefix
// dropped, repeated separators collapsed, trailing dots and spaces of each
// component dropped (Windows opens "C:\Windows.\x" as "C:\Windows\x"), "."
// dropped and ".." resolved, trailing separators removed except the root's
// own. Letter case is kept. None for a relative path, one whose ".." would
// climb above its root, and a verbatim path (Windows makes no normal form of
// it, so a rule that needs one refuses it).
std::optional<std::string> normalize_path(std::string_view path);

// What every spelling of one place has in common: the normal form with its
// letter case folded as the file system folds it (file_name_fold:
// "c:/Games/./X/../x.EXE" and "C:\Games\x.exe" give one key, a name with
// U+212A KELVIN SIGN and one with "K" two). A path without a normal form
// (relative, verbatim, climbing above its root) is folded as written.
std::string path_key(std::string_view path);

// The path cut into its root ("C:" or "\\server\share") followed by its
// components: those of the normal form, or a verbatim path's as written.
// None for a relative path, one whose ".." would climb above its root, and
// a verbatim path with an empty, "." or ".." name.
std::optional<std::vector<std::string>> split_path(std::string_view path);

// Whether `inner` lies strictly below `folder`: both normalised and compared
// component by component, letter case ignored as the file system ignores it
// (file_name_fold).
bool is_strictly_inside(std::string_view folder, std::string_view inner);

// Whether the two name the same place once normalised (letter case ignored
// as the file system ignores it); false when either is not absolute.
bool is_same_path(std::string_view a, std::string_view b);

// The text without the separators at its end, every one of them (a root's
// own too: "C:\" gives "C:"), as a raw value is read before it is compared.
std::string_view without_trailing_separators(std::string_view path);

// The last component ("" for a root or an empty text) and the folder that
// holds it (none for a root, an empty text or a bare name).
std::string_view path_file_name(std::string_view path);
std::optional<std::string> path_parent(std::string_view path);

// The text after the last dot of the file name, where a dot in first position
// does not count; none without one.
std::optional<std::string_view> path_extension(std::string_view file_name);

}  // namespace aw
