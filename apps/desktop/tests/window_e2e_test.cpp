// The real program with its window, on a virtual display: the page shows in
// the window, closing the window keeps the program running and no sample taken
// while it is closed is sent, and the tray's "open" item brings both back. ctest runs it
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

    template <class Pred>
    bool eventually(Pred done, std::chrono::milliseconds limit = 30s) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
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

}  // namespace
}  // namespace aw::app
