#pragma once
// Paths the build knows by their host name, as a Windows program under Wine
// reaches them: through drive Z:, with backslashes.

#include <string>
#include <string_view>

namespace aw::test_support {

inline std::wstring wine_path(std::string_view host_path) {
    std::string path(host_path);
    if (path.starts_with('/')) path = "Z:" + path;
    std::wstring out(path.begin(), path.end());
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    return out;
}

}  // namespace aw::test_support
