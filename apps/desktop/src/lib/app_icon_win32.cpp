// The window icon on Windows: the executable's icon group, read through GDI.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "aw/win/win_error.hpp"
#include "lib/app_context.hpp"

namespace aw::app {

namespace {

// Set by set_icon_module and read by program_window_icon. It is atomic so that the two need no
// lock. Null means no icon.
std::atomic<void*> g_icon_module{nullptr};

// Every icon failure throws a runtime_error with this common prefix followed by the reason.
[[noreturn]] void icon_failure(const std::string& why) {
    throw std::runtime_error("failed to load the default window icon from the application icon resource: " + why);
}

// Must run right after the failing call, before anything else changes GetLastError.
[[noreturn]] void icon_failure_last_error() { icon_failure(win::os_error_text(GetLastError())); }

// Lets UniqueIcon destroy the loaded icon on every exit path, including throws.
struct IconDeleter {
    void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// Frees each bitmap copy that GetIconInfo returned.
struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const noexcept { DeleteObject(bitmap); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// The handle may be null. The caller checks it, and the destructor releases it only when it was
// obtained.
struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ~ScreenDc() {
        if (dc != nullptr) ReleaseDC(nullptr, dc);
    }
};

}  // namespace

void set_icon_module(void* module) noexcept { g_icon_module.store(module); }

IconImage icon_image_of(void* handle) {
    ICONINFO info{};
    if (!GetIconInfo(static_cast<HICON>(handle), &info)) icon_failure_last_error();
    // GetIconInfo hands over copies of both bitmaps.
    const UniqueBitmap mask(info.hbmMask);
    const UniqueBitmap color(info.hbmColor);
    // Monochrome icons have no colour bitmap, only the mask.
    if (!color) icon_failure("monochrome icons are not supported");

    BITMAP bm{};
    if (GetObjectW(color.get(), sizeof bm, &bm) == 0) icon_failure_last_error();
    const int width = bm.bmWidth;
    // A negative bmHeight marks a top-down bitmap, so only its magnitude counts.
    const int height = std::abs(bm.bmHeight);
    // For example, a 48 x 32 bitmap throws "the icon is 48 x 32 pixels, not square".
    if (width <= 0 || width != height)
        icon_failure("the icon is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, not square");

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    // A negative height asks for rows top-down, matching the row-major IconImage.
    bi.bmiHeader.biHeight = -height;  // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    IconImage image;
    image.size = static_cast<std::uint32_t>(width);
    // For example, 32 x 32 x 4 gives 4096 bytes. The product is computed in size_t.
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    const ScreenDc screen;
    if (screen.dc == nullptr) icon_failure_last_error();
    // GetDIBits returns the number of scanlines copied, so any count other than the full height is
    // a failure.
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
    // Falls back to 32 x 32 when either metric is unusable.
    if (cx <= 0 || cy <= 0) cx = cy = 32;
    const UniqueIcon icon(static_cast<HICON>(LoadImageW(static_cast<HMODULE>(module),
                                                        MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON, cx, cy,
                                                        LR_DEFAULTCOLOR)));
    if (!icon) icon_failure_last_error();
    return icon_image_of(icon.get());
}

WindowIcon program_window_icon() {
    WindowIcon icon;
    // With no module named, the result is a default WindowIcon whose has_value() is false.
    // Otherwise the icon is loaded now, and a failure propagates out of build_app_context.
    if (void* module = g_icon_module.load()) icon = load_window_icon(module);
    return icon;
}

}  // namespace aw::app
