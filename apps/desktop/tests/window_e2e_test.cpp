// The real program with its window, on a virtual display: the page shows in
// the window, closing the window keeps the program running and stops the
// "metrics" events, and the tray's "open" item brings both back. ctest runs it
// under xvfb-run; by hand without a display it skips. Screenshots go to
// <build>/screenshots/window-*.png.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/real_program.hpp"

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

    template <class Pred>
    bool eventually(Pred done, std::chrono::milliseconds limit = 30s) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // Whether a "metrics" event arrives within `limit`.
    static bool metrics_within(HttpClient& events, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left <= 0ms) return false;
            const auto e = events.next_event_within(left);
            if (!e) return false;
            if (e->first == "metrics") return true;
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

TEST_F(WindowedProgram, ClosingTheWindowStopsMetricsAndTheTrayOpenItemBringsThemBack) {
    start(AW_TESTHOOKS_EXE, /*windowed=*/true);
    ASSERT_EQ(state()["window"], true) << program_->stderr_text();
    EXPECT_EQ(state()["visible"], true);

    // The page opens its event stream once it has loaded and drawn its frame.
    ASSERT_TRUE(eventually([&] { return state()["listeners"].get<int>() >= 1; })) << program_->stderr_text();
    HttpClient events(url_.port);
    events.open_events(url_.token);
    EXPECT_TRUE(metrics_within(events, 10s));
    // Two more samples, so the page has figures to draw.
    EXPECT_TRUE(metrics_within(events, 5s) && metrics_within(events, 5s));
    screenshot("shown");

    // The close button hides the window; the program and its server stay.
    EXPECT_EQ(hook("window", R"({"visible": false})").status, 200u);
    ASSERT_TRUE(eventually([&] { return state()["visible"] == false; }));
    EXPECT_EQ(call("app_status").status, 200u);
    // A sample sent just before the close may still be on its way.
    (void)metrics_within(events, 1500ms);
    EXPECT_FALSE(metrics_within(events, 3500ms)) << "metrics while the window is closed";
    screenshot("closed");

    EXPECT_EQ(hook("tray", R"({"item": "open"})").status, 200u);
    ASSERT_TRUE(eventually([&] { return state()["visible"] == true; }));
    EXPECT_TRUE(metrics_within(events, 10s));
    screenshot("reopened");

    EXPECT_EQ(hook("tray", R"({"item": "quit"})").status, 200u);
    const auto exit = program_->wait();
    ASSERT_TRUE(exit);
    EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << *exit;
}

}  // namespace
}  // namespace aw::app
