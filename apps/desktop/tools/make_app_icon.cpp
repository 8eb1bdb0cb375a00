// Writes the program's drawn icon as the Windows icon file that the executable
// carries (resources/ardentwave.ico): 16, 24, 32, 48 and 64 px as 32-bit BMP
// images, 256 px as a PNG image. The Windows build compiles the committed file,
// since it cannot run this tool; after a change to the drawing, regenerate it
// from a Linux build with
//   cmake --build build/linux --target aw_regenerate_app_icon
// (the resources test fails until the file matches the drawing again).
//
// Usage: aw_make_app_icon <out.ico>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "lib/native/native_shell.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSizes[] = {16, 24, 32, 48, 64, 256};
constexpr std::uint32_t kFirstPngSize = 256;

void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// BITMAPINFOHEADER (twice the height: colour rows, then the AND mask), the
// BGRA rows bottom-up, then the mask rows: a set bit where the pixel is fully
// transparent, for readers that ignore the alpha channel.
Bytes bmp_entry(const aw::app::IconImage& icon) {
    const std::uint32_t s = icon.size;
    const std::uint32_t mask_stride = (s + 31) / 32 * 4;
    Bytes out;
    put32(out, 40);
    put32(out, s);
    put32(out, s * 2);
    put16(out, 1);   // planes
    put16(out, 32);  // bits a pixel
    put32(out, 0);   // BI_RGB
    put32(out, s * s * 4 + mask_stride * s);
    for (int i = 0; i < 4; ++i) put32(out, 0);
    for (std::uint32_t row = s; row-- > 0;) {
        for (std::uint32_t x = 0; x < s; ++x) {
            const std::uint8_t* p = &icon.rgba[(static_cast<std::size_t>(row) * s + x) * 4];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    for (std::uint32_t row = s; row-- > 0;) {
        Bytes mask(mask_stride, 0);
        for (std::uint32_t x = 0; x < s; ++x)
            if (icon.rgba[(static_cast<std::size_t>(row) * s + x) * 4 + 3] == 0)
                mask[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return out;
}

Bytes png_entry(const aw::app::IconImage& icon) {
    const int s = static_cast<int>(icon.size);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, s, s, s * 4,
                                                 nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    const gboolean ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!ok) {
        std::fprintf(stderr, "aw_make_app_icon: PNG: %s\n", error != nullptr ? error->message : "?");
        if (error != nullptr) g_error_free(error);
        return {};
    }
    Bytes out(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: aw_make_app_icon <out.ico>\n");
        return 2;
    }
    std::vector<Bytes> images;
    for (std::uint32_t size : kSizes) {
        const aw::app::IconImage icon = aw::app::native::default_icon(size);
        images.push_back(size >= kFirstPngSize ? png_entry(icon) : bmp_entry(icon));
        if (images.back().empty()) return 1;
    }
    // ICONDIR, one ICONDIRENTRY per image, then the images in the same order.
    Bytes file;
    put16(file, 0);
    put16(file, 1);  // icon
    put16(file, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        file.push_back(static_cast<std::uint8_t>(kSizes[i] >= 256 ? 0 : kSizes[i]));  // 0 means 256
        file.push_back(static_cast<std::uint8_t>(kSizes[i] >= 256 ? 0 : kSizes[i]));
        file.push_back(0);  // no palette
        file.push_back(0);
        put16(file, 1);   // planes
        put16(file, 32);  // bits a pixel
        put32(file, static_cast<std::uint32_t>(images[i].size()));
        put32(file, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images) file.insert(file.end(), image.begin(), image.end());

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "aw_make_app_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
