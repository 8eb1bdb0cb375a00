#pragma once
// A default machine seeded into a fresh temporary folder for one test.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "sim/machine.hpp"

namespace aw::win::sim {

class SeededMachine : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        root_ = std::filesystem::path(::testing::TempDir()) /
                ("aw-machine-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(root_);
        ASSERT_TRUE(seed_default_machine(root_));
        machine_ = open();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // A new Machine over the same root, as a restarted program would open it.
    std::shared_ptr<Machine> open() const {
        auto m = Machine::open(root_);
        EXPECT_TRUE(m) << (m ? "" : m.error().display());
        return m ? *m : nullptr;
    }

    std::filesystem::path root_;
    std::shared_ptr<Machine> machine_;
};

}  // namespace aw::win::sim
