// Final paths: the verbatim prefix that Explorer cannot read is removed, and
// ".." and links are resolved by the file system.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "aw/test_support/temp_folder.hpp"
#include "aw/win/paths.hpp"

namespace aw::win {
namespace {

namespace fs = std::filesystem;

struct PrefixCase {
    std::string name;
    std::string in;
    std::string out;
};

void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class VerbatimPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(VerbatimPrefix, IsRemovedOnlyWhereItIsOne) { EXPECT_EQ(without_verbatim_prefix(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(Cases, VerbatimPrefix,
                         ::testing::Values(PrefixCase{"Drive", "\\\\?\\C:\\Users\\a.csv", "C:\\Users\\a.csv"},
                                           PrefixCase{"Unc", "\\\\?\\UNC\\srv\\share\\a.csv", "\\\\srv\\share\\a.csv"},
                                           PrefixCase{"Plain", "C:\\a.csv", "C:\\a.csv"},
                                           PrefixCase{"Network", "\\\\srv\\share\\a", "\\\\srv\\share\\a"},
                                           PrefixCase{"Posix", "/home/a.csv", "/home/a.csv"}),
                         [](const auto& info) { return info.param.name; });

TEST(FinalPath, ResolvesDotDotAndRefusesWhatDoesNotExist) {
    const test_support::TempFolder folder("aw-final-path");
    const fs::path dir = folder.path();
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "f.txt") << "x";
    const auto direct = final_path(dir / "f.txt");
    const auto through = final_path(dir / "sub" / ".." / "f.txt");
    ASSERT_TRUE(direct.has_value());
    ASSERT_TRUE(through.has_value());
    EXPECT_EQ(*direct, *through);
    EXPECT_TRUE(direct->is_absolute());
    EXPECT_FALSE(direct->native().starts_with(fs::path("\\\\?\\").native()));
    EXPECT_FALSE(final_path(dir / "missing.txt").has_value());
}

}  // namespace
}  // namespace aw::win
