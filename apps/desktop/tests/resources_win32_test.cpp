// The resources of the built ardentwave.exe read back through the system's own
// calls, the conversion of an icon into the context's RGBA image, and the
// program's subsystem and output.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "aw/test_support/wine_path.hpp"
#include "lib/app_context.hpp"
#include "lib/native/native_shell.hpp"

namespace aw::app {
namespace {

const std::wstring kProgramPath = test_support::wine_path(AW_PROGRAM_EXE);
// kProgram points into kProgramPath's buffer, so it stays valid for as long as that string lives,
// which is the whole test run.
const wchar_t* const kProgram = kProgramPath.c_str();
// Every message about a failed icon load starts with this prefix, and the tests below check it.
constexpr std::string_view kIconFailure = "failed to load the default window icon from the application icon resource: ";

// Each wide character is cast to char, keeping only its low byte; the tests use it only to compare
// ASCII text.
std::string narrow(const std::wstring& w) {
    std::string out;
    for (wchar_t c : w) out.push_back(static_cast<char>(c));
    return out;
}

// unique_ptr calls this only for a non-null handle, so a failed load is never passed to
// FreeLibrary.
struct ModuleDeleter {
    void operator()(HMODULE m) const noexcept { FreeLibrary(m); }
};
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter>;

// The program's resources without running any of its code.
UniqueModule open_program() {
    // A failed load yields a null handle, and every caller asserts on that before using the
    // module.
    return UniqueModule(
        LoadLibraryExW(kProgram, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// Widens byte by byte, so it is meant for ASCII resource names only.
std::wstring wide(std::string_view s) { return std::wstring(s.begin(), s.end()); }

TEST(ProgramResources, VersionInformationNamesTheProduct) {
    DWORD ignored = 0;
    // A size of 0 means there is no version resource, and the assertion reports the error code.
    const DWORD size = GetFileVersionInfoSizeW(kProgram, &ignored);
    ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
    std::vector<std::uint8_t> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(kProgram, 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    // This constant is the fixed signature every VS_FIXEDFILEINFO block carries.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The major version sits in the high word and the minor version in the low word, and the LS
    // field holds the remaining two parts the same way.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);  // 0.1
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // One translation, Brazilian Portuguese in UTF-16, whose strings follow.
    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
    // Four bytes are exactly one pair of language and code-page words.
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(translation[0], 0x0416);
    EXPECT_EQ(translation[1], 1200);

    std::map<std::string, std::string> strings;
    for (const char* name : {"CompanyName", "FileDescription", "ProductName", "FileVersion", "ProductVersion"}) {
        // The block key is the language followed by the code page, both in hex; 04B0 is 1200.
        const std::wstring path = L"\\StringFileInfo\\041604B0\\" + wide(name);
        wchar_t* value = nullptr;
        // A string that cannot be queried is left out of the map, so the comparison shows it as
        // missing rather than empty.
        if (VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &len) && value != nullptr)
            strings[name] = narrow(value);
    }
    const std::map<std::string, std::string> want{{"CompanyName", "Ardentwave"},
                                                  {"FileDescription", "Ardentwave"},
                                                  {"ProductName", "Ardentwave"},
                                                  {"FileVersion", "0.1.0"},
                                                  {"ProductVersion", "0.1.0"}};
    EXPECT_EQ(strings, want);
}

struct ResourceEntry {
    std::wstring name;
    WORD language = 0;
};

std::wstring resource_name(LPCWSTR name) {
    // Integer IDs become "#n", e.g. resource 1 is listed as "#1"; string names are kept as they
    // are.
    return IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name)) : std::wstring(name);
}

// Every (name, language) of one resource type.
std::vector<ResourceEntry> resources_of(HMODULE module, LPCWSTR type) {
    std::vector<std::wstring> names;
    EnumResourceNamesW(
        module, type,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) -> BOOL {
            // The vector travels through the LONG_PTR argument, and returning TRUE keeps the
            // enumeration going.
            reinterpret_cast<std::vector<std::wstring>*>(out)->push_back(resource_name(name));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&names));
    std::vector<ResourceEntry> entries;
    for (const std::wstring& name : names) {
        // Names saved as "#n" are turned back into integer IDs before their languages are
        // enumerated.
        const LPCWSTR id = name.starts_with(L"#")
                               ? MAKEINTRESOURCEW(std::wcstoul(name.c_str() + 1, nullptr, 10))
                               : name.c_str();
        std::vector<WORD> languages;
        EnumResourceLanguagesW(
            module, type, id,
            [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) -> BOOL {
                reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&languages));
        // One entry per language, so a name present in two languages counts twice.
        for (WORD language : languages) entries.push_back({name, language});
    }
    return entries;
}

// Returns an empty string on any failure, which callers treat as the resource being absent.
std::string resource_bytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    return std::string(static_cast<const char*>(data), SizeofResource(module, found));
}

TEST(ProgramResources, OneManifestAskingForCommonControls6AndNoElevation) {
    const UniqueModule program = open_program();
    ASSERT_TRUE(program) << "error " << GetLastError();
    // Exactly one: no toolchain default manifest beside ours.
    const auto manifests = resources_of(program.get(), RT_MANIFEST);
    // Counting (name, language) pairs also catches a second language of the same manifest.
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0].name, L"#1");  // the one a process start reads

    const std::string xml = resource_bytes(program.get(), RT_MANIFEST, MAKEINTRESOURCEW(1));
    EXPECT_NE(xml.find(R"(name="Microsoft.Windows.Common-Controls")"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(version="6.0.0.0")"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<dependentAssembly>"), std::string::npos) << xml;
    // Neither element appears, so the manifest requests no execution level.
    EXPECT_EQ(xml.find("requestedExecutionLevel"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("trustInfo"), std::string::npos) << xml;
}

