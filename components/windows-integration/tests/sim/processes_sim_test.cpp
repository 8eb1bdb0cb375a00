/*
 * Tests the simulated process API that make_live_processes builds over the fixture's machine and
 * manual clock. Covered are the default session's process list, the real test process shown within
 * it, window-close behaviours, waits and termination timed by the clock, access checks, and
 * changes kept in the "processes" document. Timing is tested by advancing clock_ instead of
 * sleeping, because every API built from clock_.clock() shares one counter. Several tests build a
 * second API over the same machine to show that results live in the machine, not in api_.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>

#include "aw/common/text.hpp"
#include "aw/win/processes.hpp"
#include "live_sim_fixture.hpp"

namespace aw::win::sim {
namespace {

using testing::LiveMachine;

constexpr std::uint32_t kSync = access::synchronize;
// Rights are combined per open call; a wait needs kSync, and a handle opened without it fails to
// wait.
constexpr std::uint32_t kQuery = access::query_limited_information;

class SimProcesses : public LiveMachine {
protected:
    void SetUp() override {
        LiveMachine::SetUp();
        // Built only after LiveMachine::SetUp, since machine_ is set there.
        api_ = make_live_processes(machine_, clock_.clock());
    }

    // Takes a fresh snapshot on each call and compares names case-insensitively in ASCII, so it
    // reflects processes ended by earlier clock advances.
    std::vector<ProcessRecord> named(std::string_view name) {
        std::vector<ProcessRecord> out;
        for (auto& r : api_->snapshot()) {
            if (iequals_ascii(r.name, name)) out.push_back(r);
        }
        return out;
    }
    std::uint32_t pid_of(std::string_view name) {
        auto list = named(name);
        // Returns 0 when no process has the name, and otherwise the first match in snapshot order.
        return list.empty() ? 0 : list.front().pid;
    }
    // A failed query counts as the process having ended.
    bool running(std::uint32_t pid) { return api_->query(pid).has_value(); }

    std::shared_ptr<ProcessApi> api_;
};

TEST_F(SimProcesses, DefaultMachineListsASessionOfAGamingLaptop) {
    const auto all = api_->snapshot();
    EXPECT_GT(all.size(), 40u);
    for (const char* name : {"System", "Registry", "smss.exe", "csrss.exe", "wininit.exe", "services.exe", "lsass.exe",
                             "explorer.exe", "dwm.exe", "MsMpEng.exe", "AvastSvc.exe", "chrome.exe", "msedge.exe",
                             "Discord.exe", "Spotify.exe", "steam.exe", "steamwebhelper.exe", "EpicGamesLauncher.exe",
                             "OneDrive.exe", "ms-teams.exe", "NVIDIA Overlay.exe"})
        EXPECT_FALSE(named(name).empty()) << name;
    EXPECT_GE(named("svchost.exe").size(), 5u);
    EXPECT_GE(named("chrome.exe").size(), 4u);

    // Protected processes show only what the process table has.
    const auto lsass = named("lsass.exe").front();
    EXPECT_FALSE(lsass.exe.has_value());
    EXPECT_FALSE(lsass.creation_time.has_value());
    // Ordinary ones have it all, started before now.
    const auto spotify = named("Spotify.exe").front();
    ASSERT_TRUE(spotify.exe.has_value());
    EXPECT_EQ(*spotify.exe, "C:\\Users\\lucas\\AppData\\Roaming\\Spotify\\Spotify.exe");
    ASSERT_TRUE(spotify.creation_time && spotify.memory && spotify.cpu && spotify.io);
    // FILETIME is converted to Unix seconds and compared with the manual clock's milliseconds
    // divided by 1000.
    EXPECT_LE(filetime_to_unix_seconds(*spotify.creation_time), static_cast<std::uint64_t>(clock_.now->load() / 1000));
    EXPECT_GT(spotify.memory->working_set, 0u);

    // Without the path, the rest is still read.
    const auto lean = api_->query(spotify.pid, SnapshotOptions{false, true});
    ASSERT_TRUE(lean.has_value());
    EXPECT_FALSE(lean->exe.has_value());
    EXPECT_TRUE(lean->creation_time.has_value());
}

TEST_F(SimProcesses, OwnRealProcessIsListedUnderTheDesktop) {
    const auto own = static_cast<std::uint32_t>(::getpid());
    EXPECT_EQ(api_->current_pid(), own);
    const auto rec = api_->query(own);
    ASSERT_TRUE(rec.has_value());
    // The parent is the first explorer.exe in snapshot order.
    EXPECT_EQ(rec->parent_pid, pid_of("explorer.exe"));
    ASSERT_TRUE(rec->exe.has_value());
    EXPECT_TRUE(rec->exe->starts_with("Z:\\")) << *rec->exe;
    ASSERT_TRUE(rec->creation_time.has_value());

    auto h = api_->open(own, kQuery | access::terminate);
    ASSERT_TRUE(h.has_value());
    // The handle's creation time must match the one in the snapshot record.
    EXPECT_EQ((*h)->creation_time(), *rec->creation_time);
    // The simulated machine never ends the real program.
    EXPECT_EQ((*h)->terminate(1).error(), codes::access_denied);
}

TEST_F(SimProcesses, CpuTimesGrowWithTheClock) {
    const std::uint32_t pid = pid_of("obs64.exe");
    const auto before = api_->query(pid);
    clock_.advance(10000);
    const auto after = api_->query(pid);
    ASSERT_TRUE(before && after && before->cpu && after->cpu);
    // Kernel plus user time, summed before and after, gives the CPU time charged over the 10000 ms
    // step.
    const std::uint64_t used = (after->cpu->kernel + after->cpu->user) - (before->cpu->kernel + before->cpu->user);
    // 2.4 % of the machine swinging by at most 60 %: never zero, never runs backwards.
    EXPECT_GT(used, 0u);
    // I/O counters only grow as the clock moves.
    EXPECT_GE(after->io->write_bytes, before->io->write_bytes);
}

// One row per close behaviour: a process with exactly one real window, how far to move the clock
// after WM_CLOSE, and the expected outcome.
struct CloseCase {
    const char* label;
    const char* name;
    std::int64_t wait_ms;       // clock moved after WM_CLOSE
    bool gone;                  // the process has ended by then
    std::size_t real_windows;   // its real windows afterwards (when it runs)
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.label; }

class SimCloseBehaviour : public SimProcesses, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(SimCloseBehaviour, AnswersWmCloseAsDescribed) {
    const CloseCase& c = GetParam();
    const std::uint32_t pid = pid_of(c.name);
    ASSERT_NE(pid, 0u);
    const auto windows = real_windows_of(*api_, pid);
    // Exactly one real window is required, so the close targets the main window.
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(api_->post_close(windows[0].id).has_value());

    // Advancing one millisecond short of wait_ms checks that nothing ends early; the last
    // millisecond then decides. Rows that stay use 60000 ms to show they do not end within a
    // minute.
    clock_.advance(c.wait_ms - 1);
    EXPECT_TRUE(running(pid)) << "a moment before its delay";
    clock_.advance(1);
    EXPECT_EQ(running(pid), !c.gone);
    if (!c.gone) {
        EXPECT_EQ(real_windows_of(*api_, pid).size(), c.real_windows);
    }

    // The outcome outlasts the program: a new view of the same machine agrees.
    auto again = make_live_processes(machine_, clock_.clock());
    EXPECT_EQ(again->query(pid).has_value(), !c.gone);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimCloseBehaviour,
    ::testing::Values(CloseCase{"closes_after_600_ms", "Spotify.exe", 600, true, 0},
                      CloseCase{"closes_after_1500_ms", "EpicGamesLauncher.exe", 1500, true, 0},
                      CloseCase{"asks_to_save_and_stays", "WINWORD.EXE", 60000, false, 1},
                      CloseCase{"hides_to_the_tray", "Discord.exe", 60000, false, 0},
                      CloseCase{"ignores_the_close", "obs64.exe", 60000, false, 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SimProcesses, BrowserHelpersEndWithTheBrowser) {
    const auto before = named("chrome.exe").size();
    ASSERT_GE(before, 4u);
    const std::uint32_t main = pid_of("chrome.exe");
    const auto w = real_windows_of(*api_, main);
    ASSERT_EQ(w.size(), 1u);
    ASSERT_TRUE(api_->post_close(w[0].id));
    // 900 ms after the main window is closed, every process of that name has gone, helpers
    // included.
    clock_.advance(900);
    EXPECT_TRUE(named("chrome.exe").empty());
    // msedge runs in the background without a window.
    EXPECT_TRUE(real_windows_of(*api_, pid_of("msedge.exe")).empty());
}

TEST_F(SimProcesses, SaveDialogIsOwnedSoNotARealWindow) {
    const std::uint32_t word = pid_of("WINWORD.EXE");
    const auto main = real_windows_of(*api_, word).at(0);
    ASSERT_TRUE(api_->post_close(main.id));
    const auto all = api_->top_level_windows();
    const auto dialog = std::find_if(all.windows.begin(), all.windows.end(),
                                     [&](const WindowInfo& w) { return w.pid == word && w.owned; });
    ASSERT_NE(dialog, all.windows.end());
    EXPECT_FALSE(is_real_window(*dialog));
    // title_length is reported even though the window is not real.
    EXPECT_EQ(dialog->title_length, std::string("Microsoft Word").size());
    // Closing the dialog cancels; the document window stays.
    ASSERT_TRUE(api_->post_close(dialog->id));
    // Closing the dialog removes exactly that one window from the list taken while it was shown.
    EXPECT_EQ(api_->top_level_windows().windows.size(), all.windows.size() - 1);
    EXPECT_EQ(api_->post_close(0xDEAD).error(), 1400u);  // ERROR_INVALID_WINDOW_HANDLE
}

TEST_F(SimProcesses, WaitSeesAClosingProcessEndWithoutSleeping) {
    const std::uint32_t pid = pid_of("Spotify.exe");
    auto h = api_->open(pid, kQuery | kSync);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ((*h)->exit_code(), kStillActive);
    ASSERT_TRUE(api_->post_close(real_windows_of(*api_, pid).at(0).id));
    const std::int64_t t0 = clock_.now->load();
    // The wait of up to 5000 ms returns Signaled, and the manual clock moves only to the moment
    // the process ends.
    EXPECT_EQ((*h)->wait(5000), WaitResult::Signaled);
    EXPECT_EQ(clock_.now->load() - t0, 600);  // it waited exactly until the process ended
    EXPECT_EQ((*h)->exit_code(), 0u);
    EXPECT_FALSE(running(pid));
    // The ended pid no longer opens.
    EXPECT_EQ(api_->open(pid, kSync).error(), codes::invalid_parameter);
}

TEST_F(SimProcesses, TerminationThatTakesAWhile) {
    const std::uint32_t pid = pid_of("obs64.exe");
    auto h = api_->open(pid, kQuery | kSync | access::terminate);
    ASSERT_TRUE(h.has_value());
    // Terminate succeeds at once, but the process ends later in simulated time.
    ASSERT_TRUE((*h)->terminate(1).has_value());
    EXPECT_EQ((*h)->wait(3000), WaitResult::Timeout);
    EXPECT_TRUE(running(pid));
    EXPECT_EQ((*h)->wait(3000), WaitResult::Signaled);  // 4000 ms after the call
    // The exit code is the one passed to terminate.
    EXPECT_EQ((*h)->exit_code(), 1u);
    EXPECT_FALSE(running(pid));
    // Terminating an ended process is no failure.
    EXPECT_TRUE((*h)->terminate(1).has_value());
}

TEST_F(SimProcesses, AccessRightsAreEnforced) {
    const std::uint32_t defender = pid_of("MsMpEng.exe");
    // This process refuses even a limited query; the svchost process below allows a query but
    // refuses terminate.
    EXPECT_EQ(api_->open(defender, kQuery).error(), codes::access_denied);
    const std::uint32_t svchost = pid_of("svchost.exe");
    EXPECT_EQ(api_->open(svchost, access::terminate).error(), codes::access_denied);
    auto q = api_->open(svchost, kQuery);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ((*q)->is_critical(), false);
    EXPECT_EQ((*q)->session_id(), 0u);
    // The handle holds only the query right, so a priority change is denied.
    EXPECT_EQ((*q)->set_priority_class(priority_class::high).error(), codes::access_denied);
    EXPECT_EQ((*q)->wait(0), WaitResult::Failed);  // opened without SYNCHRONIZE
    // Pids 0 and 3 fail with invalid_parameter, not access_denied.
    EXPECT_EQ(api_->open(0, kQuery).error(), codes::invalid_parameter);
    EXPECT_EQ(api_->open(3, kQuery).error(), codes::invalid_parameter);
    EXPECT_EQ(api_->session_id(svchost), 0u);
    // Services report session 0; the desktop shell reports session 1.
    EXPECT_EQ(api_->session_id(pid_of("explorer.exe")), 1u);
}

TEST_F(SimProcesses, PriorityAndThrottlingPersistInTheMachine) {
    const std::uint32_t pid = pid_of("Discord.exe");
    {
        auto h = api_->open(pid, kQuery | access::set_information);
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ((*h)->priority_class(), priority_class::normal);
        ASSERT_TRUE((*h)->set_priority_class(priority_class::below_normal));
        // A priority value outside the known classes is rejected.
        EXPECT_EQ((*h)->set_priority_class(0x12345).error(), codes::invalid_parameter);
        const PowerThrottlingState on{1, kPowerThrottlingExecutionSpeed, kPowerThrottlingExecutionSpeed};
        ASSERT_TRUE((*h)->set_power_throttling(on));
        // A state whose first field is 2 is rejected; the one with 1 above is accepted.
        EXPECT_EQ((*h)->set_power_throttling(PowerThrottlingState{2, 0, 0}).error(), codes::invalid_parameter);
    }
    auto other = make_live_processes(machine_, clock_.clock());
    auto h = other->open(pid, kQuery);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ((*h)->priority_class(), priority_class::below_normal);
    // The raw document is read to confirm that the throttling change was written to the machine.
    const json doc = machine_->load("processes");
    bool found = false;
    for (const auto& e : doc["processes"])
        if (e["pid"] == pid) {
            found = true;
            EXPECT_EQ(e["power_throttling"]["state"], 1);
        }
    EXPECT_TRUE(found);
}

TEST_F(SimProcesses, CloakedAndHiddenWindowsAreNotReal) {
    std::size_t cloaked = 0, hidden_untitled = 0;
    for (const WindowInfo& w : api_->top_level_windows().windows) {
        // Unknown cloaking counts as not cloaked.
        if (w.cloaked.value_or(false)) {
            ++cloaked;
            EXPECT_FALSE(is_real_window(w));
        }
        // Every invisible window is counted here, and each must come back with an empty title.
        if (!w.visible) {
            ++hidden_untitled;
            EXPECT_TRUE(w.title.empty());  // titles are read only for candidates
        }
    }
    EXPECT_GE(cloaked, 3u);  // Start, Search, the text input host
    EXPECT_GE(hidden_untitled, 3u);
    // Of all explorer's top-level windows, only two count as real.
    EXPECT_EQ(real_windows_of(*api_, pid_of("explorer.exe")).size(), 2u);
}

TEST_F(SimProcesses, StartTimesBelongToThisBootAndANewBootRestartsEverything) {
    const std::uint32_t spotify = pid_of("Spotify.exe");
    const auto list = api_->snapshot();
    const auto now_s = static_cast<std::uint64_t>(clock_.now->load() / 1000);
    for (const auto& r : list)
        if (r.creation_time) {
            EXPECT_LE(filetime_to_unix_seconds(*r.creation_time), now_s) << r.name;
        }
    ASSERT_TRUE(api_->post_close(real_windows_of(*api_, spotify).at(0).id));
    clock_.advance(600);
    ASSERT_FALSE(running(spotify));

    // The host booted again: what was closed runs again, from a new start.
    ASSERT_TRUE(machine_->update("processes", [](json& d) { d["boot_ms"] = 1; }));
    EXPECT_TRUE(running(spotify));
}

// A game launched before anything looked at the processes of this boot is
// already of this boot: the first look lays the others out, and the game
// still ends when its model says.
TEST_F(SimProcesses, AProcessStartedBeforeTheFirstLookKeepsItsEnd) {
    const std::int64_t now = clock_.now->load();
    ASSERT_TRUE(machine_->update("processes", [&](json& d) {
        // The game starts now and is due to end 5000 ms later, in a document marked as stale.
        d["boot_ms"] = 1;  // laid out for an earlier boot
        d["processes"].push_back({{"pid", 30000},
                                  {"parent", 0},
                                  {"name", "Game.exe"},
                                  {"exe", "C:\\Games\\Game.exe"},
                                  {"start_ms", now},
                                  {"exit_at_ms", now + 5000},
                                  {"exit_code", 0},
                                  {"session", 1},
                                  {"access", "full"}});
    }));
    auto api = make_live_processes(machine_, clock_.clock());
    ASSERT_TRUE(api->query(30000).has_value());
    // 6000 ms passes the game's 5000 ms end, so the first look kept its end time rather than
    // resetting it.
    clock_.advance(6000);
    EXPECT_FALSE(api->query(30000).has_value());
    EXPECT_FALSE(named("Spotify.exe").empty());  // the others were laid out for this boot
}

TEST_F(SimProcesses, UnreadableDocumentIsLeftAlone) {
    const std::string broken = "{\"processes\": [";
    std::ofstream(root_ / "processes.json", std::ios::binary | std::ios::trunc) << broken;
    auto api = make_live_processes(machine_, clock_.clock());
    const auto all = api->snapshot();
    // With the document unparsable, only the test program itself is listed.
    ASSERT_EQ(all.size(), 1u);  // only the program itself
    EXPECT_EQ(all[0].pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(api->open(4, kQuery).error(), codes::invalid_parameter);
    std::ifstream in(root_ / "processes.json", std::ios::binary);
    // The API leaves the unparsable document byte for byte as it was.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
}

TEST_F(SimProcesses, SystemTimesComeFromTheHost) {
    const auto t = api_->system_times();
    ASSERT_TRUE(t.has_value());
    EXPECT_GE(t->kernel, t->idle);  // kernel time includes idle time, as on Windows
    EXPECT_GT(t->kernel + t->user, 0u);
}

}  // namespace
}  // namespace aw::win::sim
