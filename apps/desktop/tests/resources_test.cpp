// The committed icon file (resources/ardentwave.ico) must be the drawn icon,
// pixel for pixel, in every size the executable's icon group offers; and the
// Linux context's window icon is the drawn icon.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_context.hpp"
#include "lib/native/native_shell.hpp"

namespace aw::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t get16(const Bytes& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
std::uint32_t get32(const Bytes& b, std::size_t at) { return get16(b, at) | (get16(b, at + 2) << 16); }

struct Entry {
    std::uint32_t size = 0;  // from the directory
    std::uint32_t bits = 0;
    Bytes data;
};

// Fails the test (and returns none) on a malformed file.
std::optional<std::vector<Entry>> read_icon_file(const Bytes& file) {
    // The icon header is a reserved word that must be 0, a type word where 1 means icon rather
    // than cursor, and the entry count at offset 4, so six bytes are needed before any of them can
    // be read.
    if (file.size() < 6 || get16(file, 0) != 0 || get16(file, 2) != 1) {
        ADD_FAILURE() << "not an icon file";
        return std::nullopt;
    }
    std::vector<Entry> entries;
    const std::uint32_t count = get16(file, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Directory entries follow the 6-byte header at 16 bytes each, so entry 0 starts at 6 and
        // entry 2 at 38.
        const std::size_t at = 6 + 16 * static_cast<std::size_t>(i);
        if (at + 16 > file.size()) {
            ADD_FAILURE() << "directory cut short";
            return std::nullopt;
        }
        Entry e;
        // A size byte of 0 stands for 256, because one byte cannot hold 256.
        e.size = file[at] == 0 ? 256 : file[at];
        const std::uint32_t height = file[at + 1] == 0 ? 256 : file[at + 1];
        EXPECT_EQ(height, e.size) << "entry " << i << " is not square";
        // The bit count sits at entry offset 6, the image's byte length at 8 and its file offset
        // at 12.
        e.bits = get16(file, at + 6);
        const std::uint32_t length = get32(file, at + 8);
        const std::uint32_t offset = get32(file, at + 12);
        // Widening to size_t before the addition keeps a large offset plus length from wrapping
        // around in 32 bits and passing the bounds check.
        if (static_cast<std::size_t>(offset) + length > file.size()) {
            ADD_FAILURE() << "entry " << i << " lies past the end of the file";
            return std::nullopt;
        }
        e.data.assign(file.begin() + offset, file.begin() + offset + length);
        entries.push_back(std::move(e));
    }
    return entries;
}

// A 32-bit BMP entry: header, BGRA rows bottom-up, AND mask.
std::optional<IconImage> decode_bmp(const Bytes& d) {
    // The BMP header inside an icon entry is the 40-byte info header, whose first field is its own
    // size.
    if (d.size() < 40 || get32(d, 0) != 40) return std::nullopt;
    const std::uint32_t w = get32(d, 4);
    const std::uint32_t h2 = get32(d, 8);
    // The stored height counts the colour rows and the mask rows, so it must be twice the width;
    // offset 14 is the bit count and offset 16 the compression, where 0 means uncompressed.
    if (w == 0 || h2 != 2 * w || get16(d, 14) != 32 || get32(d, 16) != 0) return std::nullopt;
    // Mask rows hold one bit per pixel padded to whole 4-byte words: w=16 gives 47/32*4 = 4 bytes,
    // w=48 gives 79/32*4 = 8 bytes.
    const std::uint32_t mask_stride = (w + 31) / 32 * 4;
    // The entry must be exactly header, colour and mask with nothing left over: for w=16 that is
    // 40 + 1024 + 64 = 1128 bytes.
    if (d.size() != 40 + static_cast<std::size_t>(w) * w * 4 + mask_stride * w) return std::nullopt;
    IconImage img{w, Bytes(static_cast<std::size_t>(w) * w * 4)};
    for (std::uint32_t y = 0; y < w; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Rows are stored bottom-up, so output row y reads stored row w-1-y.
            const std::uint8_t* p = &d[40 + (static_cast<std::size_t>(w - 1 - y) * w + x) * 4];
            std::uint8_t* q = &img.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            // Stored order is BGRA; swapping bytes 0 and 2 gives RGBA.
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
            // The mask marks exactly the fully transparent pixels.
            const std::size_t mask_at = 40 + static_cast<std::size_t>(w) * w * 4 + (w - 1 - y) * mask_stride + x / 8;
            // The most significant bit of each mask byte is the leftmost of its eight pixels.
            const bool masked = (d[mask_at] & (0x80 >> (x % 8))) != 0;
            EXPECT_EQ(masked, p[3] == 0) << "mask at " << x << "," << y << " of " << w;
        }
    }
    return img;
}

