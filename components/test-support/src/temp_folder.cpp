/*
 * Makes a fresh folder under the system temp directory and deletes it with all its contents on
 * destruction. Names join the prefix, 16 hex digits from 8 random bytes, and a per-process
 * counter.
 */
#include "aw/test_support/temp_folder.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "aw/common/random.hpp"

namespace aw::test_support {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix) {
    static std::atomic<std::uint32_t> counter{0};
    std::array<unsigned char, 8> bytes{};
    aw::fill_random(bytes);
    std::string name = fmt::format("{}-", prefix);
    for (unsigned char b : bytes) name += fmt::format("{:02x}", b);
    name += fmt::format("-{}", counter++);
    path_ = fs::temp_directory_path() / name;
    // A leftover folder of the same name is cleared first; failures here throw.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // A test may leave read-only files and folders behind.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code ignored;
        // Adding owner rights lets `remove_all` delete read-only entries; `nofollow` changes links
        // themselves, not their targets.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ignored);
    }
    // Errors go to `ec`, so cleanup failures are silently left behind.
    fs::remove_all(path_, ec);
}

}  // namespace aw::test_support
