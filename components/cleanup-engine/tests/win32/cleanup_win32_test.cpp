// The cleanup on the real Windows API: the system's own folders and the
// Recycle Bin emptied for real. Under Wine the Recycle Bin is the XDG trash
// of the private HOME that scripts/wine-ctest sets up; these tests refuse to
// run against any other.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>

#include "aw/test_support/eventually.hpp"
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

// ---- a category folder that is a junction ---------------------------------------------------

// Wine makes no links of its own (CreateSymbolicLinkW creates nothing), but
// a host symbolic link to a folder shows there as a reparse point, as a
// junction does on Windows. The link is made by the host's `ln`, which Wine
// starts like any program; both ends stay inside the test's own folder.
std::optional<std::wstring> host_path(const fs::path& p) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) return std::nullopt;
    char* n = unix_name(p.c_str());
    if (n == nullptr) return std::nullopt;
    std::wstring out = fs::path(std::string(n)).wstring();
    HeapFree(GetProcessHeap(), 0, n);
    return out;
}

bool run_host(std::wstring command) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    WaitForSingleObject(pi.hProcess, static_cast<DWORD>(aw::test_support::kProcessWaitBound.count()));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

bool make_host_link(const fs::path& target, const fs::path& link) {
    const auto t = host_path(target);
    const auto l = host_path(link);
    if (!t || !l || !run_host(L"Z:\\bin\\ln -s \"" + *t + L"\" \"" + *l + L"\"")) return false;
    // Wine's handle of a host program may be signalled before the program ran.
    for (int i = 0; i < 500; ++i) {
        const DWORD attrs = GetFileAttributesW(link.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
        Sleep(10);
    }
    return false;
}

// A junction inside the user's temporary folder, the folder itself, or the
// profile folder above it, leading to old files elsewhere.
struct JunctionCase {
    const char* name;
    int levels_up;  // -1: a junction inside the folder; 0: the folder itself
};
void PrintTo(const JunctionCase& c, std::ostream* os) { *os << c.name; }

class CleanupJunction : public CleanupFixture, public ::testing::WithParamInterface<JunctionCase> {
protected:
    void TearDown() override {
        // The link goes before the fixture removes the folder, never through it.
        if (!link_.empty())
            if (const auto l = host_path(link_)) run_host(L"Z:\\bin\\rm \"" + *l + L"\"");
        CleanupFixture::TearDown();
    }
    fs::path link_;
};

TEST_P(CleanupJunction, NothingBehindItIsCountedOrDeleted) {
    const fs::path temp = folder(CleanupCategory::UserTemp);
    const int up = GetParam().levels_up;
    fs::path link = temp / "junction";
    for (int i = 0; i < up; ++i) link = link.parent_path();
    if (up >= 0) link = link.parent_path();
    const fs::path below = up < 0 ? fs::path() : temp.lexically_relative(link);
    const fs::path target = base_ / "elsewhere";
    fs::create_directories(target / below);
    const fs::path victim = target / below / "old.dat";
    std::ofstream(victim) << "must survive";
    ASSERT_TRUE(win::set_last_write_time(victim, now_ - days(400)));
    fs::path own;
    if (up < 0) own = put(CleanupCategory::UserTemp, "real.tmp", 5, now_ - days(30));
    else fs::remove_all(link);
    if (!make_host_link(target, link)) GTEST_SKIP() << "no host link could be made here";
    link_ = link;

    const auto scan = analyze_cleanup_category(ctx_, CleanupCategory::UserTemp, logs_);
    const auto report = run_cleanup(ctx_, CleanupCategory::UserTemp, logs_, false);
    if (up < 0) {
        EXPECT_EQ(scan.files, 1u) << "only the folder's own file counts";
        ASSERT_TRUE(report) << report.error().display();
        EXPECT_EQ(report->deleted_files, 1u);
        EXPECT_FALSE(fs::exists(own));
        const DWORD attrs = GetFileAttributesW(link.c_str());
        EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            << "the junction itself stays";
    } else {
        EXPECT_FALSE(scan.available);
        EXPECT_EQ(scan.files, 0u);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().kind(), ErrorKind::Denied);
    }
    EXPECT_TRUE(fs::exists(victim));
}

INSTANTIATE_TEST_SUITE_P(Links, CleanupJunction,
                         ::testing::Values(JunctionCase{"JunctionInside", -1}, JunctionCase{"FolderIsAJunction", 0},
                                           JunctionCase{"ProfileIsAJunction", 3}),
                         [](const ::testing::TestParamInfo<JunctionCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace aw::cleanup::testing
