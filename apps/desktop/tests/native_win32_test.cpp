// The Windows shell's loop and tray wiring, and the pieces that decide what a
// notification-area callback means and how Edge is started. Runs under Wine.

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "aw/test_support/eventually.hpp"
#include "aw/test_support/process_window.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "lib/native/native_shell.hpp"
#include "lib/native/native_win32.hpp"

namespace aw::app::native {
namespace {

using namespace win32;

// ---------------------------------------------------------------------------
// Callback messages

struct CallbackCase {
    // Used as the test's name, through the naming lambda and through PrintTo.
    std::string name;
    unsigned event;
    // Whether the notification area uses the version 4 callback protocol, which changes how a
    // right click arrives.
    bool version4;
    // nullopt means the message must map to no event.
    std::optional<TrayIconEvent> want;
};

// GoogleTest prints a parameter through a PrintTo it finds by lookup. Printing only the name keeps
// failure output readable instead of dumping the struct's bytes.
void PrintTo(const CallbackCase& c, std::ostream* os) { *os << c.name; }

class TrayCallbackTable : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(TrayCallbackTable, MapsToOneTrayEvent) {
    const CallbackCase& c = GetParam();
    const std::optional<TrayIconEvent> got = tray_event_from_callback(c.event, c.version4);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    // Kind and button are compared only when both sides hold an event, because a mismatch in
    // presence has already failed above.
    if (got && c.want) {
        EXPECT_EQ(got->kind, c.want->kind);
        EXPECT_EQ(got->button, c.want->button);
    }
}

using K = TrayIconEventKind;
using B = TrayMouseButton;
// In version 4, WM_CONTEXTMENU is the right click and WM_RBUTTONUP yields nothing; the old
// protocol is the reverse, so each protocol reports one right click. Button-down messages and
// NIN_SELECT map to nothing. Hover open and close map to Enter and Leave, with Left as the button.
INSTANTIATE_TEST_SUITE_P(
    Messages, TrayCallbackTable,
    ::testing::Values(
        // A right click reaches the menu once, whichever protocol the shell speaks.
        CallbackCase{"v4_context_menu_is_right_click", WM_CONTEXTMENU, true, TrayIconEvent{K::Click, B::Right}},
        CallbackCase{"v4_right_button_up_is_not_counted_twice", WM_RBUTTONUP, true, std::nullopt},
        CallbackCase{"old_right_button_up_is_right_click", WM_RBUTTONUP, false, TrayIconEvent{K::Click, B::Right}},
        CallbackCase{"old_context_menu_ignored", WM_CONTEXTMENU, false, std::nullopt},
        CallbackCase{"left_button_up", WM_LBUTTONUP, true, TrayIconEvent{K::Click, B::Left}},
        CallbackCase{"middle_button_up", WM_MBUTTONUP, true, TrayIconEvent{K::Click, B::Middle}},
        CallbackCase{"left_double_click", WM_LBUTTONDBLCLK, true, TrayIconEvent{K::DoubleClick, B::Left}},
        CallbackCase{"right_double_click", WM_RBUTTONDBLCLK, false, TrayIconEvent{K::DoubleClick, B::Right}},
        CallbackCase{"middle_double_click", WM_MBUTTONDBLCLK, true, TrayIconEvent{K::DoubleClick, B::Middle}},
        CallbackCase{"hover_starts", NIN_POPUPOPEN, true, TrayIconEvent{K::Enter, B::Left}},
        CallbackCase{"hover_ends", NIN_POPUPCLOSE, true, TrayIconEvent{K::Leave, B::Left}},
        CallbackCase{"button_down_ignored", WM_LBUTTONDOWN, true, std::nullopt},
        CallbackCase{"select_ignored", NIN_SELECT, true, std::nullopt}),
    [](const ::testing::TestParamInfo<CallbackCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Edge's command line

// What a started program reads back from its command line.
std::vector<std::wstring> argv_of(const std::wstring& line) {
    // Splits the line with the system's own command-line parser, so a test sees exactly the
    // arguments a started program would read.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    // The strings are copied out before LocalFree releases the single block that
    // CommandLineToArgvW allocated for them.
    std::vector<std::wstring> out(argv, argv + argc);
    LocalFree(argv);
    return out;
}

// ---------------------------------------------------------------------------
// The window's Edge profile

TEST(WindowProfile, UnelevatedItIsTheUsersOwnFolder) {
    const std::filesystem::path data = L"C:\\Users\\Zé\\AppData\\Local\\com.ardentwave.app";
    const auto profile = window_profile_dir(data, false);
    ASSERT_TRUE(profile.has_value()) << profile.error().display();
    EXPECT_EQ(*profile, data / "webview");
}

// Elevated, the profile is never the data folder's: a folder under
// ProgramData that only administrators can change (Wine keeps no file
// security, so there it is taken as made).
TEST(WindowProfile, ElevatedItIsAFolderOnlyAdministratorsCanChange) {
    const test_support::TempFolder data("aw-data");
    const auto profile = window_profile_dir(data.path(), true);
    // In the elevated case, no webview folder may be made inside the data folder.
    EXPECT_FALSE(std::filesystem::exists(data.path() / "webview"));
    ASSERT_TRUE(profile.has_value()) << profile.error().display();
    EXPECT_TRUE(std::filesystem::is_directory(*profile)) << profile->string();
    // The profile is two levels down: a folder named like a security identifier, inside webview,
    // inside the app's folder.
    EXPECT_EQ(profile->parent_path().filename(), "webview");
    EXPECT_EQ(profile->parent_path().parent_path().filename(), "com.ardentwave.app");
    EXPECT_TRUE(profile->filename().string().starts_with("S-1-5-")) << profile->string();
}

TEST(EdgeCommandLine, EachArgumentSurvivesQuotingIntact) {
    // The program path has spaces and parentheses, and the profile path has a space and non-ASCII
    // letters, so each one must come back whole after quoting.
    EdgeLaunch l;
    l.exe = L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
    l.url = "http://127.0.0.1:51234/?o=0123abcd";
    l.profile_dir = L"C:\\Users\\Zé Silva\\AppData\\Local\\com.ardentwave.app\\webview";
    l.width = 1360;
    l.height = 860;
    l.position = std::pair{280, 110};
    // Reading the line back checks the order of the switches, and that size and position are
    // written as w,h and x,y.
    EXPECT_EQ(argv_of(edge_command_line(l)),
              (std::vector<std::wstring>{l.exe, L"--app=http://127.0.0.1:51234/?o=0123abcd",
                                         L"--user-data-dir=" + l.profile_dir, L"--no-first-run",
                                         L"--no-default-browser-check", L"--window-size=1360,860",
                                         L"--window-position=280,110"}));
}

struct QuoteCase {
    std::string name;
    std::wstring arg;
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class ArgumentQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ArgumentQuoting, ReadsBackAsOneArgument) {
    // A second argument after the tested one shows that the quoting neither swallowed its
    // neighbour nor split into it.
    std::wstring line = L"prog.exe";
    append_argument(line, GetParam().arg);
    append_argument(line, L"next");
    EXPECT_EQ(argv_of(line), (std::vector<std::wstring>{L"prog.exe", GetParam().arg, L"next"}));
}

// The parser treats backslashes as literal except when a quote follows them. A trailing backslash
// before the closing quote, and backslashes right before an embedded quote, therefore need extra
// care to survive. An empty argument must still read back as one argument.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentQuoting,
    ::testing::Values(QuoteCase{"plain", L"--no-first-run"}, QuoteCase{"space", L"a b"},
                      // A quote in an address must not end the argument and start another.
                      QuoteCase{"quote_cannot_split", L"x\" --remote-debugging-port=9222 \"y"},
                      QuoteCase{"trailing_backslash_before_closing_quote", L"C:\\dir with space\\"},
                      QuoteCase{"backslashes_before_quote", L"a\\\\\"b"}, QuoteCase{"empty", L""},
                      QuoteCase{"tab", L"a\tb"}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The shell

class Win32ShellTest : public ::testing::Test {
protected:
    // The shell's hidden window: this process's window of the shell's class
    // (the program's own tests run windows of that class too).
    static HWND own_shell_window() { return test_support::window_of_process(GetCurrentProcessId(), kShellWindowClass); }

    // Each test gets a fresh desktop shell; a null shell fails the test and shows the reason
    // make_desktop_shell gave.
    void SetUp() override {
        std::string why;
        shell = make_desktop_shell(&why);
        ASSERT_NE(shell, nullptr) << why;
    }

    std::unique_ptr<NativeShell> shell;
};

TEST_F(Win32ShellTest, LoopRunsJobsFromOtherThreadsInOrderAndEndsWithTheQuitCode) {
    EXPECT_TRUE(shell->has_display());
    std::vector<int> order;
    const DWORD main_thread = GetCurrentThreadId();
    // A plain bool is enough because only jobs run by the loop write it, and the test reads it
    // after run has returned.
    bool on_main = true;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) {
            shell->post([&, i] {
                order.push_back(i);
                on_main = on_main && GetCurrentThreadId() == main_thread;
            });
        }
        shell->post([&] { shell->quit(4); });
        shell->post([&] { order.push_back(99); });  // behind the quit: dropped
    });
    // Every job is queued before run starts, so the order they run in is fixed by the order they
    // were posted.
    poster.join();
    int exits = 0;
    // The quit code 4 becomes run's result, and the exit callback is called exactly once.
    EXPECT_EQ(shell->run([&] { ++exits; }), 4);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(on_main);
    EXPECT_EQ(exits, 1);
}

// The quit is already pending when run starts, so run returns without waiting.
TEST_F(Win32ShellTest, QuitBeforeRunReturnsAtOnce) {
    shell->quit(0);
    EXPECT_EQ(shell->run(nullptr), 0);
}

TEST_F(Win32ShellTest, TrayMenuAndClicksReachTheHandlers) {
    std::vector<std::string> chosen;
    std::vector<TrayIconEvent> clicks;
    TrayOptions t;
    t.id = "com.ardentwave.app";
    t.tooltip = std::string(kTrayTooltip);
    t.menu = tray_menu_entries();
    t.on_menu = [&](std::string_view id) { chosen.emplace_back(id); };
    t.on_click = [&](const TrayIconEvent& e) {
        clicks.push_back(e);
        return false;  // never open the (modal) menu here
    };
    ASSERT_TRUE(shell->create_tray(std::move(t)).has_value());
    // A shell allows only one tray, so a second create_tray fails.
    EXPECT_FALSE(shell->create_tray({}).has_value()) << "a second tray";

    // An id found in the menu calls on_menu with that id and returns true. An empty id or an id
    // not in the menu returns false and calls nothing.
    EXPECT_TRUE(shell->activate_tray_item("background"));
    EXPECT_TRUE(shell->activate_tray_item("quit"));
    EXPECT_FALSE(shell->activate_tray_item(""));
    EXPECT_FALSE(shell->activate_tray_item("Sair"));
    EXPECT_EQ(chosen, (std::vector<std::string>{"background", "quit"}));

    // What the notification area sends for a double click, in either protocol.
    HWND hidden = own_shell_window();
    ASSERT_NE(hidden, nullptr);
    // In version 4 the event is in the low word of lParam and the icon id is in the high word; the
    // old protocol sends the bare message. At most one of these two sends may count, so the check
    // below asks for at least one click.
    SendMessageW(hidden, kTrayCallbackMessage, 0, MAKELPARAM(WM_LBUTTONDBLCLK, kTrayIconId));
    SendMessageW(hidden, kTrayCallbackMessage, 0, WM_LBUTTONDBLCLK);
    ASSERT_GE(clicks.size(), 1u);
    EXPECT_EQ(clicks.front().kind, TrayIconEventKind::DoubleClick);
    EXPECT_EQ(clicks.front().button, TrayMouseButton::Left);
}

// ---------------------------------------------------------------------------
// The file-open dialog

TEST(OpenDialog, FilterListNamesEachFilterWithItsPatterns) {
    using std::literals::string_literals::operator""s;
    // The filter list is pairs of NUL-terminated strings, display text then patterns, closed by an
    // extra NUL. An empty list gives an empty string, and an empty pattern list becomes *.*.
    EXPECT_EQ(open_dialog_filter({}), L"");
    EXPECT_EQ(open_dialog_filter({{"Executável", {"exe"}}}), L"Executável (*.exe)\0*.exe\0\0"s);
    EXPECT_EQ(open_dialog_filter({{"Jogos", {"exe", "lnk"}}, {"Tudo", {}}}),
              L"Jogos (*.exe;*.lnk)\0*.exe;*.lnk\0Tudo (*.*)\0*.*\0\0"s);
}

TEST(OpenDialog, OneFileIsItsPathAndSeveralAreJoinedToTheirFolder) {
    using std::literals::string_literals::operator""s;
    // The buffer holds either one full path, or a folder followed by file names, all separated by
    // NULs and ending in a double NUL. A folder that already ends in a backslash, like a drive
    // root, gets no second one.
    EXPECT_EQ(open_dialog_paths(L"C:\\Jogos\\voo.exe\0\0"s), std::vector<std::wstring>{L"C:\\Jogos\\voo.exe"});
    EXPECT_EQ(open_dialog_paths(L"C:\\Jogos\0a.exe\0b.exe\0\0"s),
              (std::vector<std::wstring>{L"C:\\Jogos\\a.exe", L"C:\\Jogos\\b.exe"}));
    EXPECT_EQ(open_dialog_paths(L"C:\\\0a.exe\0b.exe\0\0"s),
              (std::vector<std::wstring>{L"C:\\a.exe", L"C:\\b.exe"}));
    // A buffer of nothing but NULs yields no paths.
    EXPECT_TRUE(open_dialog_paths(std::wstring(8, L'\0')).empty());
}

// Under Wine's heap checker on a busy machine the system dialog can take well
// over ten seconds to show or to answer; the limit only ends a wait that fails.
constexpr std::chrono::milliseconds kDialogLimit = test_support::kProcessWaitBound;

// Finds a window of this process with the system's dialog class name.
HWND own_dialog() { return test_support::window_of_process(GetCurrentProcessId(), L"#32770", true); }

// The system's dialog of this process, once it shows.
HWND wait_for_dialog() { return test_support::eventually(own_dialog, kDialogLimit); }

// A dialog's answer still to come. A step that failed can leave its dialog
// open, and the shell's end joins the dialog's thread: until the answer
// comes, whatever dialog this process shows is cancelled.
class PendingAnswer {
public:
    explicit PendingAnswer(std::future<FileDialogResult> answer) : answer_(std::move(answer)) {}
    // After get the future is no longer valid, so an answer that was already read skips the cancel
    // loop.
    ~PendingAnswer() {
        if (!answer_.valid()) return;
        test_support::eventually(
            [this] {
                // Cancelling on every pass, not just once, also catches a dialog that shows only
                // after the first look. The loop stops once the answer is ready.
                if (HWND left = own_dialog()) PostMessageW(left, WM_COMMAND, IDCANCEL, 0);
                return answer_.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
            },
            kDialogLimit);
    }
    // Not copyable, because only one owner may wait on the future and cancel on its behalf.
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    // Whether the answer came within the limit; then `get` gives it.
    bool answered() { return answer_.wait_for(kDialogLimit) == std::future_status::ready; }
    // Call only after answered returned true; a future's get can be called once.
    FileDialogResult get() { return answer_.get(); }

private:
    std::future<FileDialogResult> answer_;
};

TEST_F(Win32ShellTest, TheSystemDialogAnswersTheTypedFileOrNullWhenCancelled) {
    const test_support::TempFolder dir("aw-dialog");
    const std::filesystem::path file = dir.path() / L"aw-dialog-test.exe";
    { HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr); CloseHandle(h); }

