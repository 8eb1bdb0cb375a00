#pragma once
// The application context: the program's identity, its one window's
// configuration, the content security policy and the files the front end is
// served from. Built once, before anything else, from the configuration that
// is compiled into the program (apps/desktop/config).

#include <cstdint>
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
};

struct AppContext {
    std::string identifier;    // "com.ardentwave.app": names the data folder
    std::string product_name;  // "Ardentwave"
    std::string version;       // "0.1.0"
    WindowConfig window;
    std::string csp;
    std::vector<ServedFile> files;
};

// Reads the compiled-in configuration. Throws when it is not the document
// the program was built with (a build mistake, not a user's).
AppContext build_app_context();

}  // namespace aw::app
