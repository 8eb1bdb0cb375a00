#pragma once
// The application shell and its handle: what the commands, the window and
// tray handlers, the monitor's callback and the automation reach the program
// through. It holds the managed application state (registered once by the
// setup), the events to the web views, the window's visibility flag, the
// runtime, and the run loop whose exit-requested event ends the program.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "aw/common/json.hpp"
#include "aw/win/platform.hpp"
#include "lib/app_context.hpp"
#include "lib/runtime.hpp"

namespace aw::app {

struct AppState;

// Where events to the web views go (the transport's event stream).
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual bool has_listeners() const noexcept = 0;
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
    AppShell(AppContext context, bool headless, std::unique_ptr<TaskRuntime> runtime);
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    const AppContext& context() const noexcept { return context_; }
    bool headless() const noexcept { return headless_; }
    TaskRuntime& runtime() noexcept { return *runtime_; }

    // The one managed state; registered once.
    void manage(std::shared_ptr<AppState> state);
    std::shared_ptr<AppState> state() const;

    // The machine this build acts on, once the setup has made it.
    void set_platform(win::Platform platform);
    std::optional<win::Platform> platform() const;

    // Events to every web view; a failure to send is ignored.
    void set_event_sink(std::shared_ptr<EventSink> sink);
    bool has_event_listeners() const noexcept;
    void emit(std::string_view event, const aw::ordered_json& payload) noexcept;

    // True while the main window is shown and not minimised. Starts true; a
    // headless program's page in a browser stands for the window.
    std::atomic<bool> main_window_visible{true};

    // Asks the program to end with `code` (raises the exit-requested run event).
    void exit(int code);
    // The event loop: handles run events on the calling thread until an
    // exit request has been handled, and returns its code.
    int run(const std::function<void(AppShell&, const RunEvent&)>& handler);

private:
    AppContext context_;
    bool headless_;
    std::unique_ptr<TaskRuntime> runtime_;

    mutable std::mutex mutex_;
    std::shared_ptr<AppState> state_;
    std::optional<win::Platform> platform_;
    std::shared_ptr<EventSink> sink_;

    std::mutex loop_mutex_;
    std::condition_variable loop_cv_;
    std::deque<RunEvent> events_;
};

}  // namespace aw::app
