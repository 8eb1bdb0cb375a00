// The folders an elevated export stays out of, as the system names them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "aw/common/text.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/system_folders.hpp"
#include "src/backends.hpp"

namespace aw::win {
namespace {

namespace fs = std::filesystem;

// Paths compare in ASCII lower case because the system may spell them as C:\Windows or c:\windows.
std::string lower(const fs::path& p) { return ascii_lower(p.string()); }

TEST(SystemFoldersWin32, TheWindowsFolderProgramFilesAndProgramDataAndTheProfiles) {
    auto sys = detail::make_win32_system();
    const SystemFolders folders = system_folders(*sys);
    std::vector<std::string> names;
    for (const fs::path& f : folders.system) names.push_back(lower(f));
    for (const char* want : {"c:\\windows", "c:\\program files", "c:\\program files (x86)", "c:\\programdata"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    ASSERT_TRUE(folders.own_profile);
    ASSERT_TRUE(folders.profiles);
    EXPECT_EQ(lower(*folders.profiles), "c:\\users");
    // The program's own profile must sit directly in the profiles folder.
    EXPECT_EQ(folders.own_profile->parent_path(), *folders.profiles);
}

TEST(SystemFoldersWin32, ADriveIsAVolumesRootAndAFolderOnItIsNot) {
    EXPECT_EQ(is_volume_root("C:\\"), true);
    test_support::TempFolder dir;
    EXPECT_EQ(is_volume_root(dir.path()), false);
    // The root_path of a folder on the drive, such as C:\, is a volume root.
    EXPECT_EQ(is_volume_root(dir.path().root_path()), true);
}

}  // namespace
}  // namespace aw::win