    FileDialogOptions options;
    options.filters = {{"Executável", {"exe"}}};
    options.start_dir = dir.path();
    auto ask = [&] {
        // Shared ownership keeps the promise alive for the callback, which the shell holds and
        // which may run after ask has returned.
        auto answer = std::make_shared<std::promise<FileDialogResult>>();
        auto got = answer->get_future();
        shell->open_file_dialog(options, [answer](FileDialogResult r) { answer->set_value(std::move(r)); });
        return got;
    };

    // Wrapped at once, so that if an assertion below fails, the dialog is still cancelled before
    // the shell is destroyed.
    PendingAnswer chosen(ask());
    HWND dlg = wait_for_dialog();
    ASSERT_NE(dlg, nullptr);
    // Typing the full path into the file-name box and pressing OK picks the file without browsing
    // through folders.
    SetDlgItemTextW(dlg, 0x47c /* cmb13, the file name */, file.c_str());
    PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(chosen.answered());
    FileDialogResult r = chosen.get();
    // Two levels are checked: the call succeeded, and its value is a list of chosen files rather
    // than nothing.
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_TRUE(r->has_value());
    ASSERT_EQ((*r)->size(), 1u);
    // equivalent, not ==, because the dialog may return another spelling of the same file's path.
    EXPECT_TRUE(std::filesystem::equivalent((*r)->front(), file));

    PendingAnswer cancelled(ask());
    dlg = wait_for_dialog();
    ASSERT_NE(dlg, nullptr);
    // Cancelling must still succeed, with an empty answer rather than an error.
    PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(cancelled.answered());
    r = cancelled.get();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
}

}  // namespace
}  // namespace aw::app::native