TEST(ProgramResources, IconGroupHoldsSixSquare32BitSizes) {
    const UniqueModule program = open_program();
    ASSERT_TRUE(program) << "error " << GetLastError();
    // An icon group is a 6-byte header followed by one 14-byte entry per image.
    const std::string group =
        resource_bytes(program.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(kAppIconResource));
    ASSERT_GE(group.size(), 6u) << "no icon group " << kAppIconResource;
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(group.at(at)); };
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(byte(at) | (byte(at + 1) << 8)); };
    EXPECT_EQ(u16(2), 1u);  // icons, not cursors
    const std::uint32_t count = u16(4);
    // e.g. six entries give 6 + 84 = 90 bytes; any other length is rejected before the entries are
    // read.
    ASSERT_EQ(group.size(), 6 + 14 * static_cast<std::size_t>(count));  // GRPICONDIRENTRY is 14 bytes

    std::map<std::uint32_t, std::uint32_t> bits_by_size;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 14 * static_cast<std::size_t>(i);
        const std::uint32_t width = byte(at) == 0 ? 256 : byte(at);
        const std::uint32_t height = byte(at + 1) == 0 ? 256 : byte(at + 1);
        EXPECT_EQ(width, height);
        // The bit count sits at entry offset 6; because the map is keyed by size, a duplicate size
        // overwrites its earlier entry.
        bits_by_size[width] = u16(at + 6);
        // Each member is there as an icon image of its own.
        const std::uint32_t id = u16(at + 12);
        EXPECT_FALSE(resource_bytes(program.get(), RT_ICON, MAKEINTRESOURCEW(id)).empty()) << "icon " << id;
    }
    const std::map<std::uint32_t, std::uint32_t> want{{16, 32}, {24, 32}, {32, 32}, {48, 32}, {64, 32}, {256, 32}};
    EXPECT_EQ(bits_by_size, want);
}

