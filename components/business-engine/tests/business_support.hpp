#pragma once
// A fresh store in a temporary folder for each test.

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/temp_folder.hpp"

namespace aw::business::testing {

class TempFolder : public aw::test_support::TempFolder {
public:
    TempFolder() : aw::test_support::TempFolder("aw-business") {}
};

inline std::shared_ptr<store::SnapshotStore> open_test_store(const TempFolder& dir) {
    auto store = store::open_store(dir.path() / "ardentwave.db");
    EXPECT_TRUE(store.has_value()) << store.error().display();
    if (!store) return nullptr;
    // A reset keeps the damaged text first; here in the test's own folder.
    (*store)->keep_damaged_copies_with(
        [folder = dir.path() / "damaged"](const std::function<std::string(unsigned)>& name_for,
                                          std::string_view bytes) -> std::expected<std::filesystem::path, std::string> {
            std::filesystem::create_directories(folder);
            const auto path = folder / name_for(0);
            std::ofstream(path, std::ios::binary) << bytes;
            return path;
        });
    return *store;
}

}  // namespace aw::business::testing
