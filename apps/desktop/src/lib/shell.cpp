#include "lib/shell.hpp"

#include <utility>

#include "lib/state.hpp"

namespace aw::app {

AppShell::AppShell(AppContext context, bool headless, std::unique_ptr<TaskRuntime> runtime)
    : context_(std::move(context)), headless_(headless), runtime_(std::move(runtime)) {}

AppShell::~AppShell() = default;

void AppShell::manage(std::shared_ptr<AppState> state) {
    std::lock_guard lock(mutex_);
    if (!state_) state_ = std::move(state);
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

void AppShell::emit(std::string_view event, const aw::ordered_json& payload) noexcept {
    std::shared_ptr<EventSink> sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (!sink || !sink->has_listeners()) return;
    try {
        sink->send(event, aw::to_compact(payload));
    } catch (...) {
        // An event that cannot be written is dropped, like one nobody receives.
    }
}

void AppShell::exit(int code) {
    {
        std::lock_guard lock(loop_mutex_);
        events_.push_back(RunEvent{RunEvent::Kind::ExitRequested, code});
    }
    loop_cv_.notify_all();
}

int AppShell::run(const std::function<void(AppShell&, const RunEvent&)>& handler) {
    for (;;) {
        RunEvent event;
        {
            std::unique_lock lock(loop_mutex_);
            loop_cv_.wait(lock, [&] { return !events_.empty(); });
            event = events_.front();
            events_.pop_front();
        }
        handler(*this, event);
        if (event.kind == RunEvent::Kind::ExitRequested) return event.code;
    }
}

}  // namespace aw::app