TEST(ProgramResources, RunsAsAGuiSubsystemProgram) {
    // Loaded as a data file only, so the headers can be read through the returned handle.
    const UniqueModule program(LoadLibraryExW(kProgram, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(program);
    // A data-file module's handle has its low bit set; the image starts below.
    const auto* base =
        reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(program.get()) & ~std::uintptr_t{3});
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    // e_lfanew is the offset of the NT headers from the start of the image.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// ---- the default window icon ----------------------------------------------------

int system_icon_size() {
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    // Falls back to 32 when the system reports no usable icon metrics.
    return cx <= 0 || cy <= 0 ? 32 : cx;
}

// Channels may differ by one where the drawing's arithmetic rounds differently
// from the machine that wrote the icon file; a swapped red and blue, a lost
// alpha or another picture differ by far more.
void expect_drawn_icon(const IconImage& image) {
    // The drawing is rendered at the same size as the image under test, so the two byte arrays
    // line up.
    const IconImage drawn = native::default_icon(image.size);
    ASSERT_EQ(image.rgba.size(), drawn.rgba.size());
    int worst = 0;
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < image.rgba.size(); ++i) {
        const int d = std::abs(int{image.rgba[i]} - int{drawn.rgba[i]});
        // Keeps the largest channel difference and the first index where it occurs, for the
        // failure message.
        if (d > worst) worst = d, worst_at = i;
    }
    EXPECT_LE(worst, 1) << "pixel " << worst_at / 4 % image.size << "," << worst_at / 4 / image.size << " channel "
                        << worst_at % 4;
    // A pixel of the logo's blue corner, exactly: blue well above red, opaque.
    const std::size_t at = (static_cast<std::size_t>(image.size) / 8 * image.size + image.size / 4) * 4;
    const std::vector<int> got{image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
    const std::vector<int> want{drawn.rgba[at], drawn.rgba[at + 1], drawn.rgba[at + 2], drawn.rgba[at + 3]};
    EXPECT_EQ(got, want);
    EXPECT_GT(got[2], got[0] + 100);
    EXPECT_EQ(got[3], 255);
}

TEST(DefaultWindowIcon, LoadsFromTheProgramAtTheSystemIconSize) {
    const UniqueModule program = open_program();
    ASSERT_TRUE(program) << "error " << GetLastError();
    const IconImage image = load_window_icon(program.get());
    // load_window_icon picks the image at the system icon size rather than one fixed size.
    EXPECT_EQ(image.size, static_cast<std::uint32_t>(system_icon_size()));
    expect_drawn_icon(image);
}

TEST(DefaultWindowIcon, ContextCarriesTheIconModulesIconAndNoneWithoutOne) {
    // The test program carries no resources and names no icon module.
    EXPECT_FALSE(build_app_context().icon.has_value());

    const UniqueModule program = open_program();
    ASSERT_TRUE(program);
    // The icon module is shared state read by build_app_context; catching the exception ensures
    // the reset below always runs, so later tests see no module.
    set_icon_module(program.get());
    std::optional<IconImage> icon;
    try {
        icon = build_app_context().icon;
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    set_icon_module(nullptr);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->size, static_cast<std::uint32_t>(system_icon_size()));
    expect_drawn_icon(*icon);
}

TEST(DefaultWindowIcon, ModuleWithoutTheIconStopsTheContext) {
    // This test program has no icon group 32512.
    set_icon_module(GetModuleHandleW(nullptr));
    try {
        (void)build_app_context();
        ADD_FAILURE() << "built a context without its icon";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.starts_with(kIconFailure)) << what;
        // The message must go on past the prefix, i.e. it must also give a reason.
        EXPECT_GT(what.size(), kIconFailure.size()) << "no reason given";
    }
    set_icon_module(nullptr);
}

struct IconDeleter {
    void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

TEST(DefaultWindowIcon, MonochromeIconIsRefusedWithItsReason) {
    // An all-zero AND mask and an all-ones XOR mask, at one bit per pixel: 32*32/8 = 128 bytes
    // each.
    const std::vector<std::uint8_t> and_bits(32 * 32 / 8, 0x00);
    std::vector<std::uint8_t> xor_bits(32 * 32 / 8, 0xFF);
    // One plane at one bit per pixel makes a monochrome icon, which icon_image_of must refuse.
    const UniqueIcon icon(CreateIcon(nullptr, 32, 32, 1, 1, and_bits.data(), xor_bits.data()));
    ASSERT_TRUE(icon) << "error " << GetLastError();
    try {
        (void)icon_image_of(icon.get());
        ADD_FAILURE() << "converted a monochrome icon";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "failed to load the default window icon from the application icon resource: monochrome icons are "
                  "not supported");
    }
}

// A 32-bit icon whose every pixel says where it is: blue = x, green = y,
// red = 200, alpha = 255 except one half-transparent pixel.
TEST(DefaultWindowIcon, ColourIconTurnsIntoRgbaWithItsAlpha) {
    constexpr int kSize = 16;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = kSize;
    header.bV5Height = -kSize;  // top-down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    // With bitfields, these masks put blue in byte 0, green in byte 1, red in byte 2 and alpha in
    // byte 3 of each pixel.
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    // The screen DC is needed only while the DIB section is created.
    ReleaseDC(nullptr, screen);
    ASSERT_NE(color, nullptr);
    auto* px = static_cast<std::uint8_t*>(bits);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Because the bitmap is top-down, row y starts at y*kSize pixels.
            std::uint8_t* p = px + (y * kSize + x) * 4;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 200;
            p[3] = (x == 3 && y == 5) ? 128 : 255;
        }
    }
    HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = color;
    const UniqueIcon icon(CreateIconIndirect(&info));
    // CreateIconIndirect copies the bitmaps, so they can be deleted right away.
    DeleteObject(mask);
    DeleteObject(color);
    ASSERT_TRUE(icon);

    const IconImage image = icon_image_of(icon.get());
    ASSERT_EQ(image.size, static_cast<std::uint32_t>(kSize));
    ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const std::uint8_t* p = &image.rgba[(y * kSize + x) * 4];
            const std::vector<int> got{p[0], p[1], p[2], p[3]};
            // Blue x lands in RGBA byte 2 and green y in byte 1; red stays 200 even at the
            // half-transparent pixel 3,5, so colour is expected unscaled by alpha.
            const std::vector<int> want{200, y, x, (x == 3 && y == 5) ? 128 : 255};
            ASSERT_EQ(got, want) << "pixel " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace aw::app
