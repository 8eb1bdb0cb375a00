// The handle-relative walk over real files, in either build.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <filesystem>
#include <fstream>
#include <map>

#include "aw/test_support/temp_folder.hpp"
#include "aw/win/file_walk.hpp"

namespace aw::win {
namespace {

namespace fs = std::filesystem;

// The fixture creates files under a temporary folder with chosen sizes and write times, opens the
// folder through make_file_walk, and collects listings keyed by name.
class FileWalk : public ::testing::Test {
protected:
    void SetUp() override {
        // now_ is read once, so every age in a test is measured from the same instant.
        now_ = precise_system_time();
    }

    // Creates the parent folders, writes `size` bytes and sets the write time. A failure to set
    // the time fails the test, but the path is still returned.
    fs::path file(const std::string& rel, std::size_t size, FileTime written) {
        const fs::path p = dir_ / fs::path(rel);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
        EXPECT_TRUE(set_last_write_time(p, written));
        return p;
    }

    // Returns null after a failed open, so each caller must assert on the result before using it.
    std::unique_ptr<DirectoryHandle> open_root() {
        auto d = walk_->open_directory(dir_);
        EXPECT_TRUE(d) << (d ? 0 : d.error());
        return d ? std::move(*d) : nullptr;
    }

    // The callback returns true so that the listing goes on to the end.
    std::map<std::string, DirEntry> listing(DirectoryHandle& d) {
        std::map<std::string, DirEntry> out;
        EXPECT_TRUE(d.list([&](const DirEntry& e) {
            out[e.name] = e;
            return true;
        }));
        return out;
    }

    test_support::TempFolder folder_{"aw-walk"};
    fs::path dir_ = folder_.path();
    FileTime now_ = 0;
    std::shared_ptr<FileWalkApi> walk_ = make_file_walk(nullptr);
};

TEST_F(FileWalk, ListsEntriesWithTheirAttributesSizesAndTimes) {
    // Three days back, so a mismatch in time units would show as a different value.
    const FileTime old = now_ - 3 * kFileTimeDay;
    file("a.log", 5, old);
    fs::create_directories(dir_ / "sub");
    auto root = open_root();
    ASSERT_TRUE(root);
    const auto entries = listing(*root);
    ASSERT_EQ(entries.size(), 2u) << "no . or ..";
    EXPECT_EQ(entries.at("a.log").size, 5u);
    EXPECT_EQ(entries.at("a.log").last_write, old) << "times keep their 100 ns unit";
    EXPECT_EQ(entries.at("a.log").attributes & (attr::directory | attr::reparse_point | attr::readonly), 0u);
    EXPECT_NE(entries.at("sub").attributes & attr::directory, 0u);

    // The same handle lists again from the start, and a listing can stop early.
    int seen = 0;
    // The callback returns false after the first entry, so the listing stops with seen at 1. The
    // listing that follows shows the same handle starts again from the beginning.
    ASSERT_TRUE(root->list([&](const DirEntry&) { return ++seen < 1; }));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(listing(*root).size(), 2u);
}

TEST_F(FileWalk, DeletesThroughTheHandleOnlyWhatIsStillOldPlainAndWritable) {
    // old.tmp is exactly at the limit and new.tmp one unit later; ro.txt is a day older than the
    // limit, so only its read-only state can keep it.
    const FileTime limit = now_ - kFileTimeDay;
    file("old.tmp", 7, limit);
    file("new.tmp", 1, limit + 1);
    const fs::path ro = file("ro.txt", 1, limit - kFileTimeDay);
    fs::permissions(ro, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::create_directories(dir_ / "folder");
    auto root = open_root();
    ASSERT_TRUE(root);

    auto old = root->delete_file(fs::path("old.tmp").native(), limit);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->outcome, DeleteOutcome::Deleted);
    EXPECT_EQ(old->size, 7u);
    EXPECT_FALSE(fs::exists(dir_ / "old.tmp"));

    auto young = root->delete_file(fs::path("new.tmp").native(), limit);
    ASSERT_TRUE(young);
    EXPECT_EQ(young->outcome, DeleteOutcome::TooRecent) << "the age is read again on the handle";
    EXPECT_TRUE(fs::exists(dir_ / "new.tmp"));

    auto readonly = root->delete_file(fs::path("ro.txt").native(), limit);
    ASSERT_TRUE(readonly);
    EXPECT_EQ(readonly->outcome, DeleteOutcome::ReadOnly);
    EXPECT_TRUE(fs::exists(ro));

    // The limit is a day in the future, so only the directory check can refuse this entry.
    auto folder = root->delete_file(fs::path("folder").native(), now_ + kFileTimeDay);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->outcome, DeleteOutcome::NotPlainFile);
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));

    // A missing name is reported as an error, not as one of the outcomes.
    auto missing = root->delete_file(fs::path("missing.tmp").native(), limit);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), codes::file_not_found);
}

