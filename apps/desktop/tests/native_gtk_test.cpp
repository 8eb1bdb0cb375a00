// The Linux window and tray on a real (virtual) display. ctest runs each case
// under xvfb-run; by hand without a display the cases skip.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aw/common/log.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "lib/app_context.hpp"
#include "lib/folders.hpp"
#include "lib/native/native_shell.hpp"
#include "lib/tray_menu.hpp"
#include "lib/window_state.hpp"

namespace aw::app::native {
namespace {

// A data: URL lets the webview show a page without files or network. The # of the background
// colour is percent-encoded because a bare # would start the URL's fragment.
constexpr const char* kPage =
    "data:text/html,<!doctype html><title>t</title><body style='background:%2314213d'>Ardentwave</body>";

// True when either the X11 or the Wayland display variable is set and non-empty. An empty value
// counts as no display, so SetUp skips instead of failing.
bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return true;
    }
    return false;
}

// Scans every GTK toplevel and returns the last one whose title equals title exactly, or nullptr
// if none does. Only the list nodes are freed afterwards; the windows stay with GTK.
GtkWindow* find_toplevel(const char* title) {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        auto* w = GTK_WINDOW(l->data);
        const char* t = gtk_window_get_title(w);
        // Windows without a title give a null pointer, which is skipped before a std::string is
        // built from it.
        if (t != nullptr && std::string(t) == title) found = w;
    }
    g_list_free(all);
    return found;
}

// Lets the toolkit handle what is pending, for at most `limit`, until `done`.
template <class Pred>
bool pump_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The deadline uses the steady clock, so changes to the wall clock can neither shorten nor
    // stretch the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The predicate is tested before the deadline, so a condition that is already true returns
        // true without running a single iteration.
        if (std::chrono::steady_clock::now() > end) return false;
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        // Sleeps 5 ms only while still not done, which keeps the wait from spinning on an idle
        // loop.
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Each test gets a fresh shell. SetUp skips when there is no display and otherwise fails the test
// if the native module cannot be made.
class GtkShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!has_display()) GTEST_SKIP() << "no display";
        // With a display the module must load: a load failure is a fault.
        std::string why;
        // On failure make_desktop_shell fills why, which the assertion prints.
        shell = make_desktop_shell(&why);
        ASSERT_NE(shell, nullptr) << why;
    }

    // Opens the main window with the program's sizes. on_event records each event in order, then
    // hands it to on_main_window_event together with the shared visible flag, so tests can check
    // both the events and the flag. The handler dereferences shell->main_window() without a null
    // check.
    Result<void> open_window() {
        WindowOptions o;
        o.title = "Ardentwave";
        o.width = 1360;
        o.height = 860;
        o.min_width = 1100;
        o.min_height = 700;
        o.icon = default_icon(64);
        // url is a callable that returns the page, not a string.
        o.url = [] { return std::string(kPage); };
        o.on_event = [this](WindowEventKind event) {
            events.push_back(event);
            return on_main_window_event(visible, *shell->main_window(), event);
        };
        return shell->create_window(std::move(o));
    }

    // Outlives the shell, whose window and tray keep files in it.
    test_support::TempFolder dir_{"aw-gtk"};
    std::unique_ptr<NativeShell> shell;
    // Starts true to match a window that opens shown; closing the window clears it and showing it
    // sets it again.
    VisibleFlag visible{true};
    std::vector<WindowEventKind> events;
};

// Size and visibility are read only after the window is mapped, and mapping needs the event loop
// to run.
TEST_F(GtkShellTest, WindowOpensAtItsSizeAndCannotShrinkBelowTheMinimum) {
    ASSERT_TRUE(open_window().has_value());
    ASSERT_NE(shell->main_window(), nullptr);
    GtkWindow* w = find_toplevel("Ardentwave");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)); }));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(w)));

    gint width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    EXPECT_EQ(width, 1360);
    EXPECT_EQ(height, 860);

    // Asks for 200x200, far below the 1100x700 minimum. The wait ends once the allocation has
    // shrunk from 1360, which shows the resize was applied; the size must still be at least the
    // minimum.
    gtk_window_resize(w, 200, 200);
    ASSERT_TRUE(pump_until([&] {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w), &a);
        return a.width < 1360;
    }));
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(w), &a);
    EXPECT_GE(a.width, 1100);
    EXPECT_GE(a.height, 700);

    // Any second create_window, even with default options, is refused while a main window exists.
    EXPECT_FALSE(shell->create_window({}).has_value()) << "a second main window";
}

