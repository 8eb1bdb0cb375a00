// The Linux build's data folder, and paths whose bytes are not UTF-8.
#include <gtest/gtest.h>

#include <map>

#include "lib/folders.hpp"

namespace aw::app {
namespace {

EnvFn env_of(std::map<std::string, std::string> vars) {
    return [vars](std::string_view name) -> std::optional<std::string> {
        const auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(LocalDataBase, FollowsXdgDataHomeThenHome) {
    EXPECT_EQ(local_data_base(nullptr, env_of({{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/ana"}}))->string(),
              "/x/data");
    // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
    EXPECT_EQ(local_data_base(nullptr, env_of({{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/ana"}}))->string(),
              "/home/ana/.local/share");
    const auto none = local_data_base(nullptr, env_of({}));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind(), ErrorKind::NotFound);
}

TEST(PathText, ReplacesBytesThatAreNotUtf8) {
    EXPECT_EQ(path_text(std::filesystem::path("/tmp/a\xFF" "b")), "/tmp/a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace aw::app
