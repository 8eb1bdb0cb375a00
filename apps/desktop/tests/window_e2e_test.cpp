// The real program with its window, on a virtual display: the page shows in
// the window, closing the window keeps the program running and no sample taken
// while it is closed is sent, and the tray's "open" item brings both back; at
// rest the window repaints the figures that change and not what lies around
// them. ctest runs it
// under xvfb-run; by hand without a display it skips. Screenshots go to
// <build>/screenshots/window-*.png.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "aw/test_support/eventually.hpp"
#include "support/real_program.hpp"
#include "support/screen_damage.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;
using testing::HttpClient;
using testing::RealProgram;
using namespace std::chrono_literals;

class WindowedProgram : public RealProgram {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        RealProgram::SetUp();
    }

    aw::json state() { return aw::json::parse(hook("state", "{}").body); }
    // The time of the monitor's latest sample; 0 before the first.
    std::int64_t sample_t() {
        const auto t = state()["sample_t"];
        return t.is_number_integer() ? t.get<std::int64_t>() : 0;
    }
    static std::int64_t wall_ms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // A state of the window another process shows, asked for until it holds.
    template <class Pred>
    static bool eventually(Pred done, std::chrono::milliseconds limit = 30s) {
        return aw::test_support::eventually(done, limit);
    }

    // The next "metrics" event (the test's own time limit bounds the wait).
    static aw::json next_metrics(HttpClient& events) {
        for (;;) {
            const auto e = events.next_event();
            if (e.first == "metrics") return aw::json::parse(e.second);
        }
    }

    // The whole virtual screen, for a person to look at.
    static void screenshot(const std::string& name) {
        const fs::path dir = AW_SCREENSHOT_DIR;
        std::error_code ec;
        fs::create_directories(dir, ec);
        const std::string command = "import -window root '" + (dir / ("window-" + name + ".png")).string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    using Clock = std::chrono::steady_clock;
};

// Asked to run headless where a display is: the elevated copy is started
// headless too, opens no window and prints its address line as the first
// start did, which is all a user without the window has to find it.
TEST_F(WindowedProgram, TheElevatedCopyOfAHeadlessRunStaysHeadless) {
    env_.erase("ARDENTWAVE_MACHINE");
    start(AW_TESTHOOKS_EXE, /*windowed=*/false, /*keep_display=*/true);
    ASSERT_EQ(state()["window"], false);
    // The process may end before its answer goes out.
    try {
        (void)call("relaunch_elevated");
    } catch (const std::exception&) {
    }
    const auto exit = program_->wait();
    ASSERT_TRUE(exit);
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << *exit;

    const auto line = program_->stdout_line();
    ASSERT_TRUE(line) << program_->stderr_text();
    const auto copy = testing::parse_url_line(*line);
    ASSERT_TRUE(copy) << *line;
    url_ = *copy;
    EXPECT_EQ(state()["window"], false);
    EXPECT_EQ(ok("app_status")["elevated"], true);
    hook("tray", R"({"item": "quit"})");
}

