#pragma once
// The application context: the program's identity, its one window's
// configuration, the content security policy, the files the front end is
// served from and the default window icon. Built once, before anything else,
// from the configuration that is compiled into the program (apps/desktop/config)
// and, on Windows, the executable's icon resource.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace aw::app {

inline constexpr std::string_view kAppIdentifier = "com.ardentwave.app";
inline constexpr std::string_view kAppVersion = "0.1.0";

// A file compiled into the program: its name without extension and its text.
struct EmbeddedFile {
    std::string_view name;
    std::string_view text;
    std::string_view gzip{};  // the same bytes gzip-compressed at build time, when embedded so
};
std::span<const EmbeddedFile> embedded_config_files();
// The built front end (index.html and the files of its assets folder, by file
// name); empty in a build made before the front end was built.
std::span<const EmbeddedFile> embedded_frontend_files();

struct WindowConfig {
    std::string label;  // "main"
    std::string title;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t min_width = 0;
    std::uint32_t min_height = 0;
    bool resizable = true;
    bool center = true;
};

// One file the server hands out: "/" or "/assets/<name>".
struct ServedFile {
    std::string path;
    std::string content_type;
    std::string_view body;
    std::string_view gzip{};  // `body` compressed, sent to a client that accepts gzip
    // Content-hashed assets never change under their name: the browser may keep them.
    bool immutable = false;
};

// A square RGBA image (row-major, 4 bytes a pixel, not premultiplied).
struct IconImage {
    std::uint32_t size = 0;
    std::vector<std::uint8_t> rgba;
};

// The default window icon, made the first time it is looked at: a program
// without a window (headless) never draws it, and drawing costs more than the
// rest of the start before the server answers. Copies share the one image;
// any thread may look.
class WindowIcon {
public:
    WindowIcon() = default;
    // Made later, by `make`, on first use.
    explicit WindowIcon(std::function<IconImage()> make);
    WindowIcon& operator=(IconImage image);

    bool has_value() const noexcept { return state_ != nullptr; }
    const IconImage& operator*() const { return image(); }
    const IconImage* operator->() const { return &image(); }
    operator std::optional<IconImage>() const {
        return has_value() ? std::optional<IconImage>(image()) : std::nullopt;
    }

private:
    struct State {
        std::once_flag once;
        std::function<IconImage()> make;
        IconImage image;
    };
    const IconImage& image() const;
    std::shared_ptr<State> state_;
};

// The resource id of the executable's icon group.
inline constexpr int kAppIconResource = 32512;

struct AppContext {
    std::string identifier;    // "com.ardentwave.app": names the data folder
    std::string product_name;  // "Ardentwave"
    std::string version;       // "0.1.0"
    std::string description;   // "Ardentwave — otimização Windows com métricas reais"
    std::string package_name;  // "ardentwave": the executable's name
    WindowConfig window;
    std::string csp;
    std::vector<ServedFile> files;
    // The default window icon. Linux: the drawn icon at 128 px. Windows: the
    // icon group kAppIconResource of the icon module at the system's icon
    // size; none in a process that named no icon module.
    WindowIcon icon;
};

// Reads the compiled-in configuration. Throws when it is not the document
// the program was built with (a build mistake, not a user's), and on Windows
// when the icon module's icon cannot be loaded: std::runtime_error with
// "failed to load the default window icon from the application icon
// resource: " and the reason.
AppContext build_app_context();

// The icon build_app_context() gives the context; one source file per
// platform. Windows: that of the icon module (none when none is named);
// elsewhere the drawn icon, made on first use. Throws as build_app_context().
WindowIcon program_window_icon();

// Windows build only (app_icon_win32.cpp) from here on.
// The module (an HMODULE) whose icon group build_app_context() reads. The
// program names its own executable before it starts (main.cpp); the test
// programs carry no resources and name none, so their contexts have no icon.
void set_icon_module(void* module) noexcept;

// The icon group kAppIconResource of `module` at the system's icon size
// (SM_CXICON x SM_CYICON; 32 x 32 when either is 0 or less). Throws as
// build_app_context() does.
IconImage load_window_icon(void* module);

// The pixels of an icon (an HICON) as RGBA, at the icon's own size. Throws as
// build_app_context() does; a monochrome icon gives "monochrome icons are not
// supported".
IconImage icon_image_of(void* icon);

}  // namespace aw::app
