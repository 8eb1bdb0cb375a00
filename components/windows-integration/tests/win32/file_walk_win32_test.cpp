// The handle-relative walk on the real Windows API: sharing, and paths far
// longer than MAX_PATH.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "aw/win/file_walk.hpp"

namespace aw::win {
namespace {

namespace fs = std::filesystem;

// One folder per case: the cases of a program share its process, and a case's
// deep tree must never be in the way of the next one.
std::wstring base_dir() {
    // Increments on each call, so two fixtures made within the same tick in one process still get
    // distinct folders.
    static int counter = 0;
    // Wine reuses process ids from run to run in one prefix, and a deep tree
    // a failed run left behind may not go away: the start time keeps names apart.
    wchar_t buf[MAX_PATH + 1];
    // GetTempPathW returns the length without the terminating null, and the path ends in a
    // backslash, so the name can be appended directly.
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    return std::wstring(buf, n) + L"aw-walk-w32-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
}

void write_file(const std::wstring& path, const char* data) {
    // CREATE_ALWAYS truncates any existing file. Share mode 0 keeps others out only while this
    // handle is open.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(h, data, static_cast<DWORD>(strlen(data)), &written, nullptr);
    CloseHandle(h);
}

class FileWalkWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = base_dir();
        std::error_code ec;
        fs::remove_all(fs::path(L"\\\\?\\" + dir_), ec);
        ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr)) << GetLastError();
    }
    void TearDown() override {
        std::error_code ec;
        // Removes through both the prefixed and the plain path and ignores errors, so a failed
        // cleanup does not fail the test.
        fs::remove_all(fs::path(L"\\\\?\\" + dir_), ec);
        fs::remove_all(fs::path(dir_), ec);
    }
    std::wstring dir_;
    std::shared_ptr<FileWalkApi> walk_ = make_file_walk(nullptr);
};

TEST_F(FileWalkWin32, AFileHeldOpenWithoutDeleteSharingIsInUse) {
    const std::wstring held = dir_ + L"\\held.tmp";
    const std::wstring shared = dir_ + L"\\shared.tmp";
    write_file(held, "abc");
    write_file(shared, "abcd");
    // h1 omits FILE_SHARE_DELETE and h2 includes it, which is the only difference between the two
    // files.
    HANDLE h1 = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE h2 = CreateFileW(shared.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h1, INVALID_HANDLE_VALUE);
    ASSERT_NE(h2, INVALID_HANDLE_VALUE);

    auto root = walk_->open_directory(fs::path(dir_));
    ASSERT_TRUE(root);
    // Both deletes are given the same time, one day past now.
    const FileTime any = precise_system_time() + kFileTimeDay;
    auto in_use = (*root)->delete_file(L"held.tmp", any);
    ASSERT_FALSE(in_use);
    EXPECT_EQ(in_use.error(), codes::sharing_violation);
    auto allowed = (*root)->delete_file(L"shared.tmp", any);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->outcome, DeleteOutcome::Deleted);
    EXPECT_EQ(allowed->size, 4u);
    CloseHandle(h1);
    CloseHandle(h2);
    // The refused file is still there after its handle closes.
    EXPECT_NE(GetFileAttributesW(held.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(shared.c_str()), INVALID_FILE_ATTRIBUTES) << "gone once the last handle closed";
}

TEST_F(FileWalkWin32, WalksAndDeletesFarBelowMaxPath) {
    // 12 levels of 40 characters: about 500 characters below the folder.
    std::wstring path = L"\\\\?\\" + dir_;
    std::vector<std::wstring> names;
    for (int i = 0; i < 12; ++i) {
        // Each name is 38 copies of one letter, a digit (i % 10) and 'd', 40 characters in all.
        // Twelve of them with separators add 492 characters below the folder.
        names.push_back(std::wstring(38, static_cast<wchar_t>(L'a' + i)) + std::to_wstring(i % 10) + L"d");
        path += L"\\" + names.back();
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError();
    }
    // Guards that the full path exceeds twice MAX_PATH, 520 characters.
    ASSERT_GT(path.size(), 2u * MAX_PATH);
    write_file(path + L"\\deep.log", "0123456789");

    auto dir = walk_->open_directory(fs::path(dir_));
    ASSERT_TRUE(dir);
    std::unique_ptr<DirectoryHandle> cur = std::move(*dir);
    std::vector<std::unique_ptr<DirectoryHandle>> chain;
    for (const auto& n : names) {
        auto next = cur->open_subdirectory(n);
        ASSERT_TRUE(next) << next.error();
        // Each step opens the next level relative to the current handle. The parent handles are
        // kept in chain, so they stay open until the test ends.
        chain.push_back(std::move(cur));
        cur = std::move(*next);
    }
    bool found = false;
    ASSERT_TRUE(cur->list([&](const DirEntry& e) {
        // Matches by name and by the 10 bytes of "0123456789".
        found = found || (e.name == "deep.log" && e.size == 10);
        return true;
    }));
    EXPECT_TRUE(found);
    auto gone = cur->delete_file(L"deep.log", precise_system_time() + kFileTimeDay);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->outcome, DeleteOutcome::Deleted);
    EXPECT_EQ(GetFileAttributesW((path + L"\\deep.log").c_str()), INVALID_FILE_ATTRIBUTES);

    // The starting folder itself may lie beyond MAX_PATH too.
    auto deep_root = walk_->open_directory(fs::path(path.substr(4)));
    ASSERT_TRUE(deep_root) << deep_root.error();
    EXPECT_EQ(walk_->path_kind(fs::path(path.substr(4))), PathKind::Directory);
}

TEST_F(FileWalkWin32, LastWriteTimeIsSetAndReadInFileTimeUnits) {
    write_file(dir_ + L"\\t.txt", "x");
    // Counts 100-ns units. The non-zero low digits would show any rounding to coarser units.
    const FileTime when = 133'000'000'001'234'567;
    ASSERT_TRUE(set_last_write_time(fs::path(dir_ + L"\\t.txt"), when));
    HANDLE h = CreateFileW((dir_ + L"\\t.txt").c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME ft{};
    GetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
    // Joins the two 32-bit halves of FILETIME into one 64-bit count to compare with the value set.
    EXPECT_EQ((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, static_cast<std::uint64_t>(when));
}

}  // namespace
}  // namespace aw::win
