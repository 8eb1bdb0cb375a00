#pragma once
// The application shell and its handle: what the commands, the window and
// tray handlers, the monitor's callback and the automation reach the program
// through. It holds the managed application state (registered once by the
// setup), the events to the web views, the window's visibility flag, the
// tray's handlers, the runtime, and the native shell whose event loop runs on
// the main thread and whose exit-requested event ends the program.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "aw/common/json.hpp"
#include "aw/common/stop_flag.hpp"
#include "aw/win/platform.hpp"
#include "lib/app_context.hpp"
#include "lib/locks.hpp"
#include "lib/native/native_shell.hpp"
#include "lib/runtime.hpp"
#include "lib/tray_menu.hpp"

namespace aw::app {

struct AppState;

// Where events to the web views go (the transport's event stream).
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual std::size_t listener_count() const noexcept = 0;
    bool has_listeners() const noexcept { return listener_count() > 0; }
    // `data` is the payload's compact JSON text.
    virtual void send(std::string_view event, std::string data) noexcept = 0;
};

struct RunEvent {
    enum class Kind : std::uint8_t { ExitRequested };
    Kind kind = Kind::ExitRequested;
    int code = 0;
};

class AppShell : public std::enable_shared_from_this<AppShell> {
public:
    AppShell(AppContext context, std::unique_ptr<native::NativeShell> native, std::unique_ptr<TaskRuntime> runtime);
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    const AppContext& context() const noexcept { return context_; }
    // Without a display there is neither window nor tray.
    bool headless() const noexcept { return !native_->has_display(); }
    TaskRuntime& runtime() noexcept { return *runtime_; }
    native::NativeShell& native() noexcept { return *native_; }

    // The one managed state; registered once, before it is shared, and given
    // the shell's quit flag.
    void manage(std::shared_ptr<AppState> state);
    std::shared_ptr<AppState> state() const;

    // The machine this build acts on, once the setup has made it.
    void set_platform(win::Platform platform);
    std::optional<win::Platform> platform() const;

    // Events to every web view; a failure to send is ignored.
    void set_event_sink(std::shared_ptr<EventSink> sink);
    bool has_event_listeners() const noexcept;
    std::size_t event_listener_count() const noexcept;
    void emit(std::string_view event, const aw::ordered_json& payload) noexcept;
    // The same with the payload already serialised.
    void emit_text(std::string_view event, std::string payload) noexcept;

    // True while the main window is shown and not minimised. Starts true; a
    // headless program's page in a browser stands for the window.
    std::atomic<bool> main_window_visible{true};

    // The tray's and the "navigate" event's handlers over this shell's window,
    // events and exit. Main thread only.
    TrayController& tray() noexcept { return tray_; }

    // The page's own report of its visibility; it moves the flag only where
    // the page runs in another program and the shell sees no window events.
    void on_page_visibility(bool visible);

    // Any thread: runs `job` on the main thread (see NativeShell::post).
    void post(native::NativeShell::Job job);

    // Asks the program to end with `code` (raises the exit-requested run
    // event); the first request's code is the one the loop returns.
    void exit(int code);

    // The quit's routine, run once whoever asks first (the tray's quit item,
    // the elevated relaunch, an exit request of the system or of the shell):
    // a caller on another thread meanwhile waits for it to end; a later one
    // returns at once.
    void quit_once(const std::function<void()>& routine) noexcept;
    // Once an exit was requested or the quit's routine has begun.
    bool quitting() const noexcept { return quitting_->load(); }
    // The program's one quit flag, set by the same two: the state, the
    // engines and every loop that the quit stops read it (manage hands it to
    // the state).
    const std::shared_ptr<StopFlag>& quit_flag() const noexcept { return quitting_; }
    // The commands that change the machine or a stored document, counted
    // from their dispatch until their body has returned: the dispatcher
    // refuses them once the program quits (counted first, then checked), and
    // the quit waits for those already running.
    HolderCount& running_changes() noexcept { return running_changes_; }
    // Held by an elevated relaunch from its check to the quit it asks for,
    // so that two requests at once start one copy.
    std::mutex& relaunch_mutex() noexcept { return relaunch_mutex_; }
    // The event loop on the calling (main) thread: runs until an exit request,
    // hands it to `handler`, and returns its code.
    int run(const std::function<void(AppShell&, const RunEvent&)>& handler);

private:
    AppContext context_;
    std::unique_ptr<native::NativeShell> native_;
    std::unique_ptr<TaskRuntime> runtime_;
    TrayController tray_;

    mutable std::mutex mutex_;
    std::shared_ptr<AppState> state_;
    std::optional<win::Platform> platform_;
    std::shared_ptr<EventSink> sink_;

    std::atomic<bool> exit_requested_{false};
    std::atomic<int> exit_code_{0};
    std::shared_ptr<StopFlag> quitting_ = std::make_shared<StopFlag>(false);
    HolderCount running_changes_;
    std::once_flag quit_once_;
    std::mutex relaunch_mutex_;
};

}  // namespace aw::app
