// The walk never follows a link below its starting folder, even when a folder
// is swapped for a link after it was listed or opened; the simulated machine's
// lock marks stand for files Windows would refuse to delete.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "aw/test_support/seeded_machine.hpp"
#include "aw/win/file_walk.hpp"
#include "aw/win/system.hpp"
#include "src/backends.hpp"

namespace aw::win::sim {
namespace {

namespace fs = std::filesystem;

class FileWalkSim : public test_support::SeededMachine {
protected:
    // temp_ is the machine's Windows\Temp, and outside_ is a folder apart from it whose files a
    // link can point to. old_ is thirty days before now, so old files fall under the current-time
    // cutoffs used below.
    void SetUp() override {
        test_support::SeededMachine::SetUp();
        system_ = detail::make_sim_system(machine_);
        walk_ = make_file_walk(system_);
        temp_ = machine_->drive_c() / "Windows" / "Temp";
        outside_ = root_ / "outside";
        fs::create_directories(outside_ / "victim");
        std::ofstream(outside_ / "victim" / "precious.dat") << "keep me";
        std::ofstream(outside_ / "precious.txt") << "keep me too";
        old_ = precise_system_time() - 30 * kFileTimeDay;
    }

    // Creates the file and its folders, then backdates its last write time so that age does not
    // keep it.
    void put(const fs::path& p, FileTime t) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "old";
        ASSERT_TRUE(set_last_write_time(p, t));
    }

    std::shared_ptr<SystemApi> system_;
    std::shared_ptr<FileWalkApi> walk_;
    fs::path temp_;
    fs::path outside_;
    FileTime old_ = 0;
};

TEST_F(FileWalkSim, LinksAreReparsePointsThatAreNeitherOpenedNorDeleted) {
    // Both links point outside the walked folder.
    fs::create_directory_symlink(outside_ / "victim", temp_ / "dirlink");
    fs::create_symlink(outside_ / "precious.txt", temp_ / "filelink");
    auto root = walk_->open_directory(temp_);
    ASSERT_TRUE(root);
    std::map<std::string, std::uint32_t> attrs;
    ASSERT_TRUE((*root)->list([&](const DirEntry& e) {
        attrs[e.name] = e.attributes;
        return true;
    }));
    // Listing marks links with the reparse-point attribute, so callers can recognise them before
    // acting.
    EXPECT_EQ(attrs.at("dirlink") & attr::reparse_point, attr::reparse_point);
    EXPECT_EQ(attrs.at("filelink") & attr::reparse_point, attr::reparse_point);

    // The cutoff is a day in the future, so every file is old enough and only the link check can
    // stop a delete.
    const FileTime any = precise_system_time() + kFileTimeDay;
    auto sub = (*root)->open_subdirectory("dirlink");
    ASSERT_FALSE(sub);
    // Opening a link as a subdirectory fails with 681.
    EXPECT_EQ(sub.error(), 681u);
    auto del = (*root)->delete_file("filelink", any);
    ASSERT_TRUE(del);
    EXPECT_EQ(del->outcome, DeleteOutcome::NotPlainFile);
    // remove_subdirectory on the link returns false without an error and removes nothing.
    EXPECT_EQ((*root)->remove_subdirectory("dirlink", any), WinResult<bool>(false));
    EXPECT_TRUE(fs::is_symlink(temp_ / "filelink"));
    EXPECT_TRUE(fs::exists(outside_ / "precious.txt"));
    EXPECT_TRUE(fs::exists(outside_ / "victim" / "precious.dat"));
}

TEST_F(FileWalkSim, AnOpenedFolderStaysTheOneThatWasOpenedWhenItsNameIsSwappedForALink) {
    put(temp_ / "work" / "stale.tmp", old_);
    auto root = walk_->open_directory(temp_);
    ASSERT_TRUE(root);
    auto work = (*root)->open_subdirectory("work");
    ASSERT_TRUE(work);
    // The planted link takes the folder's name after we opened it.
    fs::rename(temp_ / "work", temp_ / "work.moved");
    fs::create_directory_symlink(outside_ / "victim", temp_ / "work");
    std::ofstream(outside_ / "victim" / "stale.tmp") << "not ours";
    ASSERT_TRUE(set_last_write_time(outside_ / "victim" / "stale.tmp", old_));

    // The delete goes through the handle opened earlier, so it acts on the folder now named
    // work.moved.
    auto del = (*work)->delete_file("stale.tmp", precise_system_time());
    ASSERT_TRUE(del);
    EXPECT_EQ(del->outcome, DeleteOutcome::Deleted);
    EXPECT_FALSE(fs::exists(temp_ / "work.moved" / "stale.tmp")) << "the file of the opened folder went";
    EXPECT_TRUE(fs::exists(outside_ / "victim" / "stale.tmp")) << "the link's target was not touched";
}

TEST_F(FileWalkSim, AFileSwappedForALinkBeforeItsDeleteIsLeftAlone) {
    put(temp_ / "swap.tmp", old_);
    auto root = walk_->open_directory(temp_);
    ASSERT_TRUE(root);
    // The swap happens after the root is opened and just before delete_file.
    fs::remove(temp_ / "swap.tmp");
    fs::create_symlink(outside_ / "precious.txt", temp_ / "swap.tmp");
    auto del = (*root)->delete_file("swap.tmp", precise_system_time());
    ASSERT_TRUE(del);
    // The name no longer refers to a plain file, so the delete reports this and leaves it in
    // place.
    EXPECT_EQ(del->outcome, DeleteOutcome::NotPlainFile);
    EXPECT_TRUE(fs::exists(outside_ / "precious.txt"));
}

TEST_F(FileWalkSim, LockMarksOfTheMachineRefuseTheDelete) {
    put(temp_ / "busy.etl", old_);
    put(temp_ / "acl.log", old_);
    put(temp_ / "free.log", old_);
    // Lock entries are keyed by Windows path in any letter case. "in_use" gives sharing_violation
    // and "denied" gives access_denied, and the entry with a numeric value does not stop the other
    // two from applying.
    std::ofstream(root_ / "file_locks.json")
        << R"({"C:\\WINDOWS\\Temp\\busy.etl": "in_use", "C:\\Windows\\Temp\\acl.log": "denied", "C:\\x": 5})";
    auto root = walk_->open_directory(temp_);
    ASSERT_TRUE(root);
    const FileTime any = precise_system_time();
    const auto busy = (*root)->delete_file("busy.etl", any);
    const auto acl = (*root)->delete_file("acl.log", any);
    ASSERT_FALSE(busy);
    ASSERT_FALSE(acl);
    EXPECT_EQ(busy.error(), codes::sharing_violation);
    EXPECT_EQ(acl.error(), codes::access_denied);
    // A file with no lock entry is deleted normally.
    EXPECT_TRUE((*root)->delete_file("free.log", any));
    EXPECT_TRUE(fs::exists(temp_ / "busy.etl"));
    EXPECT_TRUE(fs::exists(temp_ / "acl.log"));
    EXPECT_FALSE(fs::exists(temp_ / "free.log"));
}

}  // namespace
}  // namespace aw::win::sim
