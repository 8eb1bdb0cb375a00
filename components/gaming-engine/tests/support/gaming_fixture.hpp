/*
 * Builds a GamingEngine over fakes for unit tests: SetUp opens a store in a temporary folder and
 * wires fake power, process and system APIs and an in-memory registry into platform_. engine()
 * then creates the engine, filling each option the test left empty so game lookups return game_,
 * learned executables land in learned_, no background thread starts and quit() reaches it. Tests
 * add game processes with add_game_process, turn them into monitor entries with entry_of for
 * sampler ticks, and read pending-restore rows with rows().
 */
#pragma once
// An engine over in-test doubles: the process, system, power and shell
// doubles, a registry in memory, a store in a fresh folder and a scripted game.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "aw/gaming/engine.hpp"
#include "aw/gaming/sampler.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/fake_platform.hpp"
#include "aw/test_support/fake_power.hpp"
#include "aw/test_support/fake_shell.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/memory_registry.hpp"
#include "aw/win/power.hpp"
#include "aw/win/power_settings.hpp"
#include "aw/win/shell.hpp"

namespace aw::gaming::testing {

namespace fs = std::filesystem;
using test_support::FakePower;
using test_support::FakeProcess;
using test_support::FakeProcesses;
using test_support::FakeShell;
using test_support::FakeSystem;
using test_support::filetime_of;

// Scheme ids as std::string, the form FakePower's schemes and active fields take.
inline const std::string kBalanced(win::kSchemeBalanced);
inline const std::string kHigh(win::kSchemeHighPerformance);
inline const std::string kUltimate(win::kSchemeUltimatePerformance);

// Its install_dir is the folder of the executable that add_game_process gives its processes.
inline Game test_game() {
    Game g;
    g.id = "steam:100";
    g.name = "Aurora";
    g.source = GameSource::Steam;
    g.install_dir = "C:\\Games\\Aurora";
    g.launch_key = "100";
    return g;
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = store::open_store(dir_ / "ardentwave.db");
        ASSERT_TRUE(s.has_value());
        store_ = *s;
        power_ = std::make_shared<FakePower>();
        // Ultimate Performance is not listed and Balanced is active, so a test that wants Ultimate
        // must add it.
        power_->schemes = {{kBalanced, "Equilibrado"}, {kHigh, "Alto desempenho"}};
        power_->active = kBalanced;
        processes_ = std::make_shared<FakeProcesses>();
        system_ = std::make_shared<FakeSystem>();
        platform_.power = power_;
        platform_.processes = processes_;
        platform_.system = system_;
        platform_.registry = win::make_memory_registry();
    }
    // Resetting engine_ first drops its share of the store, so resetting store_ afterwards
    // releases the store before the fixture's members are destroyed.
    void TearDown() override {
        engine_.reset();
        store_.reset();
    }

    // Each call replaces engine_; options the caller set are kept, and the returned reference is
    // valid until the next call or TearDown.
    GamingEngine& engine(EngineOptions options = {}) {
        // The lambda reads game_ when it is called, so a change to game_ after engine() still
        // counts.
        if (!options.find_game) options.find_game = [this](std::string_view) -> Result<Game> { return game_; };
        if (!options.learn_exes)
            options.learn_exes = [this](std::string_view, const std::vector<std::string>& exes) { learned_ = exes; };
        // Returns an empty jthread, so no sampler thread runs and tests drive ticks themselves.
        if (!options.start_thread) options.start_thread = [](std::function<void(std::stop_token)>) { return std::jthread(); };
        // quitting_ is shared, so quit() called after engine() is seen by the engine.
        if (!options.quitting) options.quitting = quitting_;
        // The monitor is passed as nullptr.
        engine_ = std::make_shared<GamingEngine>(store_, nullptr, platform_, std::move(options));
        return *engine_;
    }

    // The program's quit, as its exit request sets it.
    void quit() { quitting_->store(true); }

    // A running game process of the fixture's game.
    FakeProcess& add_game_process(std::uint32_t pid, std::uint64_t mem = 1 << 30) {
        // The default mem, 1 << 30, is 1 GiB of working set.
        FakeProcess p;
        p.pid = pid;
        p.name = "aurora.exe";
        p.exe = "C:\\Games\\Aurora\\aurora.exe";
        p.working_set = mem;
        // Giving the process a window makes entry_of mark it has_window.
        p.with_window("Aurora");
        return processes_->add(std::move(p));
    }

    static process::ProcessEntry entry_of(const FakeProcess& p) {
        process::ProcessEntry e;
        e.pid = p.pid;
        e.name = p.name;
        e.exe = p.exe;
        // The fake's creation FILETIME converted to Unix seconds.
        e.start_time = win::filetime_to_unix_seconds(p.creation);
        e.mem = p.working_set;
        e.has_window = !p.windows.empty();
        return e;
    }

    // A failed read records a non-fatal failure and returns an empty list, so the test goes on and
    // its own expectations report what is missing.
    std::vector<store::PendingRestoreRow> rows() {
        auto r = store_->list_pending_restores();
        EXPECT_TRUE(r.has_value());
        return r ? *r : std::vector<store::PendingRestoreRow>{};
    }

    test_support::TempFolder dir_{"aw-gaming"};
    std::shared_ptr<store::SnapshotStore> store_;
    std::shared_ptr<FakePower> power_;
    std::shared_ptr<FakeProcesses> processes_;
    std::shared_ptr<FakeSystem> system_;
    win::Platform platform_;
    Game game_ = test_game();
    std::vector<std::string> learned_;
    // Starts false; only quit() sets it.
    std::shared_ptr<StopFlag> quitting_ = std::make_shared<StopFlag>(false);
    std::shared_ptr<GamingEngine> engine_;
};

}  // namespace aw::gaming::testing
