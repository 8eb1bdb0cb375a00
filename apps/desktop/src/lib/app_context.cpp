#include "lib/app_context.hpp"

#include <algorithm>
#include <stdexcept>

#include "aw/common/json.hpp"
#include "lib/native/native_shell.hpp"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <utility>

#include "aw/win/win_error.hpp"
#endif

namespace aw::app {

namespace {

std::string_view embedded(std::string_view name) {
    for (const EmbeddedFile& f : embedded_config_files())
        if (f.name == name) return f.text;
    throw std::runtime_error("configuração embutida ausente: " + std::string(name));
}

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
    const bool built = std::any_of(frontend.begin(), frontend.end(),
                                   [](const EmbeddedFile& f) { return f.name == "index.html"; });
    if (!built) {
        files.push_back(ServedFile{"/", "text/html; charset=utf-8", embedded("index"), {}, false});
        return;
    }
    for (const EmbeddedFile& f : frontend) {
        const bool entry = f.name == "index.html";
        const std::string path = entry ? "/" : "/assets/" + std::string(f.name);
        files.push_back(ServedFile{path, std::string(content_type_of(f.name)), f.text, f.gzip, !entry});
    }
}

#ifdef _WIN32

std::atomic<void*> g_icon_module{nullptr};

[[noreturn]] void icon_failure(const std::string& why) {
    throw std::runtime_error("failed to load the default window icon from the application icon resource: " + why);
}

[[noreturn]] void icon_failure_last_error() { icon_failure(win::os_error_text(GetLastError())); }

struct IconDeleter {
    void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const noexcept { DeleteObject(bitmap); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ~ScreenDc() {
        if (dc != nullptr) ReleaseDC(nullptr, dc);
    }
};

#endif

}  // namespace

#ifdef _WIN32

void set_icon_module(void* module) noexcept { g_icon_module.store(module); }

IconImage icon_image_of(void* handle) {
    ICONINFO info{};
    if (!GetIconInfo(static_cast<HICON>(handle), &info)) icon_failure_last_error();
    // GetIconInfo hands over copies of both bitmaps.
    const UniqueBitmap mask(info.hbmMask);
    const UniqueBitmap color(info.hbmColor);
    if (!color) icon_failure("monochrome icons are not supported");

    BITMAP bm{};
    if (GetObjectW(color.get(), sizeof bm, &bm) == 0) icon_failure_last_error();
    const int width = bm.bmWidth;
    const int height = std::abs(bm.bmHeight);
    if (width <= 0 || width != height)
        icon_failure("the icon is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, not square");

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    IconImage image;
    image.size = static_cast<std::uint32_t>(width);
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    const ScreenDc screen;
    if (screen.dc == nullptr) icon_failure_last_error();
    if (GetDIBits(screen.dc, color.get(), 0, static_cast<UINT>(height), image.rgba.data(), &bi, DIB_RGB_COLORS) !=
        height)
        icon_failure_last_error();
    // BGRA to RGBA; the alpha is the colour bitmap's own.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);
    return image;
}

IconImage load_window_icon(void* module) {
    int cx = GetSystemMetrics(SM_CXICON);
    int cy = GetSystemMetrics(SM_CYICON);
    if (cx <= 0 || cy <= 0) cx = cy = 32;
    const UniqueIcon icon(static_cast<HICON>(LoadImageW(static_cast<HMODULE>(module),
                                                        MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON, cx, cy,
                                                        LR_DEFAULTCOLOR)));
    if (!icon) icon_failure_last_error();
    return icon_image_of(icon.get());
}

#endif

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
    if (ctx.identifier != kAppIdentifier || ctx.version != kAppVersion || ctx.window.label != "main")
        throw std::runtime_error("configuração do aplicativo inválida");
    add_served_files(ctx.files);
#ifdef _WIN32
    if (void* module = g_icon_module.load()) ctx.icon = load_window_icon(module);
#else
    ctx.icon = WindowIcon([] { return native::default_icon(native::kWindowIconSize); });
#endif
    return ctx;
}

WindowIcon::WindowIcon(std::function<IconImage()> make) : state_(std::make_shared<State>()) {
    state_->make = std::move(make);
}

WindowIcon& WindowIcon::operator=(IconImage image) {
    state_ = std::make_shared<State>();
    std::call_once(state_->once, [&] { state_->image = std::move(image); });
    return *this;
}

const IconImage& WindowIcon::image() const {
    if (!state_) throw std::logic_error("no window icon");
    std::call_once(state_->once, [this] { state_->image = state_->make(); });
    return state_->image;
}

}  // namespace aw::app
