// The program's window and tray, built from its configuration and wired to
// the visibility flag and the tray's controller.

#include <utility>

#include "lib/native/native_shell.hpp"

namespace aw::app::native {

namespace {

constexpr std::uint32_t kTrayIconSize = 64;
}  // namespace

Result<void> open_main_window(NativeShell& shell, const AppContext& context, VisibleFlag& visible,
                              std::function<std::string()> url, const DataFolder& data) {
    const WindowConfig& config = context.window;
    WindowOptions o;
    o.title = config.title;
    o.width = config.width;
    o.height = config.height;
    o.min_width = config.min_width;
    o.min_height = config.min_height;
    o.resizable = config.resizable;
    o.center = config.center;
    o.icon = context.icon;  // drawn here, when a window needs it
    o.url = std::move(url);
    o.data = data;
    o.on_event = [&shell, &visible](WindowEventKind event) {
        MainWindow* window = shell.main_window();
        return window != nullptr && on_main_window_event(visible, *window, event);
    };
    return shell.create_window(std::move(o));
}

Result<void> open_tray(NativeShell& shell, std::string_view identifier, TrayController& controller,
                       const DataFolder& data) {
    TrayOptions t;
    t.id = std::string(identifier);
    t.tooltip = std::string(kTrayTooltip);
    t.menu = tray_menu_entries();
    t.icon = default_icon(kTrayIconSize);
    t.icon_dir = data.path / "icons";
    t.on_menu = [&controller](std::string_view id) { controller.on_tray_menu(id); };
    t.on_click = [&controller](const TrayIconEvent& event) { return controller.on_tray_click(event); };
    return shell.create_tray(std::move(t));
}

}  // namespace aw::app::native
