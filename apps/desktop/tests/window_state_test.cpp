/*
 * Tests the functions that keep a VisibleFlag in step with the main window, and
 * emit_metrics_if_visible, which reads that flag to decide whether to serialise and send a sample
 * at all. FakeWindow keeps its own shown and minimised state, changes it on each operation, logs
 * every call, and can be made to fail all operations or to report its minimised state as unknown.
 * The last test drives the window-event handler, a TrayController and the metrics emitter over one
 * shared flag, checking that samples stop while the window is minimised or hidden and resume once
 * it is shown again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lib/tray_menu.hpp"
#include "lib/window_state.hpp"

namespace aw::app {
namespace {

// A window with a minimised state of its own, as a toolkit has.
class FakeWindow final : public MainWindow {
public:
    // Each operation logs its name before anything else and applies its effect only when
    // ops_succeed, so a failing hide is recorded but leaves shown true.
    bool show() override { return step("show", [&] { shown = true; }); }
    bool unminimize() override { return step("unminimize", [&] { minimized = false; }); }
    bool focus() override { return step("focus", [] {}); }
    bool hide() override { return step("hide", [&] { shown = false; }); }
    std::optional<bool> is_minimized() override {
        calls.push_back("is_minimized");
        // When state_known is false the answer is nullopt whatever minimized holds.
        if (!state_known) return std::nullopt;
        return minimized;
    }

    bool shown = true;
    bool minimized = false;
    bool state_known = true;
    bool ops_succeed = true;
    std::vector<std::string> calls;

private:
    template <class F>
    bool step(const char* name, F effect) {
        calls.push_back(name);
        if (!ops_succeed) return false;
        effect();
        return true;
    }
};

// ---------------------------------------------------------------------------
// The window-event handler

struct EventCase {
    std::string name;
    bool flag_before;
    WindowEventKind event;
    bool minimized;
    bool state_known;
    // Copied into ops_succeed, so false makes every window operation fail, not only hide.
    bool hide_succeeds;
    bool flag_after;
    bool cancel_close;
    bool still_shown;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class WindowEventTable : public ::testing::TestWithParam<EventCase> {};

TEST_P(WindowEventTable, FlagFollowsTheWindow) {
    const EventCase& c = GetParam();
    FakeWindow window;
    window.minimized = c.minimized;
    window.state_known = c.state_known;
    window.ops_succeed = c.hide_succeeds;
    VisibleFlag flag{c.flag_before};

    // The handler's return value is whether the close request must be cancelled.
    EXPECT_EQ(on_main_window_event(flag, window, c.event), c.cancel_close);
    EXPECT_EQ(flag.load(), c.flag_after);
    EXPECT_EQ(window.shown, c.still_shown);
}

using E = WindowEventKind;
// An unknown minimised state raises the flag even with minimized set, and a close whose hide fails
// still drops the flag and is still cancelled.
INSTANTIATE_TEST_SUITE_P(
    Events, WindowEventTable,
    ::testing::Values(
        //        name                                 before event              min    known  hide   after  cancel shown
        EventCase{"close_hides_and_is_cancelled", true, E::CloseRequested, false, true, true, false, true, false},
        EventCase{"close_when_hide_fails_still_drops_flag", true, E::CloseRequested, false, true, false, false, true,
                  true},
        EventCase{"resize_to_minimised_drops_flag", true, E::Resized, true, true, true, false, false, true},
        EventCase{"resize_restored_raises_flag", false, E::Resized, false, true, true, true, false, true},
        EventCase{"resize_with_unknown_state_raises_flag", false, E::Resized, true, false, true, true, false, true},
        EventCase{"other_event_leaves_flag_up", true, E::Other, true, true, true, true, false, true},
        EventCase{"other_event_leaves_flag_down", false, E::Other, false, true, true, false, false, true}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return info.param.name; });

// All three steps are tried even though each fails, and the flag rises regardless.
TEST(WindowState, ShowTriesEveryStepInOrderEvenWhenTheyFail) {
    FakeWindow window;
    window.ops_succeed = false;
    VisibleFlag flag{false};
    show_main_window(flag, &window);
    EXPECT_TRUE(flag.load());
    EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
}

TEST(WindowState, ShowWithoutAWindowOnlyRaisesTheFlag) {
    VisibleFlag flag{false};
    show_main_window(flag, nullptr);
    EXPECT_TRUE(flag.load());
}

// Sets the flag straight from the page's own visibility report.
TEST(WindowState, PageVisibilityDrivesTheFlagWhereThereAreNoWindowEvents) {
    VisibleFlag flag{true};
    on_page_visibility(flag, false);
    EXPECT_FALSE(flag.load());
    on_page_visibility(flag, true);
    EXPECT_TRUE(flag.load());
}

// ---------------------------------------------------------------------------
// Metrics only while visible

struct MetricsFixture : ::testing::Test {
    VisibleFlag flag{true};
    int serialised = 0;
    std::vector<std::string> sent;
    // Setting this to nullopt makes the serialiser fail.
    std::optional<std::string> next_payload = R"({"ts":1})";

    // Passes a serialiser that counts its calls and an emitter that records "event payload".
    void tick() {
        emit_metrics_if_visible(
            flag,
            [&]() -> std::optional<std::string> {
                ++serialised;
                return next_payload;
            },
            [&](std::string_view event, std::string payload) { sent.push_back(std::string(event) + " " + payload); });
    }
};

TEST_F(MetricsFixture, VisibleWindowGetsEverySample) {
    tick();
    tick();
    EXPECT_EQ(sent, (std::vector<std::string>{R"(metrics {"ts":1})", R"(metrics {"ts":1})"}));
}

TEST_F(MetricsFixture, HiddenWindowCostsNoSerialisation) {
    flag = false;
    tick();
    EXPECT_EQ(serialised, 0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(MetricsFixture, FailedSerialisationSendsNothing) {
    next_payload.reset();
    tick();
    // The serialiser ran once, yet its failure means nothing is sent.
    EXPECT_EQ(serialised, 1);
    EXPECT_TRUE(sent.empty());
}

// The life of the window: minimise and restore, close to the tray and come
// back by a double click, with the metrics stopping and starting accordingly.
TEST_F(MetricsFixture, MetricsStopWhileHiddenOrMinimisedAndResumeWhenShown) {
    FakeWindow window;
    // Only find_window is set; the other hooks stay empty.
    TrayController tray(flag, {.find_window = [&]() -> MainWindow* { return &window; }});

    tick();
    ASSERT_EQ(sent.size(), 1u);

    // The fake's state is changed directly, then a Resized event makes the handler read it.
    window.minimized = true;
    on_main_window_event(flag, window, WindowEventKind::Resized);
    tick();
    EXPECT_EQ(sent.size(), 1u);

    window.minimized = false;
    on_main_window_event(flag, window, WindowEventKind::Resized);
    tick();
    EXPECT_EQ(sent.size(), 2u);

    // Closing is cancelled and hides the window instead.
    EXPECT_TRUE(on_main_window_event(flag, window, WindowEventKind::CloseRequested));
    EXPECT_FALSE(window.shown);
    tick();
    EXPECT_EQ(sent.size(), 2u);

    // A single left click does nothing; the double click brings it back.
    EXPECT_FALSE(tray.on_tray_click({TrayIconEventKind::Click, TrayMouseButton::Left}));
    tick();
    EXPECT_EQ(sent.size(), 2u);
    tray.on_tray_click({TrayIconEventKind::DoubleClick, TrayMouseButton::Left});
    EXPECT_TRUE(window.shown);
    tick();
    EXPECT_EQ(sent.size(), 3u);

    // Minimised and then closed, "open" restores it too.
    window.minimized = true;
    // Minimised and then closed, the window is brought back by "open", whose unminimize step
    // clears minimized.
    on_main_window_event(flag, window, WindowEventKind::Resized);
    on_main_window_event(flag, window, WindowEventKind::CloseRequested);
    tray.on_tray_menu("open");
    EXPECT_TRUE(window.shown);
    EXPECT_FALSE(window.minimized);
    tick();
    EXPECT_EQ(sent.size(), 4u);
}

}  // namespace
}  // namespace aw::app
