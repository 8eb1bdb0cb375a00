#pragma once
// A fresh store in a temporary folder for each test.

#include <gtest/gtest.h>

#include <memory>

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
    return store ? *store : nullptr;
}

}  // namespace aw::business::testing