TEST_F(FileWalk, SubdirectoriesOpenRelativeAndGoOnlyWhenEmptyAndOld) {
    file("full/inner.txt", 1, now_ - 10 * kFileTimeDay);
    fs::create_directories(dir_ / "empty-old");
    fs::create_directories(dir_ / "empty-new");
    // full is made old after its file is written, so only its contents can keep it from being
    // removed.
    ASSERT_TRUE(set_last_write_time(dir_ / "full", now_ - 10 * kFileTimeDay));
    ASSERT_TRUE(set_last_write_time(dir_ / "empty-old", now_ - 10 * kFileTimeDay));
    auto root = open_root();
    ASSERT_TRUE(root);

    auto full = root->open_subdirectory(fs::path("full").native());
    ASSERT_TRUE(full);
    EXPECT_EQ(listing(**full).count("inner.txt"), 1u);
    auto not_dir = (*full)->open_subdirectory(fs::path("inner.txt").native());
    // Opening a file as a subdirectory fails with a specific code rather than giving a handle.
    ASSERT_FALSE(not_dir);
    EXPECT_EQ(not_dir.error(), 267u);

    const FileTime limit = now_ - kFileTimeDay;
    // A non-empty folder is an error; an empty but recent folder gives false and stays; an empty
    // old folder gives true and is removed.
    auto nonempty = root->remove_subdirectory(fs::path("full").native(), limit);
    ASSERT_FALSE(nonempty);
    EXPECT_EQ(nonempty.error(), 145u);
    EXPECT_EQ(root->remove_subdirectory(fs::path("empty-new").native(), limit), WinResult<bool>(false));
    EXPECT_TRUE(fs::exists(dir_ / "empty-new"));
    EXPECT_EQ(root->remove_subdirectory(fs::path("empty-old").native(), limit), WinResult<bool>(true));
    EXPECT_FALSE(fs::exists(dir_ / "empty-old"));
}

// path_kind tells a folder, a file and a missing path apart, and open_directory refuses both a
// file and a missing path.
TEST_F(FileWalk, PathKindFollowsWhatThePathNames) {
    file("f.txt", 1, now_);
    EXPECT_EQ(walk_->path_kind(dir_), PathKind::Directory);
    EXPECT_EQ(walk_->path_kind(dir_ / "f.txt"), PathKind::File);
    EXPECT_EQ(walk_->path_kind(dir_ / "nothing"), PathKind::Missing);
    EXPECT_FALSE(walk_->open_directory(dir_ / "f.txt"));
    EXPECT_FALSE(walk_->open_directory(dir_ / "nothing"));
}

TEST_F(FileWalk, NamesWithSeparatorsAreRefused) {
    file("sub/x.txt", 1, now_ - 5 * kFileTimeDay);
    auto root = open_root();
    ASSERT_TRUE(root);
    // One component at a time: a path would reach past the handle's folder.
    auto r = root->delete_file(fs::path("sub/x.txt").native(), now_);
    ASSERT_FALSE(r);
    // The file is still there even though it is older than the limit.
    EXPECT_EQ(r.error(), codes::invalid_parameter);
    EXPECT_TRUE(fs::exists(dir_ / "sub" / "x.txt"));
}

}  // namespace
}  // namespace aw::win
