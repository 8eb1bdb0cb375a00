#pragma once
// A fresh folder of its own for one test, under GoogleTest's temporary folder,
// removed with everything in it when the test ends. Names carry the process id
// and a counter, so that test programs running side by side never share one.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace aw::test_support {

class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "aw-test") {
        static std::atomic<int> counter{0};
#ifdef _WIN32
        const int pid = ::_getpid();
#else
        const int pid = ::getpid();
#endif
        path_ = std::filesystem::path(::testing::TempDir()) /
                (std::string(prefix) + "-" + std::to_string(pid) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace aw::test_support
