// The window module loads in a program that does nothing but open the shell:
// the core symbols it takes from the program (the logging among them) must be
// there even when nothing else in the program uses them. A plain program, not
// a GoogleTest one: the test framework's own link pulls in much of the core
// and would hide a missing symbol. Exit 0: loaded; 77: no display (skipped);
// 1: the module failed to load.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/native/native_shell.hpp"

int main() {
    bool display = false;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        display = display || (v != nullptr && *v != '\0');
    }
    if (!display) {
        std::puts("skipped: no display");
        return 77;
    }
    std::string why;
    const auto shell = aw::app::native::make_desktop_shell(&why);
    if (shell == nullptr) {
        std::printf("the window module did not load: %s\n", why.c_str());
        return 1;
    }
    std::puts("the window module loaded");
    return 0;
}
