// The walk below a trusted folder, the same in both builds: only the trusted
// folder is opened by path; every folder below it through its parent's handle,
// which refuses a link in its place.
#include "aw/win/file_walk.hpp"
#include "src/held_data_folder.hpp"

namespace aw::win {

WinResult<std::unique_ptr<DirectoryHandle>> FileWalkApi::open_directory_below(
    const std::filesystem::path& trusted, const std::filesystem::path& local) const {
    const auto base = trusted.lexically_normal();
    auto relative = local.lexically_normal().lexically_relative(base);
    if (relative.empty()) return win_fail(codes::invalid_parameter);
    // A folder in the held data folder is reached from it, not by its name.
    std::filesystem::path start = trusted;
    if (auto held = detail::held_place(local)) {
        start = detail::reopen_path(*held->folder);
        relative = held->below;
    }
    auto dir = open_directory(start);
    if (!dir) return win_fail(dir.error());
    std::unique_ptr<DirectoryHandle> current = std::move(*dir);
    for (const auto& part : relative) {
        const auto& name = part.native();
        if (name.empty() || part == ".") continue;
        // "..": `local` lies outside `trusted`.
        if (part == "..") return win_fail(codes::invalid_parameter);
        auto next = current->open_subdirectory(name);
        if (!next) return win_fail(next.error());
        current = std::move(*next);
    }
    return current;
}

}  // namespace aw::win
