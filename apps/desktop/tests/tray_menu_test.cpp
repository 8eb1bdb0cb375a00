/*
 * Tests the tray menu's item table, the mapping from item id to action, the navigate payload, and
 * the TrayController that turns icon clicks and menu ids into window steps, events and exit calls.
 * RecordingWindow and every hook of TrayFixture append to one shared log vector, so a single
 * comparison checks both what the controller did and the order it did it in. The fixture's
 * find_window hook returns the window or nullptr according to has_window, which lets a test run
 * the controller as if there were no window. The flag starts false, meaning hidden, and each test
 * reads it afterwards to see whether the controller marked the window visible.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tray_menu.hpp"

namespace aw::app {
namespace {

// ---------------------------------------------------------------------------
// Fakes: a window that records what is done to it, and a recorder of events.

class RecordingWindow final : public MainWindow {
public:
    // Binds a reference to the caller's log, so the log must outlive the window; TrayFixture
    // declares log before window so that it is built first.
    explicit RecordingWindow(std::vector<std::string>& log) : log_(log) {}
    // All four steps go through note(), so setting succeed to false makes every one of them report
    // failure while each is still logged.
    bool show() override { return note("show"); }
    bool unminimize() override { return note("unminimize"); }
    bool focus() override { return note("focus"); }
    bool hide() override { return note("hide"); }
    // The expected logs in this file never contain is_minimized, so none of the controller paths
    // tested here ask for it.
    std::optional<bool> is_minimized() override {
        log_.push_back("is_minimized");
        return minimized;
    }

    bool succeed = true;
    std::optional<bool> minimized = false;

private:
    bool note(const char* what) {
        log_.push_back(what);
        return succeed;
    }
    std::vector<std::string>& log_;
};

// Everything the controller does, in one ordered log.
struct TrayFixture : ::testing::Test {
    // Members are initialised in declaration order: log before the window bound to it, and flag
    // and has_window before tray, whose hooks capture this.
    std::vector<std::string> log;
    RecordingWindow window{log};
    bool has_window = true;
    VisibleFlag flag{false};
    // emit logs the event name and payload joined by one space, e.g. "navigate {...}", and
    // exit_app logs its code, e.g. "exit_app 0", so every kind of effect lands in the same ordered
    // log.
    TrayController tray{flag, TrayController::Hooks{
                                  .find_window = [this]() -> MainWindow* { return has_window ? &window : nullptr; },
                                  .emit = [this](std::string_view event,
                                                 std::string payload) { log.push_back(std::string(event) + " " + payload); },
                                  .exit_routine = [this] { log.push_back("exit_routine"); },
                                  .exit_app = [this](int code) { log.push_back("exit_app " + std::to_string(code)); },
                              }};
};

// ---------------------------------------------------------------------------
// The menu and its actions

TEST(TrayMenu, ItemsInOrderWithIdsAndLabels) {
    // Collecting (id, label) pairs lets one EXPECT_EQ check the whole menu, its order included.
    std::vector<std::pair<std::string, std::string>> got;
    for (const TrayMenuEntry& e : tray_menu_entries()) got.emplace_back(e.id, e.label);
    const std::vector<std::pair<std::string, std::string>> want{
        {"open", "Abrir Ardentwave"},
        {"optimize", "Otimizar meu PC"},
        {"game", "Game Booster"},
        {"background", "Apps em segundo plano"},
        {"", ""},
        {"quit", "Sair"},
    };
    EXPECT_EQ(got, want);
    // Index 4 is the entry with empty id and label, the one expected to count as a separator.
    EXPECT_TRUE(tray_menu_entries()[4].separator());
    EXPECT_EQ(kTrayTooltip, "Ardentwave");
}

// Ties the menu table to the action table: an item must have an action exactly when it is not a
// separator, so a new item without an action fails here.
TEST(TrayMenu, EveryItemHasAnActionAndTheSeparatorNone) {
    for (const TrayMenuEntry& e : tray_menu_entries())
        EXPECT_EQ(tray_action(e.id).has_value(), !e.separator()) << "item '" << e.id << "'";
}

struct ActionCase {
    std::string name;
    std::string id;
    // A kind of nullopt means tray_action must return nothing for this id.
    std::optional<TrayActionKind> kind;  // none: ignored
    std::string page;
    std::optional<std::string> intent;
};

// Printing only the name keeps gtest's output readable for cases whose id holds an embedded NUL.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class TrayActionTable : public ::testing::TestWithParam<ActionCase> {};

TEST_P(TrayActionTable, IdMapsToItsAction) {
    const ActionCase& c = GetParam();
    const std::optional<TrayAction> action = tray_action(c.id);
    // The ASSERT stops the test when presence differs, so *c.kind below is dereferenced only when
    // both sides hold a value.
    ASSERT_EQ(action.has_value(), c.kind.has_value());
    if (!action) return;
    EXPECT_EQ(action->kind, *c.kind);
    EXPECT_EQ(action->page, c.page);
    EXPECT_EQ(action->intent.has_value(), c.intent.has_value());
    if (action->intent && c.intent) {
        EXPECT_EQ(*action->intent, *c.intent);
    }
}

// The last argument names each generated test after its case, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ids, TrayActionTable,
    ::testing::Values(ActionCase{"open", "open", TrayActionKind::ShowWindow, "", std::nullopt},
                      ActionCase{"optimize", "optimize", TrayActionKind::Navigate, "quick", "autostart"},
                      ActionCase{"game_without_intent", "game", TrayActionKind::Navigate, "game", std::nullopt},
                      ActionCase{"background", "background", TrayActionKind::Navigate, "processes", "background"},
                      ActionCase{"quit", "quit", TrayActionKind::Quit, "", std::nullopt},
                      // Matched byte for byte: no case folding, no trimming, no prefixes.
                      ActionCase{"upper_case_ignored", "Open", std::nullopt, "", std::nullopt},
                      ActionCase{"trailing_space_ignored", "quit ", std::nullopt, "", std::nullopt},
                      ActionCase{"prefix_ignored", "opt", std::nullopt, "", std::nullopt},
                      ActionCase{"embedded_nul_ignored", std::string("quit\0", 5), std::nullopt, "", std::nullopt},
                      ActionCase{"label_is_not_an_id", "Sair", std::nullopt, "", std::nullopt},
                      ActionCase{"empty_ignored", "", std::nullopt, "", std::nullopt}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return info.param.name; });

// The expected text puts intent before page in every case, and an absent intent is written as JSON
// null rather than left out.
TEST(TrayMenu, NavigatePayloadHasIntentFirstAndNullWhenAbsent) {
    EXPECT_EQ(aw::to_compact(navigate_payload("processes", "background")),
              R"({"intent":"background","page":"processes"})");
    EXPECT_EQ(aw::to_compact(navigate_payload("game", std::nullopt)), R"({"intent":null,"page":"game"})");
    // An empty intent is a text, not an absent one.
    EXPECT_EQ(aw::to_compact(navigate_payload("quick", "")), R"({"intent":"","page":"quick"})");
}

// ---------------------------------------------------------------------------
// Clicks on the icon

struct ClickCase {
    std::string name;
    TrayIconEvent event;
    // opens_menu is also what on_tray_click must return; shows_window says whether the flag must
    // rise and the show steps be logged.
    bool opens_menu;
    bool shows_window;
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class TrayClickTable : public TrayFixture, public ::testing::WithParamInterface<ClickCase> {};

// The free predicates and the controller must agree: only a right single click opens the menu, and
// a double click with any button shows the window through show, unminimize, focus in that order.
TEST_P(TrayClickTable, OnlyRightClickOpensMenuAndOnlyDoubleClickShows) {
    const ClickCase& c = GetParam();
    EXPECT_EQ(tray_event_opens_menu(c.event), c.opens_menu);
    EXPECT_EQ(tray_event_shows_window(c.event), c.shows_window);

    EXPECT_EQ(tray.on_tray_click(c.event), c.opens_menu);
    EXPECT_EQ(flag.load(), c.shows_window);
    if (c.shows_window) {
        EXPECT_EQ(log, (std::vector<std::string>{"show", "unminimize", "focus"}));
    } else {
        EXPECT_TRUE(log.empty());
    }
}

using K = TrayIconEventKind;
using B = TrayMouseButton;
// Enter, Move and Leave carry Left as their button; none of them opens the menu or shows the
// window.
INSTANTIATE_TEST_SUITE_P(
    Events, TrayClickTable,
    ::testing::Values(ClickCase{"left_click", {K::Click, B::Left}, false, false},
                      ClickCase{"right_click", {K::Click, B::Right}, true, false},
                      ClickCase{"middle_click", {K::Click, B::Middle}, false, false},
                      ClickCase{"left_double_click", {K::DoubleClick, B::Left}, false, true},
                      ClickCase{"right_double_click", {K::DoubleClick, B::Right}, false, true},
                      ClickCase{"middle_double_click", {K::DoubleClick, B::Middle}, false, true},
                      ClickCase{"enter", {K::Enter, B::Left}, false, false},
                      ClickCase{"move", {K::Move, B::Left}, false, false},
                      ClickCase{"leave", {K::Leave, B::Left}, false, false}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The menu's items through the controller

struct MenuCase {
    std::string name;
    std::string id;
    bool known;
    std::vector<std::string> log;  // what happens, in order
    // The fixture's flag starts false, so true here means the item showed the window.
    bool flag_after;               // the flag starts false (window hidden)
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class TrayMenuItems : public TrayFixture, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(TrayMenuItems, ItemActsInOrder) {
    const MenuCase& c = GetParam();
    // on_tray_menu returns whether the id was recognised.
    EXPECT_EQ(tray.on_tray_menu(c.id), c.known);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(flag.load(), c.flag_after);
}

// The show sequence every showing path must log, in this order.
const std::vector<std::string> kShow{"show", "unminimize", "focus"};

// Navigation items show the window first and emit afterwards, so their expected log is kShow
// followed by the emitted line.
std::vector<std::string> shown_then(std::string event) {
    std::vector<std::string> v = kShow;
    v.push_back(std::move(event));
    return v;
}

// quit logs no window step and leaves the flag down; an unknown id returns false and logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Items, TrayMenuItems,
    ::testing::Values(
        MenuCase{"open_shows_without_event", "open", true, kShow, true},
        MenuCase{"optimize_shows_then_navigates",
                 "optimize", true, shown_then(R"(navigate {"intent":"autostart","page":"quick"})"), true},
        MenuCase{"game_sends_null_intent", "game", true, shown_then(R"(navigate {"intent":null,"page":"game"})"), true},
        MenuCase{"background_on_hidden_window_shows_first",
                 "background", true, shown_then(R"(navigate {"intent":"background","page":"processes"})"), true},
        // The window is left alone: the exit routine, then the loop's end with 0.
        MenuCase{"quit_runs_exit_routine_then_exits_with_0", "quit", true, {"exit_routine", "exit_app 0"}, false},
        MenuCase{"unknown_id_does_nothing", "settings", false, {}, false}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return info.param.name; });

// Even with every window step failing, all three are still tried, the navigate event is still
// emitted and the flag still rises, so one failed step does not stop the rest.
TEST_F(TrayFixture, EveryWindowStepIsTriedWhenEachFails) {
    window.succeed = false;
    tray.on_tray_menu("game");
    EXPECT_EQ(log, shown_then(R"(navigate {"intent":null,"page":"game"})"));
    EXPECT_TRUE(flag.load());
}

// With find_window returning nullptr, no window step is logged, but the flag is raised and the
// event is emitted all the same.
TEST_F(TrayFixture, WithoutAWindowTheFlagRisesAndNavigateIsStillSent) {
    // Headless: the page in a browser stands for the window.
    has_window = false;
    tray.on_tray_menu("optimize");
    EXPECT_EQ(log, (std::vector<std::string>{R"(navigate {"intent":"autostart","page":"quick"})"}));
    EXPECT_TRUE(flag.load());
}

// With empty hooks, quit and background still return true and background still raises the flag, so
// the controller calls only the hooks that are set.
TEST(TrayController, MissingHooksAreSkipped) {
    VisibleFlag flag{false};
    TrayController tray(flag, {});
    EXPECT_TRUE(tray.on_tray_menu("quit"));
    EXPECT_TRUE(tray.on_tray_menu("background"));
    EXPECT_TRUE(flag.load());
}

}  // namespace
}  // namespace aw::app
