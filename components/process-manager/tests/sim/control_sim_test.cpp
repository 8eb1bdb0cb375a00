// Process control over the simulated default machine: its processes close,
// hide, prompt, ignore WM_CLOSE or end as the machine's document says. The
// machine's time moves only when something waits, so waits cost nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "aw/common/util.hpp"
#include "aw/process/control.hpp"
#include "aw/process/process_list.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/sim/live_backends.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::process {
namespace {

// Each test gets a fresh default machine seeded in its own temporary folder. Process calls made
// through platform_ reach the machine's live simulated processes.
class SimMachineControl : public ::testing::Test {
protected:
    void SetUp() override {
        // Seeding comes first because make_platform and Machine::open both read root_. A failed
        // ASSERT here ends SetUp and the test body is skipped.
        ASSERT_TRUE(win::sim::seed_default_machine(root_));
        platform_ = win::make_platform({root_});
        auto machine = win::sim::Machine::open(root_);
        ASSERT_TRUE(machine.has_value());
        // The sim clock reads now_ and adds each wait's milliseconds to it. A 3000 ms wait moves
        // now_ forward by 3000 at once.
        now_ = aw::now_ms();
        // Replaces the processes backend that make_platform built. Every later query, close and
        // priority call goes to the simulated machine.
        platform_.processes = win::sim::make_live_processes(
            *machine, win::sim::SimClock{[this] { return now_.load(); }, [this](std::int64_t ms) { now_ += ms; }});
    }

    // Built on each call, so it always sees the replaced processes backend.
    ProcessEnv env() const { return process_env(platform_); }

    // The instance as the process list shows it.
    ProcessEntry listed(std::string_view name) {
        ProcessReader reader(*platform_.processes, system_clock());
        InstanceStatsMap stats;
        ClassificationCache cache;
        // A new stats map and cache on each call mean every lookup lists from scratch. Passing the
        // current pid lets the list mark this program's own process.
        for (ProcessEntry& e : build_process_list(env(), reader, stats, cache, {}, 8.0,
                                                  platform_.processes->current_pid()))
            if (e.name == name) return e;
        // This failure is non-fatal and returns an empty entry, so the test goes on and fails at
        // its own checks.
        ADD_FAILURE() << "no process " << name;
        return {};
    }
    // The control calls are given pid and start time together, not pid alone.
    static Target target_of(const ProcessEntry& e) { return {e.pid, e.start_time}; }

    test_support::TempFolder folder_{"aw-process-machine"};
    // Initialised from folder_, which is declared just above it and so is built first.
    std::filesystem::path root_ = folder_.path();
    // Declared before platform_, so platform_ and the clock lambdas that capture `this` are
    // destroyed while now_ still exists.
    std::atomic<std::int64_t> now_{0};
    win::Platform platform_;
    // Empty unless a test inserts names into it.
    NameSet protected_names;
};

TEST_F(SimMachineControl, ListShowsTheMachinesClasses) {
    EXPECT_EQ(listed("System").category, ProcessClass::System);
    // Critical but not even open for a query: the session test decides.
    EXPECT_EQ(listed("lsass.exe").category, ProcessClass::Service);
    EXPECT_EQ(listed("spoolsv.exe").category, ProcessClass::Service);
    EXPECT_EQ(listed("AvastUI.exe").protected_reason, "Antivírus — protegido por política");
    EXPECT_EQ(listed("explorer.exe").category, ProcessClass::System);
    const ProcessEntry spotify = listed("Spotify.exe");
    EXPECT_EQ(spotify.category, ProcessClass::User);
    EXPECT_TRUE(spotify.has_window);
    EXPECT_GT(spotify.start_time, 0u);
}

TEST_F(SimMachineControl, AppThatExitsOnCloseIsClosed) {
    const ProcessEntry spotify = listed("Spotify.exe");
    // The 5000 ms bound costs nothing, since waiting only advances the simulated clock.
    auto out = close_gracefully(env(), target_of(spotify), protected_names, 5000);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(out->kind, CloseOutcome::Kind::Closed);
    EXPECT_TRUE(out->graceful);
    EXPECT_GT(out->freed_mem, 0u);  // its working set at the check
    // Gone: a second close finds it ended.
    auto again = close_gracefully(env(), target_of(spotify), protected_names, 100);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), ErrorKind::NotFound);
}

