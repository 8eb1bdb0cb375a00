#include "aw/win/paths.hpp"

namespace aw::win {

std::string without_verbatim_prefix(std::string_view path) {
    constexpr std::string_view unc = "\\\\?\\UNC\\";
    constexpr std::string_view local = "\\\\?\\";
    if (path.starts_with(unc)) return "\\\\" + std::string(path.substr(unc.size()));
    if (path.starts_with(local)) return std::string(path.substr(local.size()));
    return std::string(path);
}

}  // namespace aw::win
