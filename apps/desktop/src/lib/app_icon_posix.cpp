// The window icon of the Linux build: the drawn default icon.
#include "lib/app_context.hpp"
#include "lib/native/native_shell.hpp"

namespace aw::app {

WindowIcon program_window_icon() {
    return WindowIcon([] { return native::default_icon(native::kWindowIconSize); });
}

}  // namespace aw::app
