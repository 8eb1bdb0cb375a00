#include "aw/common/win_path.hpp"

#include <algorithm>

#include "aw/common/unicode.hpp"

namespace aw {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "\\server\share" followed by the end or a separator: the length of the
// prefix, or 0 when `p` (separators already backslashes) is not one.
std::size_t unc_prefix_length(std::string_view p) {
    if (p.size() < 5 || p[0] != '\\' || p[1] != '\\' || p[2] == '\\') return 0;
    const std::size_t server_end = p.find('\\', 2);
    if (server_end == std::string_view::npos || server_end == 2) return 0;
    std::size_t share_end = p.find('\\', server_end + 1);
    if (share_end == std::string_view::npos) share_end = p.size();
    if (share_end == server_end + 1) return 0;
    return share_end;
}

// Exactly "\\?\": Windows hands what follows to the file system as
// written, without its usual clean-up of the text.
bool is_verbatim(std::string_view p) { return p.starts_with("\\\\?\\"); }

// "\\.\", or "\\?\" spelled with a forward slash: a device path, which
// Windows does clean up like any other.
bool is_device(std::string_view p) {
    return p.size() >= 4 && is_sep(p[0]) && is_sep(p[1]) && (p[2] == '.' || p[2] == '?') && is_sep(p[3]) &&
           !is_verbatim(p);
}

bool starts_with_drive(std::string_view p) {
    return p.size() >= 3 && is_letter(p[0]) && p[1] == ':' && p[2] == '\\';
}

bool starts_with_unc_word(std::string_view p) {
    return p.size() >= 4 && (p[0] | 0x20) == 'u' && (p[1] | 0x20) == 'n' && (p[2] | 0x20) == 'c' && p[3] == '\\';
}

// A path cut at its root: "C:" or "\\server\share", and the text after the
// separator that follows it. `verbatim` when the rest is to be read as written.
struct Rooted {
    std::string root;
    std::string tail;
    bool verbatim = false;
};

std::optional<Rooted> root_of(std::string_view path) {
    Rooted r;
    std::string p(path);
    if (is_verbatim(path)) {
        // Only backslashes separate here; a slash is part of a name.
        r.verbatim = true;
        p.erase(0, 4);
        if (starts_with_drive(p)) {
            r.root = p.substr(0, 2);
            r.tail = p.substr(3);
            return r;
        }
        if (!starts_with_unc_word(p)) return std::nullopt;  // "\\?\Volume{...}", "\\?\C:" (the volume itself)
        p = "\\\\" + p.substr(4);
    } else {
        for (char& c : p)
            if (c == '/') c = '\\';
        if (is_device(path)) {
            // "\\.\C:\x" is C:\x; "\\.\UNC\server\share" is the share; any other
            // device ("\\.\PhysicalDrive0", "\\.\C:" the volume) is no folder.
            p.erase(0, 4);
            if (starts_with_unc_word(p)) p = "\\\\" + p.substr(4);
            else if (!starts_with_drive(p)) return std::nullopt;
        }
        if (starts_with_drive(p)) {
            r.root = p.substr(0, 2);
            r.tail = p.substr(3);
            return r;
        }
    }
    const std::size_t n = unc_prefix_length(p);
    if (n == 0) return std::nullopt;
    r.root = p.substr(0, n);
    r.tail = n < p.size() ? p.substr(n + 1) : std::string();
    return r;
}

}  // namespace

bool is_absolute_path(std::string_view p) {
    if (is_verbatim(p)) return true;
    return root_of(p).has_value();
}

std::string join_path(std::string_view base, std::string_view part, char separator) {
    if (is_absolute_path(part) || (part.size() >= 2 && is_letter(part[0]) && part[1] == ':')) return std::string(part);
    if (!part.empty() && is_sep(part[0])) {
        // Rooted without a drive: the base's drive, then the part.
        if (base.size() >= 2 && is_letter(base[0]) && base[1] == ':') {
            // Appended: GCC 12 at -O3 takes `string + string` for an overlapping copy (-Wrestrict).
            std::string out(base.substr(0, 2));
            out += part;
            return out;
        }
        return std::string(part);
    }
    std::string out(base);
    if (!out.empty() && !is_sep(out.back()) && !part.empty()) out += separator;
    out += part;
    return out;
}

