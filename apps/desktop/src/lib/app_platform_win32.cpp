// The start and exit of the Windows program.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>

#include "aw/win/exit_requests.hpp"
#include "aw/win/os_queries.hpp"
#include "lib/app_platform.hpp"
#include "lib/folders.hpp"
#include "lib/runtime.hpp"
#include "lib/shell.hpp"
#include "lib/transport.hpp"

namespace aw::app {

void prepare_process() {}

void end_process_at_once(int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code);  // not reached: a process may always end itself
}

Result<ProgramPlatform> open_program_platform(std::string_view identifier) {
    ProgramPlatform out;
    out.platform = win::make_platform();
    auto base = local_data_base(out.platform.system.get());
    if (!base) return fail(std::move(base.error()));
    out.data = DataFolder{*base / path_from_utf8(identifier), win::is_elevated(*out.platform.system)};
    return out;
}

void watch_exit_requests(const std::shared_ptr<AppShell>& app, AsioRuntime&) {
    std::weak_ptr<AppShell> weak = app;
    win::watch_exit_requests([weak] {
        if (auto a = weak.lock()) a->exit(0);
    });
}

std::function<std::string()> window_address(const std::shared_ptr<HttpServer>& server) {
    // The window belongs to the shell that the server's handle keeps: a weak
    // handle here, so that the two never own each other.
    return [weak = std::weak_ptr<HttpServer>(server)] {
        const auto server = weak.lock();
        return server ? server->one_time_url() : std::string();
    };
}

void show_start_refusal(AppShell& app, const std::string& text) {
    if (app.headless()) return;
    const std::wstring wide = path_from_utf8(text).wstring();
    MessageBoxW(nullptr, wide.c_str(), L"Ardentwave", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace aw::app