std::optional<IconImage> decode_png(const Bytes& d) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return std::nullopt;
    std::optional<IconImage> out;
    // The image counts as read only when both the write and the close succeed.
    const bool read = gdk_pixbuf_loader_write(loader, d.data(), d.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pb = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // Only square pixbufs with 8-bit RGBA samples are accepted; anything else leaves the result
    // empty and the caller's assertion fails.
    if (pb != nullptr && gdk_pixbuf_get_has_alpha(pb) && gdk_pixbuf_get_n_channels(pb) == 4 &&
        gdk_pixbuf_get_bits_per_sample(pb) == 8 && gdk_pixbuf_get_width(pb) == gdk_pixbuf_get_height(pb)) {
        const int s = gdk_pixbuf_get_width(pb);
        const int stride = gdk_pixbuf_get_rowstride(pb);
        const guint8* px = gdk_pixbuf_read_pixels(pb);
        IconImage img{static_cast<std::uint32_t>(s), {}};
        // Rows are copied one at a time because the row stride can exceed s*4; only the first s*4
        // bytes of each row are kept.
        for (int y = 0; y < s; ++y) img.rgba.insert(img.rgba.end(), px + y * stride, px + y * stride + s * 4);
        out = std::move(img);
    }
    // The pixbuf from gdk_pixbuf_loader_get_pixbuf belongs to the loader, so its pixels are copied
    // into img before the loader is released.
    g_object_unref(loader);
    return out;
}

// Returns an empty string when the images match, which is what the test compares against;
// otherwise index i maps to pixel i/4, e.g. size 16 and i=70 give pixel 17, reported as 1,1
// channel 2.
std::string first_difference(const IconImage& got, const IconImage& want) {
    if (got.size != want.size || got.rgba.size() != want.rgba.size()) return "sizes differ";
    for (std::size_t i = 0; i < got.rgba.size(); ++i) {
        if (got.rgba[i] != want.rgba[i]) {
            const std::size_t pixel = i / 4;
            return "pixel " + std::to_string(pixel % got.size) + "," + std::to_string(pixel / got.size) + " channel " +
                   std::to_string(i % 4) + ": " + std::to_string(got.rgba[i]) + " in the file, " +
                   std::to_string(want.rgba[i]) + " drawn";
        }
    }
    return {};
}

// Reads the whole committed file, walks its directory and compares every decoded image exactly
// against the drawing at that entry's size.
TEST(AppIconFile, EveryEntryIsTheDrawnIconAt32Bits) {
    std::ifstream in(AW_APP_ICON_FILE, std::ios::binary);
    ASSERT_TRUE(in) << AW_APP_ICON_FILE;
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto entries = read_icon_file(file);
    ASSERT_TRUE(entries.has_value());

    std::map<std::uint32_t, int> sizes;
    for (const Entry& e : *entries) {
        SCOPED_TRACE("entry of " + std::to_string(e.size) + " px");
        ++sizes[e.size];
        EXPECT_EQ(e.bits, 32u);
        // A PNG entry begins with the byte 0x89 followed by 'P'; any other entry is taken as a
        // BMP.
        const bool png = e.data.size() >= 8 && e.data[0] == 0x89 && e.data[1] == 'P';
        const auto image = png ? decode_png(e.data) : decode_bmp(e.data);
        ASSERT_TRUE(image.has_value()) << "cannot decode the " << (png ? "PNG" : "BMP") << " image";
        EXPECT_EQ(image->size, e.size) << "the image's size differs from its directory entry";
        EXPECT_EQ(first_difference(*image, native::default_icon(e.size)), "")
            << "the icon file no longer matches the drawing; regenerate it (target aw_regenerate_app_icon)";
    }
    // Each of the six sizes must appear exactly once: a duplicate shows up as a count of 2, and a
    // missing or extra size changes the keys.
    const std::map<std::uint32_t, int> want{{16, 1}, {24, 1}, {32, 1}, {48, 1}, {64, 1}, {256, 1}};
    EXPECT_EQ(sizes, want);
}

TEST(AppContextIdentity, CarriesTheApplicationsDescriptionAndPackageName) {
    const AppContext ctx = build_app_context();
    EXPECT_EQ(ctx.product_name, "Ardentwave");
    EXPECT_EQ(ctx.description, "Ardentwave — otimização Windows com métricas reais");
    EXPECT_EQ(ctx.package_name, "ardentwave");
}

TEST(AppContextIcon, IsTheDrawnIconOnLinux) {
    const AppContext ctx = build_app_context();
    ASSERT_TRUE(ctx.icon.has_value());
    EXPECT_EQ(ctx.icon->size, 128u);
    // Compared byte for byte, with no rounding tolerance.
    EXPECT_EQ(ctx.icon->rgba, native::default_icon(128).rgba);
}

}  // namespace
}  // namespace aw::app