std::optional<std::vector<std::string>> split_path(std::string_view path) {
    auto rooted = root_of(path);
    if (!rooted) return std::nullopt;
    std::vector<std::string> out{rooted->root};
    const std::string_view tail = rooted->tail;
    std::size_t i = 0;
    while (i <= tail.size()) {
        std::size_t j = tail.find('\\', i);
        if (j == std::string_view::npos) j = tail.size();
        std::string_view part = tail.substr(i, j - i);
        const bool last = j == tail.size();
        i = j + 1;
        if (rooted->verbatim) {
            // As written: a name no file can have ("", ".", "..") has no
            // meaning Windows would give it; only one trailing separator is
            // allowed.
            if (part.empty() && last) break;
            if (part.empty() || part == "." || part == "..") return std::nullopt;
            out.emplace_back(part);
            continue;
        }
        if (part == "..") {
            if (out.size() == 1) return std::nullopt;
            out.pop_back();
            continue;
        }
        // Windows drops a component's trailing dots and spaces when it opens
        // the path; "..." and "." are left with nothing and name the folder itself.
        while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
        if (!part.empty()) out.emplace_back(part);
    }
    return out;
}

std::optional<std::string> normalize_path(std::string_view path) {
    // A verbatim path has no other form than the one written.
    if (is_verbatim(path)) return std::nullopt;
    auto parts = split_path(path);
    if (!parts) return std::nullopt;
    std::string out = parts->front();
    if (parts->size() == 1) return out.size() == 2 ? out + "\\" : out;
    for (std::size_t k = 1; k < parts->size(); ++k) {
        out += '\\';
        out += (*parts)[k];
    }
    return out;
}

std::string path_key(std::string_view path) {
    return file_name_fold(normalize_path(path).value_or(std::string(path)));
}

namespace {

std::optional<std::vector<std::string>> folded_components(std::string_view path) {
    auto parts = split_path(path);
    if (parts)
        for (std::string& c : *parts) c = file_name_fold(c);
    return parts;
}

}  // namespace

bool is_strictly_inside(std::string_view folder, std::string_view inner) {
    const auto f = folded_components(folder);
    const auto in = folded_components(inner);
    if (!f || !in || in->size() <= f->size()) return false;
    return std::equal(f->begin(), f->end(), in->begin());
}

bool is_same_path(std::string_view a, std::string_view b) {
    const auto x = folded_components(a);
    const auto y = folded_components(b);
    return x && y && *x == *y;
}

std::string_view without_trailing_separators(std::string_view path) {
    while (!path.empty() && is_sep(path.back())) path.remove_suffix(1);
    return path;
}

std::string_view path_file_name(std::string_view path) {
    std::string_view p = path;
    while (p.size() > 1 && is_sep(p.back())) p.remove_suffix(1);
    if (p.empty() || is_sep(p.back())) return {};
    const std::size_t sep = p.find_last_of("\\/");
    std::string_view name = sep == std::string_view::npos ? p : p.substr(sep + 1);
    // "C:" alone is a drive, not a name.
    if (sep == std::string_view::npos && name.size() == 2 && is_letter(name[0]) && name[1] == ':') return {};
    if (sep == std::string_view::npos && name.size() > 2 && is_letter(name[0]) && name[1] == ':') name.remove_prefix(2);
    if (name == "." || name == "..") return {};
    return name;
}

std::optional<std::string> path_parent(std::string_view path) {
    std::string_view p = path;
    while (p.size() > 1 && is_sep(p.back())) p.remove_suffix(1);
    if (path_file_name(p).empty()) return std::nullopt;
    const std::size_t sep = p.find_last_of("\\/");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string_view parent = p.substr(0, sep);
    // "C:\game.exe" lies in the root "C:\"; "\\server\share\x" in the share.
    if (parent.size() == 2 && is_letter(parent[0]) && parent[1] == ':') return std::string(p.substr(0, sep + 1));
    while (parent.size() > 1 && is_sep(parent.back())) parent.remove_suffix(1);
    if (parent.empty()) return std::string(p.substr(0, 1));
    if (parent == "\\\\" || parent == "//") return std::nullopt;
    return std::string(parent);
}

std::optional<std::string_view> path_extension(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return file_name.substr(dot + 1);
}

}  // namespace aw