TEST_F(GtkShellTest, ClosingHidesTheWindowAndShowingBringsItBack) {
    ASSERT_TRUE(open_window().has_value());
    GtkWindow* w = find_toplevel("Ardentwave");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)); }));

    // What the window manager's close button does.
    gtk_window_close(w);
    // The close request hides the window instead of destroying it. The only event recorded is
    // CloseRequested, and the handler clears visible.
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(w)); }));
    EXPECT_EQ(events, (std::vector<WindowEventKind>{WindowEventKind::CloseRequested}));
    EXPECT_FALSE(visible.load());
    // Not destroyed: the same window is still there.
    EXPECT_EQ(find_toplevel("Ardentwave"), w);
    ASSERT_NE(shell->main_window(), nullptr);
    // is_minimized answers false rather than an empty optional: a hidden window is not minimized,
    // and its state is known.
    EXPECT_EQ(shell->main_window()->is_minimized(), std::optional<bool>(false));

    // show_main_window sets the flag at once; the window is mapped later, through the loop.
    show_main_window(visible, shell->main_window());
    EXPECT_TRUE(visible.load());
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)); }));

    // hide and show on the window report success directly, and each takes effect once events are
    // pumped.
    EXPECT_TRUE(shell->main_window()->hide());
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(w)); }));
    EXPECT_TRUE(shell->main_window()->show());
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)); }));
}

TEST_F(GtkShellTest, TrayItemsReachTheHandlerWithTheirIdsEvenWithoutAHost) {
    std::vector<std::string> chosen;
    TrayOptions t;
    t.id = "com.ardentwave.test";
    t.tooltip = std::string(kTrayTooltip);
    t.menu = tray_menu_entries();
    t.icon = default_icon(32);
    // Records the ids the handler receives, in order.
    t.on_menu = [&](std::string_view id) { chosen.emplace_back(id); };
    // Xvfb has no notification area: building the tray still succeeds.
    ASSERT_TRUE(shell->create_tray(std::move(t)).has_value());

    EXPECT_TRUE(shell->activate_tray_item("game"));
    EXPECT_TRUE(shell->activate_tray_item("quit"));
    // An unknown id and the empty id both return false and never reach the handler, so chosen
    // holds only the two valid ids.
    EXPECT_FALSE(shell->activate_tray_item("Sair"));
    EXPECT_FALSE(shell->activate_tray_item(""));
    EXPECT_EQ(chosen, (std::vector<std::string>{"game", "quit"}));
}

// The poster thread may post before run starts; the test expects the same result either way.
TEST_F(GtkShellTest, LoopRunsJobsPostedFromOtherThreadsAndEndsWithTheQuitCode) {
    ASSERT_TRUE(open_window().has_value());
    std::vector<int> order;
    const auto main_thread = std::this_thread::get_id();
    // A plain bool is enough here: only jobs on the main thread write it, and it is read after run
    // returns and the poster is joined.
    bool on_main = true;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) {
            shell->post([&, i] {
                order.push_back(i);
                on_main = on_main && std::this_thread::get_id() == main_thread;
            });
        }
        shell->post([&] { shell->quit(5); });
        // Jobs queued after the quit job are not run, so 99 never reaches order.
        shell->post([&] { order.push_back(99); });  // behind the quit: dropped
    });
    int exits = 0;
    // run calls its callback once as the loop ends and returns the code given to quit.
    const int code = shell->run([&] { ++exits; });
    poster.join();
    EXPECT_EQ(code, 5);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(on_main);
    EXPECT_EQ(exits, 1);
}

