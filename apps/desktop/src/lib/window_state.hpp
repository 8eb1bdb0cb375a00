#pragma once
// The main window's visibility as the rest of the program sees it: one flag,
// `main_window_visible`, driven by the real window's events, read by the
// metrics callback so that no sample is serialised or sent while nobody can
// see it. Kept apart from the toolkit so that tests drive it directly.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace aw::app {

// The window events the shell reacts to, as the native layer reports them.
// "Resized" also stands for a change of the minimised state, which is how
// toolkits that have no resize on minimising (GTK) report it.
enum class WindowEventKind : std::uint8_t { CloseRequested, Resized, Other };

// What the shell needs of the main window. Every call runs on the main thread
// and says whether the toolkit did it.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual bool show() = 0;
    virtual bool unminimize() = 0;
    virtual bool focus() = 0;
    virtual bool hide() = 0;
    // Whether the window is minimised; none when the toolkit cannot tell.
    virtual std::optional<bool> is_minimized() = 0;
};

// `main_window_visible` (true while the main window is shown and not
// minimised) is one atomic boolean kept by the shell. It is written on the main
// thread and read on the monitor thread once per sample; nothing else is
// published through it, so the functions below use relaxed ordering.
using VisibleFlag = std::atomic<bool>;

// The window-event handler. A close request is refused: the flag drops and the
// window hides (a failure to hide changes nothing). A resize sets the flag to
// "not minimised", or to true when the window cannot tell. Returns whether the
// toolkit must cancel the close.
bool on_main_window_event(VisibleFlag& flag, MainWindow& window, WindowEventKind event);

// Shows, un-minimises and focuses the window, each tried even when the one
// before failed, after raising the flag. `window` is null when there is none
// (headless): then only the flag is raised.
void show_main_window(VisibleFlag& flag, MainWindow* window);

// Where the page runs in another program (Edge on Windows) the shell sees no
// window events; the page reports its document's visibility instead.
void on_page_visibility(VisibleFlag& flag, bool document_visible);

// An event to every web view: its name and its JSON payload.
using EventEmitter = std::function<void(std::string_view event, std::string payload)>;

// `emit_metrics` around the monitor's serialiser: while the window is hidden
// or minimised, `serialise` is not even called. A serialiser that fails
// returns none and nothing is sent.
void emit_metrics_if_visible(const VisibleFlag& flag,
                             const std::function<std::optional<std::string>()>& serialise,
                             const EventEmitter& emit);

}  // namespace aw::app
