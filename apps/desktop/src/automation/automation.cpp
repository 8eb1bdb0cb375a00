#include "automation/automation.hpp"

#include <system_error>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "aw/common/log.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"

namespace aw::app {

namespace {

[[noreturn]] void automation_loop(std::shared_ptr<AppShell> app, std::shared_ptr<AppState> state) {
#ifndef _WIN32
    pthread_setname_np(pthread_self(), "aw-automation");
#endif
    std::this_thread::sleep_for(kAutomationStartDelay);
    for (;;) {
        automation_tick(*app, *state);
        std::this_thread::sleep_for(kAutomationTick);
    }
}

}  // namespace

void automation_tick(AppShell&, AppState&) {}

Result<void> start_automation(std::shared_ptr<AppShell> app, std::shared_ptr<AppState> state) {
    try {
        std::thread(automation_loop, std::move(app), std::move(state)).detach();
        return {};
    } catch (const std::system_error& e) {
        return fail(CoreError::io(IoError::from_error_code(e.code())));
    }
}

void emit_notification(AppShell& app, std::string_view title, std::string_view body) noexcept {
    log::info("ardentwave_lib::automation", "automação", {{"title", title}, {"body", body}});
    try {
        aw::ordered_json payload = aw::ordered_json::object();
        payload["title"] = std::string(title);
        payload["body"] = std::string(body);
        app.emit("notify", payload);
    } catch (...) {
    }
}

}  // namespace aw::app