// The program's wiring: the configured window and the tray's controller. A
// closed window comes back through the tray's "open"; "quit" ends the loop.
TEST_F(GtkShellTest, ProgramWindowAndTrayWorkTogether) {
    // Each emit is stored as the event name followed by its payload.
    std::vector<std::string> log;
    TrayController tray(visible, TrayController::Hooks{
                                     .find_window = [this] { return shell->main_window(); },
                                     .emit = [&](std::string_view e, std::string p) { log.push_back(std::string(e) + p); },
                                     .exit_routine = [&] { log.push_back("exit_routine"); },
                                     .exit_app = [this](int code) { shell->quit(code); },
                                 });
    AppContext context;
    // Same id-free sizes as open_window: 1360x860, with a 1100x700 minimum.
    context.window = WindowConfig{"main", "Ardentwave", 1360, 860, 1100, 700, true, true};
    context.icon = default_icon(64);
    ASSERT_TRUE(open_main_window(*shell, context, visible, [] { return std::string(kPage); },
                                 DataFolder{dir_ / "data"})
                    .has_value());
    ASSERT_TRUE(open_tray(*shell, "com.ardentwave.test", tray, DataFolder{dir_ / "data"}).has_value());
    GtkWindow* w = find_toplevel("Ardentwave");
    ASSERT_NE(w, nullptr);

    // The nested post runs the inner job on a later turn of the loop, after the close has been
    // handled. The inner job then checks the hidden state, reopens the window through "open" and
    // closes it again. "background" shows it again and emits navigate to the processes page.
    // "quit" runs exit_routine and then exit_app, so run returns 0.
    shell->post([&] {
        gtk_window_close(w);
        shell->post([&] {
            EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(w)));
            EXPECT_FALSE(visible.load());
            shell->activate_tray_item("open");
            EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(w)));
            EXPECT_TRUE(visible.load());
            gtk_window_close(w);
            shell->activate_tray_item("background");
            EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(w)));
            shell->activate_tray_item("quit");
        });
    });
    int exits = 0;
    EXPECT_EQ(shell->run([&] { ++exits; }), 0);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(log, (std::vector<std::string>{R"(navigate{"intent":"background","page":"processes"})", "exit_routine"}));
    // Still true because "background" showed the window again and quitting does not hide it.
    EXPECT_TRUE(visible.load());
}

// The tray's icon file goes under <data>/icons as every file of the data
// folder does, never through a link: with one planted where it goes (as the
// folder, or at the file's name: to a file, dangling, or a second hard link
// of a file elsewhere) the tray still opens, with the stock icon, the log
// says where, and nothing outside is written.
enum class IconEntry { Plain, IconsFolderLink, FileLink, DanglingLink, HardLink };

// Names the cases both in failure messages and in the generated test names. The empty string is
// reached only for values outside the enum.
std::string icon_entry_name(IconEntry e) {
    switch (e) {
        case IconEntry::Plain: return "Plain";
        case IconEntry::IconsFolderLink: return "IconsFolderLink";
        case IconEntry::FileLink: return "FileLink";
        case IconEntry::DanglingLink: return "DanglingLink";
        case IconEntry::HardLink: return "HardLink";
    }
    return "";
}
// The hook GoogleTest looks up to print an IconEntry parameter.
void PrintTo(IconEntry e, std::ostream* os) { *os << icon_entry_name(e); }

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same shell fixture, run once for each IconEntry.
class TrayIconFile : public GtkShellTest, public ::testing::WithParamInterface<IconEntry> {};