TEST_F(SimMachineControl, AppThatIgnoresCloseStaysAndIsThenTerminated) {
    const ProcessEntry obs = listed("obs64.exe");
    // The 200 ms wait passes without the process exiting, so the outcome is StillRunning rather
    // than an error.
    auto out = close_gracefully(env(), target_of(obs), protected_names, 200);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(*out, CloseOutcome::still_running("obs64.exe", 1));

    // It takes 4 s to die: longer than the 3 s wait, still reported closed.
    auto forced = force_terminate(env(), target_of(obs), protected_names);
    ASSERT_TRUE(forced.has_value()) << forced.error().display();
    EXPECT_EQ(forced->kind, CloseOutcome::Kind::Closed);
    EXPECT_FALSE(forced->graceful);
    // Right after force_terminate the process can still be queried. The 3 s already waited plus up
    // to 2000 ms more reaches 5 s, past its 4 s end.
    EXPECT_TRUE(platform_.processes->query(obs.pid).has_value());
    EXPECT_TRUE(wait_for_exit(*platform_.processes, obs.pid, 2000));
    EXPECT_FALSE(platform_.processes->query(obs.pid).has_value());
}

TEST_F(SimMachineControl, WordAsksToSaveAndStays) {
    const ProcessEntry word = listed("WINWORD.EXE");
    auto out = close_gracefully(env(), target_of(word), protected_names, 200);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    // A save prompt leaves Word running, and close_gracefully reports this the same way as an app
    // that ignores the close.
    EXPECT_EQ(*out, CloseOutcome::still_running("WINWORD.EXE", 1));
}

TEST_F(SimMachineControl, AppThatHidesToTheTrayHasNoWindowAfterwards) {
    const ProcessEntry discord = listed("Discord.exe");
    auto out = close_gracefully(env(), target_of(discord), protected_names, 200);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(out->kind, CloseOutcome::Kind::StillRunning);
    // The first close hid the window, so the second finds no window to close and reports no_window
    // instead of failing.
    auto again = close_gracefully(env(), target_of(discord), protected_names, 200);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, CloseOutcome::no_window("Discord.exe"));
}

TEST_F(SimMachineControl, ProtectedAndForeignProcessesAreRefused) {
    auto avast = close_gracefully(env(), target_of(listed("AvastUI.exe")), protected_names, 100);
    ASSERT_FALSE(avast.has_value());
    EXPECT_EQ(avast.error().display(), "Operação bloqueada: AvastUI.exe: Antivírus — protegido por política");

    // Inserted in lower case, yet it is expected to match the listed "WINWORD.EXE".
    protected_names.insert("winword.exe");
    auto word = close_gracefully(env(), target_of(listed("WINWORD.EXE")), protected_names, 100);
    ASSERT_FALSE(word.has_value());
    EXPECT_EQ(word.error().display(), "Operação bloqueada: WINWORD.EXE está na sua lista de proteção");

    const std::uint32_t own = platform_.processes->current_pid();
    // The entry is found by pid, since this program's process name is not known ahead of time. If
    // it is missing, the empty entry fails the category check.
    const ProcessEntry self = [&] {
        ProcessReader reader(*platform_.processes, system_clock());
        InstanceStatsMap stats;
        ClassificationCache cache;
        for (ProcessEntry& e : build_process_list(env(), reader, stats, cache, {}, 8.0, own))
            if (e.pid == own) return e;
        return ProcessEntry{};
    }();
    EXPECT_EQ(self.category, ProcessClass::Own);
    // force_terminate also refuses the program's own process, even though it sends no close
    // message.
    auto mine = force_terminate(env(), target_of(self), protected_names);
    ASSERT_FALSE(mine.has_value());
    EXPECT_EQ(mine.error().display(), "Operação bloqueada: " + self.name + ": Faz parte do Ardentwave");
}

TEST_F(SimMachineControl, PriorityAndEfficiencyModeStick) {
    const Target chrome = target_of(listed("chrome.exe"));
    // set_priority returns the level in force before the change, and get_priority reads back the
    // new one.
    auto prev = set_priority(env(), chrome, protected_names, PriorityLevel::BelowNormal);
    ASSERT_TRUE(prev.has_value()) << prev.error().display();
    EXPECT_EQ(*prev, PriorityLevel::Normal);
    EXPECT_EQ(get_priority(*platform_.processes, chrome.pid), PriorityLevel::BelowNormal);
    // Only success is checked for efficiency mode; no read-back is done.
    EXPECT_TRUE(set_efficiency_mode(env(), chrome, protected_names, EfficiencyMode::On).has_value());
}

}  // namespace
}  // namespace aw::process
