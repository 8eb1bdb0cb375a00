// The program's window and tray, built from its configuration and wired to
// the visibility flag and the tray's controller.

#include <utility>

#include <fmt/format.h>

#include "lib/data_folder.hpp"
#include "lib/native/native_shell.hpp"

namespace aw::app::native {

namespace {

constexpr std::uint32_t kTrayIconSize = 64;
constexpr std::string_view kIcons = "icons";

// The tray's icon file, written in <data>/icons as every file of the data
// folder is: a link at the folder or at the file's name is refused, and
// nothing is written through it.
Result<std::filesystem::path> write_icon_file(const DataFolder& data, std::string_view file_name,
                                              std::string_view bytes) {
    const std::filesystem::path icons = data.path / kIcons;
    auto folder = open_in_data_folder(data, kIcons, true);
    if (!folder) {
        if (folder.error() == win::codes::stopped_on_symlink)
            return fail(CoreError::io(IoError::other(fmt::format(
                "a pasta {} é um link ou junção que leva a outro lugar; nada foi gravado nela", path_text(icons)))));
        return fail(CoreError::io(
            IoError::other(fmt::format("{}: {}", path_text(icons), win::os_error_text(folder.error())))));
    }
    auto written = folder->replace_file(file_name, bytes);
    if (written) return folder->real_path();
    // Which of the two names (the file, or the one it is first written under) holds the link.
    std::string name(file_name);
    if (folder->check_file(name)) name += ".tmp";
    const std::string where = path_text(icons / path_from_utf8(name));
    if (written.error() == win::codes::stopped_on_symlink)
        return fail(CoreError::io(
            IoError::other(fmt::format("{} é um link que leva a outro lugar; nada foi gravado", where))));
    return fail(CoreError::io(IoError::other(fmt::format("{}: {}", where, win::os_error_text(written.error())))));
}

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
    t.write_icon = [data](std::string_view file_name, std::string_view bytes) {
        return write_icon_file(data, file_name, bytes);
    };
    t.on_menu = [&controller](std::string_view id) { controller.on_tray_menu(id); };
    t.on_click = [&controller](const TrayIconEvent& event) { return controller.on_tray_click(event); };
    return shell.create_tray(std::move(t));
}

}  // namespace aw::app::native
