#pragma once
// A fresh folder of its own for one test or benchmark, under the system's
// temporary folder, removed with everything in it (read-only files included)
// when it goes. Names carry random bytes, so that programs running side by
// side never share one.

#include <filesystem>
#include <string_view>

namespace aw::test_support {

class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "aw-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace aw::test_support
