#include "lib/shell.hpp"

#include <utility>

#include "lib/app.hpp"
#include "lib/state.hpp"

namespace aw::app {

AppShell::AppShell(AppContext context, std::unique_ptr<native::NativeShell> native,
                   std::unique_ptr<TaskRuntime> runtime)
    : context_(std::move(context)),
      native_(std::move(native)),
      runtime_(std::move(runtime)),
      tray_(main_window_visible,
            TrayController::Hooks{
                .find_window = [this] { return native_->main_window(); },
                .emit = [this](std::string_view event, std::string payload) { emit_text(event, std::move(payload)); },
                .exit_routine = [this] { end_session_on_exit(*this); },
                .exit_app = [this](int code) { exit(code); },
            }) {}

AppShell::~AppShell() {
    // The runtime goes first: its threads, and the frames and handlers it
    // destroys (an event stream's, a command's answer), still reach the
    // event sink, the state and the native shell.
    runtime_.reset();
}

void AppShell::manage(std::shared_ptr<AppState> state) {
    std::lock_guard lock(mutex_);
    if (state_) return;
    // From here on the state reads the program's one quit flag.
    state->quitting = quitting_;
    state_ = std::move(state);
}

std::shared_ptr<AppState> AppShell::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void AppShell::set_platform(win::Platform platform) {
    std::lock_guard lock(mutex_);
    platform_ = std::move(platform);
}

std::optional<win::Platform> AppShell::platform() const {
    std::lock_guard lock(mutex_);
    return platform_;
}

void AppShell::set_event_sink(std::shared_ptr<EventSink> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

bool AppShell::has_event_listeners() const noexcept {
    std::lock_guard lock(mutex_);
    return sink_ && sink_->has_listeners();
}

std::size_t AppShell::event_listener_count() const noexcept {
    std::lock_guard lock(mutex_);
    return sink_ ? sink_->listener_count() : 0;
}

void AppShell::emit(std::string_view event, const aw::ordered_json& payload) noexcept {
    if (!has_event_listeners()) return;
    try {
        emit_text(event, aw::to_compact(payload));
    } catch (...) {
        // A payload that cannot be serialised is dropped, like one nobody receives.
    }
}

void AppShell::emit_text(std::string_view event, std::string payload) noexcept {
    std::shared_ptr<EventSink> sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (!sink || !sink->has_listeners()) return;
    sink->send(event, std::move(payload));
}

void AppShell::on_page_visibility(bool visible) {
    if (native_->page_reports_visibility()) app::on_page_visibility(main_window_visible, visible);
}

void AppShell::post(native::NativeShell::Job job) { native_->post(std::move(job)); }

void AppShell::exit(int code) {
    if (!exit_requested_.exchange(true)) exit_code_.store(code);
    quitting_->store(true);
    native_->quit(code);
}

void AppShell::quit_once(const std::function<void()>& routine) noexcept {
    quitting_->store(true);
    try {
        std::call_once(quit_once_, routine);
    } catch (...) {
        // The routine does not throw; a flag the system could not take is
        // no reason to stop the quit.
    }
}

int AppShell::run(const std::function<void(AppShell&, const RunEvent&)>& handler) {
    native_->run([&] {
        handler(*this, RunEvent{RunEvent::Kind::ExitRequested, exit_code_.load()});
    });
    return exit_code_.load();
}

}  // namespace aw::app
