/*
 * Text-only Windows path helpers that never touch the filesystem and accept both slash kinds as
 * separators. is_absolute_path, join_path and normalize_path share the drive and UNC tests built
 * on unc_prefix_length. normalize_path resolves "." and ".." into one backslash spelling or fails,
 * and is_strictly_inside compares two such results in Unicode lower case. path_file_name,
 * path_parent and path_extension split a path as written, without normalizing it.
 */
#include "aw/gaming/win_path.hpp"

#include <vector>

#include "aw/common/unicode.hpp"

namespace aw::gaming {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
// ASCII letters only.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "\\server\share" followed by the end or a separator: the length of the
// prefix, or 0 when `p` (separators already backslashes) is not one.
std::size_t unc_prefix_length(std::string_view p) {
    // Five characters is the shortest form, "\\a\b"; a third backslash right after the first two
    // is rejected.
    if (p.size() < 5 || p[0] != '\\' || p[1] != '\\' || p[2] == '\\') return 0;
    const std::size_t server_end = p.find('\\', 2);
    if (server_end == std::string_view::npos || server_end == 2) return 0;
    std::size_t share_end = p.find('\\', server_end + 1);
    if (share_end == std::string_view::npos) share_end = p.size();
    // An empty share such as "\\srv\\x" is no prefix.
    if (share_end == server_end + 1) return 0;
    // "\\srv\share\x" gives 11, the index of the separator after the share; "\\srv\share" alone
    // gives its full length.
    return share_end;
}

}  // namespace

bool is_absolute_path(std::string_view p) {
    // Any verbatim "\\?\" prefix counts, with no check of what follows.
    if (p.starts_with("\\\\?\\")) return true;
    // "C:" and "C:game" are drive-relative, so a separator must follow the colon.
    if (p.size() >= 3 && is_letter(p[0]) && p[1] == ':' && is_sep(p[2])) return true;
    if (p.size() > 2 && is_sep(p[0]) && is_sep(p[1])) {
        // A copy with slashes turned to backslashes, since unc_prefix_length looks only for
        // backslashes; so "//srv/share" counts.
        std::string s(p);
        for (char& c : s)
            if (c == '/') c = '\\';
        return unc_prefix_length(s) != 0;
    }
    return false;
}

std::string join_path(std::string_view base, std::string_view part) {
    // A drive-qualified part, even a drive-relative "C:x", replaces the base wholesale.
    if (is_absolute_path(part) || (part.size() >= 2 && is_letter(part[0]) && part[1] == ':')) return std::string(part);
    if (!part.empty() && is_sep(part[0])) {
        // Rooted without a drive: the base's drive, then the part.
        if (base.size() >= 2 && is_letter(base[0]) && base[1] == ':') return std::string(base.substr(0, 2)) + std::string(part);
        return std::string(part);
    }
    std::string out(base);
    // A backslash goes only between a non-empty base lacking a trailing separator and a non-empty
    // part: "C:\" plus "a" gives "C:\a", and an empty part returns the base unchanged.
    if (!out.empty() && !is_sep(out.back()) && !part.empty()) out += '\\';
    out += part;
    return out;
}

std::optional<std::string> normalize_path(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '/') c = '\\';
    // The verbatim prefix is another spelling of the same path.
    if (p.starts_with("\\\\?\\UNC\\")) p = "\\\\" + p.substr(8);
    else if (p.starts_with("\\\\?\\")) p = p.substr(4);

    std::string root;
    std::size_t rest = 0;
    bool drive = false;
    // The drive root is kept as "C:" without its separator, which is added back before each part
    // below.
    if (p.size() >= 3 && is_letter(p[0]) && p[1] == ':' && p[2] == '\\') {
        root = p.substr(0, 2);
        rest = 3;
        drive = true;
    } else if (const std::size_t n = unc_prefix_length(p); n != 0) {
        root = p.substr(0, n);
        rest = n;
    } else {
        // Relative paths, "C:" alone and paths rooted without a drive have no normalized form.
        return std::nullopt;
    }

    std::vector<std::string_view> parts;
    const std::string_view tail = std::string_view(p).substr(rest);
    std::size_t i = 0;
    // "<=" lets the text after the last separator, or an empty tail, be read as one more part.
    while (i <= tail.size()) {
        std::size_t j = tail.find('\\', i);
        if (j == std::string_view::npos) j = tail.size();
        const std::string_view part = tail.substr(i, j - i);
        if (part == "..") {
            // ".." above the root fails instead of staying at the root: "C:\..\x" gives nullopt.
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = root;
    // "c:/a/./b/../c/" gives "c:\a\c"; a bare drive root gives "C:\", and a bare UNC share gets no
    // trailing backslash.
    if (parts.empty()) return drive ? out + "\\" : out;
    for (const auto& part : parts) {
        out += '\\';
        out += part;
    }
    return out;
}

bool is_strictly_inside(std::string_view folder, std::string_view inner) {
    auto f = normalize_path(folder);
    auto in = normalize_path(inner);
    if (!f || !in) return false;
    std::string fl = aw::unicode_lower(*f);
    const std::string il = aw::unicode_lower(*in);
    while (!fl.empty() && fl.back() == '\\') fl.pop_back();
    fl += '\\';
    // The length check excludes the folder itself; "C:\Games" and "c:/games/x" give true.
    return il.size() > fl.size() && il.starts_with(fl);
}

std::string_view path_file_name(std::string_view path) {
    std::string_view p = path;
    while (p.size() > 1 && is_sep(p.back())) p.remove_suffix(1);
    if (p.empty() || is_sep(p.back())) return {};
    const std::size_t sep = p.find_last_of("\\/");
    std::string_view name = sep == std::string_view::npos ? p : p.substr(sep + 1);
    // "C:" alone is a drive, not a name.
    if (sep == std::string_view::npos && name.size() == 2 && is_letter(name[0]) && name[1] == ':') return {};
    // "C:game.exe" yields "game.exe".
    if (sep == std::string_view::npos && name.size() > 2 && is_letter(name[0]) && name[1] == ':') name.remove_prefix(2);
    // The result is a view into the input, and it is empty when there is no name.
    if (name == "." || name == "..") return {};
    return name;
}

std::optional<std::string> path_parent(std::string_view path) {
    std::string_view p = path;
    while (p.size() > 1 && is_sep(p.back())) p.remove_suffix(1);
    // A root, "." or ".." has no parent.
    if (path_file_name(p).empty()) return std::nullopt;
    const std::size_t sep = p.find_last_of("\\/");
    // A bare name such as "game.exe" has none either.
    if (sep == std::string_view::npos) return std::nullopt;
    std::string_view parent = p.substr(0, sep);
    // "C:\game.exe" lies in the root "C:\"; "\\server\share\x" in the share.
    if (parent.size() == 2 && is_letter(parent[0]) && parent[1] == ':') return std::string(p.substr(0, sep + 1));
    while (parent.size() > 1 && is_sep(parent.back())) parent.remove_suffix(1);
    // This happens only when the sole separator comes first: "\x" gives "\".
    if (parent.empty()) return std::string(p.substr(0, 1));
    if (parent == "\\\\" || parent == "//") return std::nullopt;
    return std::string(parent);
}

std::optional<std::string_view> path_extension(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    // A leading dot, as in ".ini", is no extension; "a.tar.gz" gives "gz", and "a." gives an empty
    // but present one.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    // The input is taken as a bare name, so separators are not looked for.
    return file_name.substr(dot + 1);
}

}  // namespace aw::gaming
