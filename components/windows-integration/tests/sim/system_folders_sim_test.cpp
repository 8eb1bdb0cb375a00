// The folders an elevated export stays out of are the host's, and the user's
// own home comes from the account database, not from HOME.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "aw/test_support/seeded_machine.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/system_folders.hpp"
#include "src/backends.hpp"

namespace aw::win::sim {
namespace {

namespace fs = std::filesystem;
using SystemFoldersSim = test_support::SeededMachine;

TEST_F(SystemFoldersSim, TheHostsOwnTreesAndTheAccountsHome) {
    const SystemFolders folders = system_folders(*detail::make_sim_system(machine_));
    for (const char* tree : {"/usr", "/etc", "/var", "/proc"}) {
        const fs::path want = fs::canonical(tree);
        EXPECT_NE(std::find(folders.system.begin(), folders.system.end(), want), folders.system.end()) << tree;
    }
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    ASSERT_TRUE(folders.own_profile);
    EXPECT_EQ(*folders.own_profile, fs::canonical(pw->pw_dir));
    // The home of this account is its profile, not a system folder, whatever
    // HOME says (the tests set it to a fresh folder).
    EXPECT_EQ(std::find(folders.system.begin(), folders.system.end(), *folders.own_profile), folders.system.end());
}

TEST(SystemFoldersHost, TheRootIsAVolumesRootAndAFolderBelowItIsNot) {
    EXPECT_EQ(is_volume_root("/"), true);
    test_support::TempFolder dir;
    EXPECT_EQ(is_volume_root(dir.path()), false);
    EXPECT_FALSE(is_volume_root(dir.path() / "nao-existe").has_value());
}

}  // namespace
}  // namespace aw::win::sim
