// Linux build: drive C: is <base>/drive_c, as on the simulated machine.
#include "aw/common/text.hpp"
#include "aw/test_support/drive_system.hpp"

namespace aw::test_support {

namespace fs = std::filesystem;

// Drive C: is stored at `base/drive_c`, and "C:" is the prefix both conversions test and write.
DriveSystem::DriveSystem(const fs::path& base) : drive_(base / "drive_c"), root_text_("C:") {}

std::optional<fs::path> DriveSystem::local_path(std::string_view text) const {
    // Only text starting with "C:", in either case, converts; other drives and relative text give
    // nullopt.
    if (text.size() < root_text_.size() || !iequals_ascii(text.substr(0, root_text_.size()), root_text_))
        return std::nullopt;
    fs::path out = drive_;
    std::string part;
    for (char c : text.substr(root_text_.size())) {
        // Empty parts from leading or doubled separators are dropped, so `c:/a//b` and `C:\a\b`
        // both map to `drive_c/a/b`.
        if (c == '\\' || c == '/') {
            if (!part.empty()) out /= part;
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) out /= part;
    return out;
}

std::optional<std::string> DriveSystem::windows_path(const fs::path& local) const {
    const fs::path rel = local.lexically_relative(drive_);
    // A path outside `drive_c` (relative form starting with "..") has no Windows name.
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    std::string out = root_text_;
    // For example, `drive_c/a/b` becomes `C:\a\b`.
    for (const auto& p : rel) out += "\\" + p.string();
    return out;
}

}  // namespace aw::test_support
