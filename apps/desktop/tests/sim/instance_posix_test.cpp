// The Linux build's instance file: it holds the program's secret, so only its
// user may read it. (On Windows the data folder's own access decides that.)
#include <gtest/gtest.h>

#include <filesystem>

#include "aw/test_support/temp_folder.hpp"
#include "lib/instance.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;

TEST(InstanceFile, IsReadableAndWritableByItsUserOnly) {
    test_support::TempFolder data("aw-dados");
    ASSERT_TRUE(publish_instance({data.path()}, 8420, "abcd").has_value());
    EXPECT_EQ(fs::status(data / "instance.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace aw::app
