#pragma once
// The simulated machine's default seeding in a fresh temporary folder for one
// test (Linux build).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "aw/test_support/temp_folder.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::test_support {

class SeededMachine : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<TempFolder>("aw-machine");
        root_ = folder_->path();
        ASSERT_TRUE(win::sim::seed_default_machine(root_));
        machine_ = open();
    }
    void TearDown() override {
        machine_.reset();
        folder_.reset();
    }

    // A new Machine over the same root, as a restarted program would open it.
    std::shared_ptr<win::sim::Machine> open() const {
        auto m = win::sim::Machine::open(root_);
        EXPECT_TRUE(m) << (m ? "" : m.error().display());
        return m ? *m : nullptr;
    }

    std::unique_ptr<TempFolder> folder_;
    std::filesystem::path root_;
    std::shared_ptr<win::sim::Machine> machine_;
};

}  // namespace aw::test_support
