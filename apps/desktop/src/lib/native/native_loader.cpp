// The Linux window and tray layer lives in a module of its own
// (libaw_native_gtk.so beside the program) with GTK, WebKitGTK and the
// indicator behind it: about 40 MiB of shared libraries that a headless
// program, a program without a display and the core's tests never load.

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "aw/common/log.hpp"
#include "lib/native/native_shell.hpp"

namespace aw::app::native {

namespace {

// The module logs through the program's aw::log::emit. A program that never
// logs itself would leave it out of its link (and so out of its exports), and
// the module would fail to load: this reference keeps it in every program
// that can load the module.
[[gnu::used]] const auto kModuleLogs = &aw::log::emit;

using Factory = NativeShell* (*)(std::string*);
constexpr const char* kFactory = "aw_native_gtk_make_shell";
constexpr const char* kModule = "libaw_native_gtk.so";

bool has_display_variable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

Factory load_factory(std::string* why) {
    // The program's own folder, never the library search path: the module
    // must be the one built with this program.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto module = (ec ? std::filesystem::path(kModule) : self.parent_path() / kModule);
    // The module takes the core's symbols from the program (exported for it).
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        if (why != nullptr) *why = std::string("a camada de janela não carregou: ") + (error ? error : kModule);
        return nullptr;
    }
    // Kept loaded for the rest of the process: GTK cannot be unloaded.
    return reinterpret_cast<Factory>(::dlsym(handle, kFactory));
}

}  // namespace

std::unique_ptr<NativeShell> make_desktop_shell(std::string* why) {
    if (!has_display_variable()) {
        if (why != nullptr) *why = "não foi possível abrir o display";
        return nullptr;
    }
    static const Factory factory = load_factory(why);
    if (factory == nullptr) {
        if (why != nullptr && why->empty()) *why = "a camada de janela não carregou";
        return nullptr;
    }
    return std::unique_ptr<NativeShell>(factory(why));
}

}  // namespace aw::app::native