TEST_P(TrayIconFile, IsWrittenOnlyInTheDataFolder) {
    namespace fs = std::filesystem;
    const fs::path data = dir_ / "data";
    const fs::path outside = dir_ / "fora";
    const fs::path icon = data / "icons" / "ardentwave-tray.png";
    fs::create_directories(outside);
    fs::create_directories(data / "icons");
    // The file outside holds known contents, so any write through a planted link would change
    // them.
    std::ofstream(outside / "alvo.png", std::ios::binary) << "original";
    std::error_code ec;
    switch (GetParam()) {
        case IconEntry::Plain: break;
        case IconEntry::IconsFolderLink:
            // The empty icons folder is removed first, because a link cannot be created where a
            // directory already exists.
            fs::remove(data / "icons");
            fs::create_directory_symlink(outside, data / "icons", ec);
            break;
        case IconEntry::FileLink: fs::create_symlink(outside / "alvo.png", icon, ec); break;
        case IconEntry::DanglingLink: fs::create_symlink(outside / "novo.png", icon, ec); break;
        case IconEntry::HardLink: fs::create_hard_link(outside / "alvo.png", icon, ec); break;
    }
    // ec holds the result of whichever link call ran; a failure stops the case before the tray is
    // opened.
    ASSERT_FALSE(ec) << ec.message();
    // Collects log records while it lives, so the warning can be searched for below.
    aw::log::CaptureSink log;
    // Empty hooks are enough, since only the writing of the icon file is checked.
    TrayController tray(visible, TrayController::Hooks{});
    ASSERT_TRUE(open_tray(*shell, "com.ardentwave.test", tray, DataFolder{data}).has_value());

    std::vector<std::string> in_outside;
    // Afterwards the outside folder must contain only alvo.png with its original bytes. That means
    // the dangling link created no file there, and neither the symbolic link nor the hard link
    // overwrote the file.
    for (const auto& e : fs::directory_iterator(outside)) in_outside.push_back(e.path().filename().string());
    EXPECT_EQ(in_outside, std::vector<std::string>{"alvo.png"});
    EXPECT_EQ(read_bytes(outside / "alvo.png"), "original");
    std::vector<std::string> warned;
    for (const auto& r : log.records())
        if (r.message == "ícone da bandeja não gravado") warned.push_back(r.fields_json);
    if (GetParam() == IconEntry::Plain) {
        // With no link planted, the icon is written as a PNG (its first eight bytes are the PNG
        // signature), and no warning is logged.
        EXPECT_EQ(read_bytes(icon).substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_TRUE(warned.empty());
        return;
    }
    // Every linked case logs exactly one warning. It names the icons folder when the folder itself
    // is the link, and the icon file otherwise.
    ASSERT_EQ(warned.size(), 1u);
    const std::string where = GetParam() == IconEntry::IconsFolderLink ? (data / "icons").string() : icon.string();
    EXPECT_NE(warned[0].find(where), std::string::npos) << warned[0];
    EXPECT_NE(warned[0].find("leva a outro lugar"), std::string::npos) << warned[0];
}

// Each case is named after its enum value through icon_entry_name.
INSTANTIATE_TEST_SUITE_P(Entries, TrayIconFile,
                         ::testing::Values(IconEntry::Plain, IconEntry::IconsFolderLink, IconEntry::FileLink,
                                           IconEntry::DanglingLink, IconEntry::HardLink),
                         [](const auto& info) { return icon_entry_name(info.param); });

// A quit issued before run makes run return that code at once; a null exit callback is accepted.
TEST_F(GtkShellTest, QuitBeforeRunReturnsAtOnce) {
    shell->quit(0);
    EXPECT_EQ(shell->run(nullptr), 0);
}

// The chooser the shell opened: a file chooser dialog among the toplevels.
GtkFileChooser* find_chooser() {
    // Returns the last visible file chooser dialog among the toplevels; hidden dialogs are
    // skipped.
    GtkFileChooser* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_FILE_CHOOSER(l->data);
    g_list_free(all);
    return found;
}

TEST_F(GtkShellTest, TheFileChooserFiltersExecutablesInAnyCaseAndAnswersTheChoiceOrNull) {
    const std::filesystem::path dir = dir_ / "chooser";
    std::filesystem::create_directories(dir);
    const std::filesystem::path exe = dir / "Voo.EXE";
    // The mixed-case name checks that the lowercase pattern "exe" matches whatever the case.
    std::ofstream(exe) << "MZ";
    ASSERT_TRUE(open_window().has_value());

    FileDialogOptions options;
    options.filters = {{"Executável", {"exe"}}};
    options.start_dir = dir;
    std::optional<FileDialogResult> answer;
    shell->open_file_dialog(options, [&](FileDialogResult r) { answer = std::move(r); });
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(pump_until([&] { return (chooser = find_chooser()) != nullptr; }));
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "Executável");
    // Only the display name is set in contains, so the filter judges each entry by its name alone.
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    for (const char* name : {"voo.exe", "Voo.EXE", "jogo.Exe"}) {
        info.display_name = name;
        EXPECT_TRUE(gtk_file_filter_filter(filter, &info)) << name;
    }
    info.display_name = "leia.txt";
    EXPECT_FALSE(gtk_file_filter_filter(filter, &info));

    // The selection can arrive only after the folder has loaded, so the test waits until the
    // chooser reports a file before accepting.
    ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, exe.c_str()));
    ASSERT_TRUE(pump_until([&] {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        const bool some = files != nullptr;
        g_slist_free_full(files, g_free);
        return some;
    }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
    // Accepting gives a successful result holding exactly the one chosen path.
    ASSERT_TRUE(*answer);
    ASSERT_TRUE(answer->value().has_value());
    EXPECT_EQ(answer->value()->size(), 1u);
    EXPECT_EQ(answer->value()->front(), exe);

    answer.reset();
    shell->open_file_dialog(options, [&](FileDialogResult r) { answer = std::move(r); });
    ASSERT_TRUE(pump_until([&] { return (chooser = find_chooser()) != nullptr; }));
    // Cancelling still gives a successful result, but with no value: this is the null answer.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    EXPECT_FALSE(answer->value().has_value());
    std::filesystem::remove_all(dir);
}


}  // namespace
}  // namespace aw::app::native