TEST_F(WindowedProgram, ClosingTheWindowStopsMetricsAndTheTrayOpenItemBringsThemBack) {
    start(AW_TESTHOOKS_EXE, /*windowed=*/true);
    ASSERT_EQ(state()["window"], true) << program_->stderr_text();
    EXPECT_EQ(state()["visible"], true);

    // The page opens its event stream once it has loaded and drawn its frame.
    ASSERT_TRUE(eventually([&] { return state()["listeners"].get<int>() >= 1; })) << program_->stderr_text();
    HttpClient events(url_.port);
    events.open_events(url_.token);
    (void)next_metrics(events);
    // Two more samples, so the page has figures to draw.
    (void)next_metrics(events);
    (void)next_metrics(events);
    screenshot("shown");

    // The close button hides the window; the program and its server stay.
    EXPECT_EQ(hook("window", R"({"visible": false})").status, 200u);
    ASSERT_TRUE(eventually([&] { return state()["visible"] == false; }));
    const std::int64_t hidden_at = wall_ms();
    EXPECT_EQ(call("app_status").status, 200u);
    // Two samples taken since: the first one's chance to be sent is over once
    // the second exists. A marker event then follows whatever was sent, and
    // every sample before it was taken while the window still showed.
    ASSERT_TRUE(eventually([&] { return sample_t() > hidden_at; }));
    const std::int64_t first_hidden = sample_t();
    ASSERT_TRUE(eventually([&] { return sample_t() > first_hidden; }));
    EXPECT_EQ(hook("notify", R"({"title": "marca", "body": "fim"})").status, 200u);
    for (auto e = events.next_event(); e.first != "notify"; e = events.next_event()) {
        if (e.first != "metrics") continue;
        EXPECT_LE(aw::json::parse(e.second)["t"].get<std::int64_t>(), hidden_at) << "a sample taken while hidden was sent";
    }
    screenshot("closed");

    EXPECT_EQ(hook("tray", R"({"item": "open"})").status, 200u);
    ASSERT_TRUE(eventually([&] { return state()["visible"] == true; }));
    // Samples flow again: one taken after the window showed arrives.
    const std::int64_t shown_at = wall_ms();
    while (next_metrics(events)["t"].get<std::int64_t>() <= shown_at) {
    }
    screenshot("reopened");

    EXPECT_EQ(hook("tray", R"({"item": "quit"})").status, 200u);
    const auto exit = program_->wait();
    ASSERT_TRUE(exit);
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << *exit;
}


// The dashboard at rest: its figures change with every sample, its trends with
// every other one, and WebKitGTK repaints them together with whatever it lays
// out again with them. What never changes at rest must never be repainted: the
// navigation column's left margin below its list, and the labels of the two
// upper tiles. The rectangle of one frame spans all that changed in it, so the
// places are those no two changes can frame: the column's own line that
// changes (the program's use) begins right of the margin and everything else
// right of the column; a rectangle that also reaches into the header row is a
// change of the header drawn with a tile's, and one that holds the window's top
// left corner is the window drawn whole (mapped or exposed), not a change.
// Places in the window's default 1360 x 860 layout.
TEST_F(WindowedProgram, AtRestOnlyWhatChangesIsRepainted) {
    start(AW_TESTHOOKS_EXE, /*windowed=*/true);
    const auto screen = testing::ScreenDamage::open();
    ASSERT_NE(screen, nullptr) << "the display cannot report what is drawn";
    ASSERT_TRUE(eventually([&] { return state()["listeners"].get<int>() >= 1; })) << program_->stderr_text();
    ASSERT_TRUE(eventually([&] { return screen->follow_window("Ardentwave"); }));
    HttpClient events(url_.port);
    events.open_events(url_.token);
    // The page has drawn its figures and its trends.
    for (int i = 0; i < 3; ++i) (void)next_metrics(events);
    screen->restart();
    // Twelve changes of the figures, six of the trends.
    for (int i = 0; i < 12; ++i) (void)next_metrics(events);
    const std::vector<testing::ScreenRect> drawn = screen->drawn();
    ASSERT_FALSE(drawn.empty()) << "nothing was drawn: the page did not follow the samples";

    struct Place {
        const char* what;
        int x;
        int y;
    };
    constexpr int kHeaderBottom = 90;
    const Place nav{"the navigation column's left margin below its list", 6, 640};
    const Place labels[] = {
        {"the label of the tile CPU", 296, 121},
        {"the label of the tile Memória", 850, 121},
    };
    for (const testing::ScreenRect& r : drawn) {
        if (r.contains(0, 0)) continue;
        EXPECT_FALSE(r.contains(nav.x, nav.y)) << r << " repaints " << nav.what;
        if (r.y < kHeaderBottom) continue;
        for (const Place& p : labels) EXPECT_FALSE(r.contains(p.x, p.y)) << r << " repaints " << p.what;
    }
    screenshot("at-rest");
    if (HasFailure())
        for (const testing::ScreenRect& r : drawn) std::cerr << "drawn: " << r << "\n";
}

}  // namespace
}  // namespace aw::app
