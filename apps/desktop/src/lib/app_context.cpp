/*
 * Builds the program's AppContext from the compiled-in "app" JSON document and checks it against
 * the identity constants. It then appends the served front-end files and the platform's window
 * icon. The helpers look up embedded configuration text by name, map file suffixes to content
 * types, and choose between the built front end and the placeholder "index" page. WindowIcon keeps
 * a shared State whose once_flag lets its image be set once, either at assignment or by the stored
 * maker on the first look.
 */
#include "lib/app_context.hpp"

#include <algorithm>
#include <stdexcept>

#include "aw/common/json.hpp"


namespace aw::app {

namespace {

// Linear search by exact name. A missing file throws, since the configuration set is fixed when
// the program is built.
std::string_view embedded(std::string_view name) {
    for (const EmbeddedFile& f : embedded_config_files())
        if (f.name == name) return f.text;
    throw std::runtime_error("configuração embutida ausente: " + std::string(name));
}

// Chosen by suffix only. For example, "main.js" gives "text/javascript; charset=utf-8", and any
// suffix not listed falls back to application/octet-stream.
std::string_view content_type_of(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".svg")) return "image/svg+xml";
    if (name.ends_with(".png")) return "image/png";
    if (name.ends_with(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

// The built front end when this build has it, else the placeholder page.
void add_served_files(std::vector<ServedFile>& files) {
    const auto frontend = embedded_frontend_files();
    // The presence of index.html is what decides that the front end was built. An empty span gives
    // false.
    const bool built = std::any_of(frontend.begin(), frontend.end(),
                                   [](const EmbeddedFile& f) { return f.name == "index.html"; });
    if (!built) {
        // The placeholder is served only at "/", with no gzip copy and not marked immutable.
        files.push_back(ServedFile{"/", "text/html; charset=utf-8", embedded("index"), {}, false});
        return;
    }
    for (const EmbeddedFile& f : frontend) {
        const bool entry = f.name == "index.html";
        // For example, "main.css" is served at "/assets/main.css", while index.html is served at
        // "/".
        const std::string path = entry ? "/" : "/assets/" + std::string(f.name);
        // Every file except the entry page is immutable, so the browser may cache it.
        files.push_back(ServedFile{path, std::string(content_type_of(f.name)), f.text, f.gzip, !entry});
    }
}

}  // namespace

AppContext build_app_context() {
    auto doc = parse_json_strict(embedded("app"));
    if (!doc) throw std::runtime_error("configuração do aplicativo inválida: " + doc.error());
    // at() and get() throw on a missing or mistyped key: the context cannot be built then.
    const json& c = *doc;
    AppContext ctx;
    ctx.identifier = c.at("identifier").get<std::string>();
    ctx.product_name = c.at("productName").get<std::string>();
    ctx.version = c.at("version").get<std::string>();
    ctx.description = c.at("description").get<std::string>();
    ctx.package_name = c.at("packageName").get<std::string>();
    const json& w = c.at("window");
    ctx.window.label = w.at("label").get<std::string>();
    ctx.window.title = w.at("title").get<std::string>();
    ctx.window.width = w.at("width").get<std::uint32_t>();
    ctx.window.height = w.at("height").get<std::uint32_t>();
    ctx.window.min_width = w.at("minWidth").get<std::uint32_t>();
    ctx.window.min_height = w.at("minHeight").get<std::uint32_t>();
    ctx.window.resizable = w.at("resizable").get<bool>();
    ctx.window.center = w.at("center").get<bool>();
    ctx.csp = c.at("csp").get<std::string>();
    // A document whose identity does not match the constants compiled into this build is refused
    // as a whole.
    if (ctx.identifier != kAppIdentifier || ctx.version != kAppVersion || ctx.window.label != "main")
        throw std::runtime_error("configuração do aplicativo inválida");
    // The files are added only after the configuration has passed every check above.
    add_served_files(ctx.files);
    ctx.icon = program_window_icon();
    return ctx;
}

// The maker is only stored here. It runs later, under call_once, the first time image() is called.
WindowIcon::WindowIcon(std::function<IconImage()> make) : state_(std::make_shared<State>()) {
    state_->make = std::move(make);
}

// Replaces the State instead of changing it, so copies taken before keep the old image. Running
// call_once here marks the flag as done, so image() never calls the empty maker.
WindowIcon& WindowIcon::operator=(IconImage image) {
    state_ = std::make_shared<State>();
    std::call_once(state_->once, [&] { state_->image = std::move(image); });
    return *this;
}

const IconImage& WindowIcon::image() const {
    // A default-constructed icon has no State.
    if (!state_) throw std::logic_error("no window icon");
    // The first caller runs the maker while concurrent callers wait for it. If the maker throws,
    // the flag stays unset and the next call tries again.
    std::call_once(state_->once, [this] { state_->image = state_->make(); });
    return state_->image;
}

}  // namespace aw::app
