// The Windows program's entry: a GUI-subsystem executable that still writes to
// the console it was started from, and names its own icon.
#include <windows.h>

#include <cstdio>

#include "lib/app.hpp"
#include "lib/app_context.hpp"

namespace {

bool has_handle(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// The program is a GUI-subsystem executable, so no console window opens for
// it. Output redirected to a pipe or a file (scripts, tests) is connected
// already; started from a console with nothing redirected, it writes to that
// console instead (the ARDENTWAVE_URL line, start-up errors).
void use_parent_console() {
    const bool out = has_handle(STD_OUTPUT_HANDLE);
    const bool err = has_handle(STD_ERROR_HANDLE);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out) (void)std::freopen("CONOUT$", "w", stdout);
    if (!err) (void)std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

int main(int argc, char** argv) {
    use_parent_console();
    // The default window icon comes from this executable's icon group.
    aw::app::set_icon_module(GetModuleHandleW(nullptr));
    aw::app::run_app(argc, argv);
}
