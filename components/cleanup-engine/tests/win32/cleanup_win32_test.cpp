// The cleanup on the real Windows API: the system's own folders and the
// Recycle Bin emptied for real. Under Wine the Recycle Bin is the XDG trash
// of the private HOME that scripts/wine-ctest sets up; these tests refuse to
// run against any other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "aw/win/platform.hpp"
#include "aw/win/shell.hpp"
#include "cleanup_fixture.hpp"

namespace aw::cleanup::testing {
namespace {

// The private trash folder as a Windows path (Wine maps / to Z:), or none
// when the tests do not run in their own Wine home.
std::optional<fs::path> private_trash() {
    const char* home = std::getenv("AW_WINE_HOME");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (home == nullptr || xdg == nullptr || *home == '\0' || !std::string_view(xdg).starts_with(home)) return std::nullopt;
    std::string path = std::string("Z:") + xdg + "/Trash";
    for (char& c : path)
        if (c == '/') c = '\\';
    return fs::path(path);
}

TEST(CleanupWin32, TheRecycleBinIsEmptiedForReal) {
    const auto trash = private_trash();
    if (!trash) GTEST_SKIP() << "not inside scripts/wine-ctest's private Wine home";
    fs::create_directories(*trash / "files");
    fs::create_directories(*trash / "info");
    std::ofstream(*trash / "files" / "aw-recycled.txt", std::ios::binary) << "0123456789";
    std::ofstream(*trash / "info" / "aw-recycled.txt.trashinfo")
        << "[Trash Info]\nPath=/tmp/aw-recycled.txt\nDeletionDate=2024-01-01T10:00:00\n";

    auto ctx = cleanup_context(win::make_platform());
    const auto scan = analyze_cleanup_category(ctx, CleanupCategory::RecycleBin, {});
    ASSERT_TRUE(scan.available) << *scan.unavailable_reason;
    ASSERT_GE(scan.files, 1u);
    ASSERT_GE(scan.bytes, 10u);

    const auto report = run_cleanup(ctx, CleanupCategory::RecycleBin, {}, true);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->deleted_files, scan.files);
    EXPECT_EQ(report->freed_bytes, scan.bytes);
    EXPECT_FALSE(fs::exists(*trash / "files" / "aw-recycled.txt"));
    const auto after = analyze_cleanup_category(ctx, CleanupCategory::RecycleBin, {});
    EXPECT_EQ(after.files, 0u);

    // Emptying an empty bin again is an empty success.
    const auto again = run_cleanup(ctx, CleanupCategory::RecycleBin, {}, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->deleted_files, 0u);
}

TEST(CleanupWin32, TheUsersTemporaryFolderIsTheOneTheSystemReports) {
    auto ctx = cleanup_context(win::make_platform());
    const auto folders = cleanup_category_folders(ctx, CleanupCategory::UserTemp, {});
    ASSERT_EQ(folders.size(), 1u);
    auto temp = ctx.system->temp_path();
    ASSERT_TRUE(temp);
    EXPECT_TRUE(temp->starts_with(folders[0].text));
    EXPECT_FALSE(folders[0].text.ends_with("\\"));
    const auto scan = analyze_all_cleanup(ctx, {});
    ASSERT_EQ(scan.size(), 6u);
    EXPECT_TRUE(scan[0].available);
    EXPECT_TRUE(scan[1].available) << "Wine's token is always elevated";
    EXPECT_EQ(scan[1].paths.size(), 1u);
}

}  // namespace
}  // namespace aw::cleanup::testing
