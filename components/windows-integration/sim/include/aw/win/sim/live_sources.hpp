#pragma once
// Where the simulated machine reads the Linux host's live figures: the root
// of a /proc and /sys tree, so that tests can hand in a small fake one.

#include <filesystem>
#include <string_view>

namespace aw::win::sim::proc {

struct Sources {
    std::filesystem::path root = "/";
    std::filesystem::path path(std::string_view rel) const { return root / rel; }
};

}  // namespace aw::win::sim::proc
