#pragma once
// The simulated machine's default seeding in a fresh temporary folder for one
// test (Linux build).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "aw/testing/temp_folder.hpp"
#include "sim/machine.hpp"

namespace aw::win::sim {

class SeededMachine : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<aw::test_support::TempFolder>("aw-machine");
        root_ = folder_->path();
        ASSERT_TRUE(seed_default_machine(root_));
        machine_ = open();
    }
    void TearDown() override {
        machine_.reset();
        folder_.reset();
    }

    // A new Machine over the same root, as a restarted program would open it.
    std::shared_ptr<Machine> open() const {
        auto m = Machine::open(root_);
        EXPECT_TRUE(m) << (m ? "" : m.error().display());
        return m ? *m : nullptr;
    }

    std::unique_ptr<aw::test_support::TempFolder> folder_;
    std::filesystem::path root_;
    std::shared_ptr<Machine> machine_;
};

}  // namespace aw::win::sim
