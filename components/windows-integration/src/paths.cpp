/*
 * Rewrites Windows path spellings: it strips the verbatim prefix, and it turns an administrative
 * share on this machine into a plain drive path.
 */
#include "aw/win/paths.hpp"

#include <algorithm>

#include "aw/common/text.hpp"
#include "aw/common/win_path.hpp"

namespace aw::win {

// The UNC form is tested first because it also starts with the local prefix. "\\?\UNC\srv\s"
// becomes "\\srv\s", "\\?\C:\x" becomes "C:\x", and any other path is returned unchanged.
std::string without_verbatim_prefix(std::string_view path) {
    constexpr std::string_view unc = "\\\\?\\UNC\\";
    constexpr std::string_view local = "\\\\?\\";
    if (path.starts_with(unc)) return "\\\\" + std::string(path.substr(unc.size()));
    if (path.starts_with(local)) return std::string(path.substr(local.size()));
    return std::string(path);
}

// "\\localhost\c$\Windows" gives "C:\Windows" and "\\localhost\c$" gives "C:\". Verbatim paths,
// roots that are not UNC, shares other than a letter followed by '$', and servers that are neither
// loopback names nor in local_names give nullopt. Clearing bit 0x20 upper-cases the ASCII letter,
// and server names are compared ignoring ASCII case.
std::optional<std::string> admin_share_as_drive(std::string_view path, std::span<const std::string> local_names) {
    const auto parts = split_path(path);
    if (!parts || path.starts_with("\\\\?\\")) return std::nullopt;
    const std::string_view root = parts->front();
    if (!root.starts_with("\\\\")) return std::nullopt;
    const std::size_t cut = root.find('\\', 2);
    const std::string_view server = root.substr(2, cut - 2);
    const std::string_view share = root.substr(cut + 1);
    const char drive = share.empty() ? '\0' : static_cast<char>(share[0] & ~0x20);
    if (share.size() != 2 || share[1] != '$' || drive < 'A' || drive > 'Z') return std::nullopt;
    static constexpr std::string_view kLoopback[] = {"localhost", "127.0.0.1", "::1", "0--1.ipv6-literal.net"};
    const bool local = std::ranges::any_of(kLoopback, [&](std::string_view n) { return iequals_ascii(n, server); }) ||
                       std::ranges::any_of(local_names, [&](const std::string& n) { return iequals_ascii(n, server); });
    if (!local) return std::nullopt;
    std::string out{drive, ':'};
    for (std::size_t i = 1; i < parts->size(); ++i) out += "\\" + (*parts)[i];
    if (parts->size() == 1) out += '\\';
    return out;
}

}  // namespace aw::win
