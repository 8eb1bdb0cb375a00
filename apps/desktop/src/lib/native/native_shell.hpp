#pragma once
// The native layer under the shell: the window "main" showing the front end,
// the tray icon with its menu, and the event loop on the main thread. Three
// implementations: GTK 3 + WebKitGTK + Ayatana AppIndicator (Linux), the
// notification area plus an Edge app window (Windows), and a headless one
// with neither window nor tray. What the window and tray *mean* (the flag,
// the menu's actions) lives in window_state and tray_menu, not here.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/error.hpp"
#include "lib/app_context.hpp"
#include "lib/folders.hpp"
#include "lib/tray_menu.hpp"
#include "lib/window_state.hpp"

namespace aw::app::native {

// The image type lives with the application context, whose default window
// icon it holds; the native layer names it as its own.
using aw::app::IconImage;

struct WindowOptions {
    std::string title;
    std::uint32_t width = 0;  // inner size, logical pixels
    std::uint32_t height = 0;
    std::uint32_t min_width = 0;
    std::uint32_t min_height = 0;
    bool resizable = true;
    bool center = true;
    std::optional<IconImage> icon;

    // The address to open, called each time the page is (re)opened. Linux: the
    // loopback URL carrying the access secret, which stays in this process.
    // Windows: a URL with a token good for one exchange, since it passes on
    // Edge's command line; a new one for each launch.
    std::function<std::string()> url;
    // Windows: the data folder, where Edge keeps its own profile
    // (<data>\webview), and whether the program runs elevated (the profile is
    // then under ProgramData).
    DataFolder data;

    // Called on the main thread for each window event; returns whether a close
    // request must be cancelled (on_main_window_event's answer).
    std::function<bool(WindowEventKind)> on_event;
};

struct TrayOptions {
    std::string id;       // the application identifier; names the indicator on Linux
    std::string tooltip;  // kTrayTooltip
    std::span<const TrayMenuEntry> menu;
    std::optional<IconImage> icon;  // none: a stock icon
    // Linux: writes the icon's file (`file_name`, a PNG of `bytes`) where the
    // indicator host reads it, and gives that folder; an error (a stock icon
    // is shown then) otherwise. Unset: a stock icon.
    std::function<Result<std::filesystem::path>(std::string_view file_name, std::string_view bytes)> write_icon;

    // Called on the main thread with the chosen item's id.
    std::function<void(std::string_view id)> on_menu;
    // Called on the main thread for each mouse event on the icon; returns
    // whether the menu should open (TrayController::on_tray_click).
    std::function<bool(const TrayIconEvent&)> on_click;
};

// The system's file-open dialog, the one shell dialog the page may open.
struct FileDialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot, e.g. "exe"
};
struct FileDialogOptions {
    bool multiple = false;
    bool directory = false;
    std::vector<FileDialogFilter> filters;
    std::string title;
    std::filesystem::path start_dir;  // empty: the toolkit's own choice
};
// The chosen paths (one unless `multiple`), or none when the user cancelled.
using FileDialogResult = Result<std::optional<std::vector<std::filesystem::path>>>;
using FileDialogDone = std::move_only_function<void(FileDialogResult)>;

// What a shell without a window answers: the page then asks for the path as text.
inline constexpr std::string_view kNoDialogWindow = "sem janela para o diálogo de arquivos";

class NativeShell {
public:
    using Job = std::move_only_function<void()>;

    virtual ~NativeShell() = default;

    // Whether this shell shows a window and a tray at all.
    virtual bool has_display() const noexcept = 0;

    // Both on the main thread, before or inside run(). The headless shell
    // accepts them and does nothing. A tray whose host is missing (a desktop
    // without a notification area) only warns; failing to build the menu or
    // the icon is an error.
    virtual Result<void> create_window(WindowOptions options) = 0;
    virtual Result<void> create_tray(TrayOptions options) = 0;

    // The window "main"; null when there is none (headless, or not yet made).
    virtual MainWindow* main_window() noexcept = 0;

    // Runs the event loop on the calling thread (the main thread) until quit();
    // jobs posted before it run first, in order. When the loop has ended,
    // `on_exit_requested` runs once on that thread (the shell's exit-requested
    // event) while the window still exists; then the tray icon goes away (and
    // on Windows the Edge window is closed). Returns the code given to quit().
    virtual int run(std::function<void()> on_exit_requested) = 0;

    // Any thread: runs `job` on the main thread, in posting order. A job still
    // queued when the loop ends, or posted after, is destroyed without running.
    virtual void post(Job job) = 0;

    // Any thread: ends the loop with `code`. Before run() it makes run() return at once.
    virtual void quit(int code) = 0;

    // What choosing the item in the toolkit's menu does, for tests of the
    // native wiring; false when there is no tray or no such item.
    virtual bool activate_tray_item(std::string_view id) = 0;

    // Main thread: what the window's close button does (a close request the
    // window-event handler sees); false when there is no window.
    virtual bool close_main_window() = 0;

    // Main thread: shows the file-open dialog and calls `done` exactly once
    // with the answer, from the main thread or the dialog's own thread (so
    // `done` must be safe to call from any thread). Without a window it
    // answers at once with the Invalid error kNoDialogWindow.
    // (Inline: the window module loaded at run time needs nothing more of the program.)
    virtual void open_file_dialog(FileDialogOptions, FileDialogDone done) {
        done(fail(CoreError::invalid(std::string(kNoDialogWindow))));
    }

    // Whether the page runs in another program (Edge on Windows), so that this
    // shell sees none of its window's events and the page's own visibility
    // reports stand for them.
    virtual bool page_reports_visibility() const noexcept { return false; }
};

std::unique_ptr<NativeShell> make_headless_shell();

// The platform's windowing shell; none when it cannot start (Linux without a
// display), and the reason in `why`.
std::unique_ptr<NativeShell> make_desktop_shell(std::string* why = nullptr);

// The shell the program runs with: headless when asked for, or when the
// platform's shell cannot start (then it says why on stderr).
std::unique_ptr<NativeShell> make_native_shell(bool headless);

// ---------------------------------------------------------------------------
// The program's window and tray on a shell (no-ops on the headless one).

// The window "main" of the application context: its configuration (title,
// inner and minimum sizes, centred) and its default window icon, showing
// `url`; its events move `visible` through on_main_window_event, so closing
// it hides it. On Windows `url` is called for every start of Edge and must
// give a one-time token each time.
Result<void> open_main_window(NativeShell& shell, const AppContext& context, VisibleFlag& visible,
                              std::function<std::string()> url, const DataFolder& data);

// The tray icon: tooltip "Ardentwave", the menu of tray_menu_entries(), items
// and clicks handed to `controller`, which must outlive the shell's loop.
// `identifier` names the indicator on Linux; the icon file goes under
// <data>/icons there, reached as every file of the data folder is, never
// through a link.
Result<void> open_tray(NativeShell& shell, std::string_view identifier, TrayController& controller,
                       const DataFolder& data);

// The program's own icon, drawn at `size` pixels; used where the executable
// carries none and for the Linux window and tray.
IconImage default_icon(std::uint32_t size);

// The drawn window icon's size: large enough for the window managers' and task
// switchers' sizes.
inline constexpr std::uint32_t kWindowIconSize = 128;

}  // namespace aw::app::native
