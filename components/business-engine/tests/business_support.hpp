#pragma once
// A fresh store in a temporary folder for each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "aw/store/snapshot_store.hpp"

namespace aw::business::testing {

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        path_ = std::filesystem::path(::testing::TempDir()) /
                ("aw-business-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::shared_ptr<store::SnapshotStore> open_test_store(const TempFolder& dir) {
    auto store = store::open_store(dir.path() / "ardentwave.db");
    EXPECT_TRUE(store.has_value()) << store.error().display();
    return store ? *store : nullptr;
}

}  // namespace aw::business::testing
