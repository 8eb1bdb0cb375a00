/*
 * SetUp creates drive_c in a temporary root, copies four of the default machine documents into it
 * as <name>.json, and opens a Machine there. Tests hand machine_ and clock_.clock() to the live
 * backend factories. Every SimClock made by one ManualClock reads and moves the same shared
 * counter, so advancing it moves every backend built from it at once.
 */
#pragma once
// A small machine root with the default machine's process, GPU, host and
// game documents, and a clock that tests move by hand (a wait advances it).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "aw/common/util.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/sim/live_backends.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::win::sim::testing {

struct ManualClock {
    // The counter starts at the real wall time, so simulated start times sit near now; the
    // shared_ptr lets copies of the clock keep moving the same value.
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(aw::now_ms());

    SimClock clock() const {
        auto t = now;
        return SimClock{[t] { return t->load(); }, [t](std::int64_t ms) {
                            // A wait moves time only for a positive duration; zero or negative
                            // leaves the clock where it is.
                            if (ms > 0) t->fetch_add(ms);
                        }};
    }
    void advance(std::int64_t ms) const { now->fetch_add(ms); }
};

class LiveMachine : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root_ / "drive_c");
        for (const DefaultDocument& d : default_machine_documents())
            if (d.name == "processes" || d.name == "gpu" || d.name == "host" || d.name == "games") {
                std::ofstream out(root_ / (std::string(d.name) + ".json"), std::ios::binary);
                out << d.text;
            }
        auto m = Machine::open(root_);
        ASSERT_TRUE(m.has_value());
        machine_ = *m;
    }

    test_support::TempFolder folder_{"aw-live"};
    // This is initialised from folder_, which works only because folder_ is declared first.
    std::filesystem::path root_ = folder_.path();
    std::shared_ptr<Machine> machine_;
    ManualClock clock_;
};

}  // namespace aw::win::sim::testing
