#pragma once
// Where the simulated machine reads the Linux host's live figures: the root
// of a /proc and /sys tree, so that tests can hand in a small fake one.

#include <filesystem>
#include <string>
#include <string_view>

namespace aw::win::sim::proc {

struct Sources {
    std::filesystem::path root = "/";
    std::filesystem::path path(std::string_view rel) const { return root / rel; }
    // The same as a plain text, without a path's parsing: the live files'
    // names fit in a string's own storage.
    std::string file(std::string_view rel) const {
        std::string out = root.native();
        if (!out.ends_with('/')) out += '/';
        out += rel;
        return out;
    }
};

}  // namespace aw::win::sim::proc
