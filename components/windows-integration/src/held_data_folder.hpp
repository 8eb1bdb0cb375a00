#pragma once
// The data folder the program holds open from its start (NoLinkFolder::
// hold_data_folder), and where a path lies in it: every backend's reach into
// its own folders starts there.

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "aw/win/no_link_files.hpp"

namespace aw::win::detail {

struct HeldPlace {
    std::shared_ptr<const NoLinkFolder> folder;
    std::filesystem::path below;  // relative; empty: the held folder itself
};

// The held data folder and the part of `path` below it, when `path` (an
// absolute path, read lexically) lies at or below the name the program gave
// it; none otherwise, or when no folder is held.
std::optional<HeldPlace> held_place(const std::filesystem::path& path);

// Whether two names of a path's components name the same entry, as the
// file system compares them (each backend's own: Windows ignores case).
bool same_entry_name(const std::filesystem::path& a, const std::filesystem::path& b);

// A path that reaches the held folder itself, whatever is done meanwhile to
// its name or the folders above it (Linux: its descriptor's /proc entry;
// Windows: its real path, which its handle keeps from being renamed).
std::filesystem::path reopen_path(const NoLinkFolder& folder);

// Opens `below` in `base` (as NoLinkFolder::open places them) from the held
// data folder, the same walk in both backends: `copy` makes the backend's
// folder from the held one (Own&), `walk_down(Own&, names, create)` opens or
// makes each name below it without following a link, and `accept_base` is
// asked of `base` once reached. A `base` above the held folder (a caller
// that looked by name for the nearest folder that exists, and found none of
// the held one's name since a link above it was swapped) is the held folder
// itself, judged by `accept_base` as it was opened. None when the place lies
// outside the held folder.
template <class Own, class Copy, class Walk>
std::optional<WinResult<Own>> open_from_held(const std::filesystem::path& base, const std::filesystem::path& below,
                                             bool create, const RealFolderCheck& accept_base, Copy copy,
                                             Walk walk_down) {
    auto place = held_place(base / below);
    if (!place) return std::nullopt;
    const auto base_place = accept_base ? held_place(base) : std::nullopt;
    WinResult<Own> out = copy(place->folder->impl());
    if (!out) return out;
    if (accept_base) {
        const std::filesystem::path to_base = base_place ? base_place->below : std::filesystem::path();
        if (auto walked = walk_down(*out, to_base, create); !walked) return win_fail(walked.error());
        if (!accept_base(out->real)) return win_fail(codes::access_denied);
        if (auto walked = walk_down(*out, base_place ? below : place->below, create); !walked)
            return win_fail(walked.error());
    } else if (auto walked = walk_down(*out, place->below, create); !walked) {
        return win_fail(walked.error());
    }
    return out;
}

}  // namespace aw::win::detail
