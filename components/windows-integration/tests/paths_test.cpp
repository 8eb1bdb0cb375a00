// Final paths: the verbatim prefix that Explorer cannot read is removed, and
// ".." and links are resolved by the file system.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>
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

// The machine's own administrative share of a drive is that drive.
struct ShareCase {
    std::string name;
    std::string path;
    std::optional<std::string> drive;
};
void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class AdminShare : public ::testing::TestWithParam<ShareCase> {};

TEST_P(AdminShare, OfThisMachineIsItsDrive) {
    // The machine's own names are passed in rather than read from the system, which keeps the test
    // independent of the host it runs on.
    const std::vector<std::string> names = {"DESKTOP-LUCAS", "desktop-lucas.casa.lan"};
    EXPECT_EQ(admin_share_as_drive(GetParam().path, names), GetParam().drive);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminShare,
    ::testing::Values(ShareCase{"Localhost", "\\\\localhost\\C$\\Windows\\System32", "C:\\Windows\\System32"},
                      ShareCase{"LoopbackLowerCaseShare", "\\\\127.0.0.1\\d$\\Jogos\\..\\x.exe", "D:\\x.exe"},
                      ShareCase{"OwnNameAnyCase", "//Desktop-Lucas/C$/ProgramData", "C:\\ProgramData"},
                      ShareCase{"OwnDnsName", "\\\\DESKTOP-LUCAS.casa.lan\\C$", "C:\\"},
                      ShareCase{"DevicePath", "\\\\.\\UNC\\localhost\\C$\\Windows", "C:\\Windows"},
                      ShareCase{"AnotherMachine", "\\\\nas\\C$\\Windows", std::nullopt},
                      ShareCase{"NotAnAdminShare", "\\\\localhost\\Jogos\\x.exe", std::nullopt},
                      ShareCase{"ShareNamedLikeOne", "\\\\localhost\\CC$\\x", std::nullopt},
                      ShareCase{"Drive", "C:\\Windows", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(FinalPath, ResolvesDotDotAndRefusesWhatDoesNotExist) {
    const test_support::TempFolder folder("aw-final-path");
    const fs::path dir = folder.path();
    fs::create_directories(dir / "sub");
    // The temporary stream is flushed and closed at the end of this statement, so the file exists
    // on disk before final_path looks at it.
    std::ofstream(dir / "f.txt") << "x";
    const auto direct = final_path(dir / "f.txt");
    const auto through = final_path(dir / "sub" / ".." / "f.txt");
    ASSERT_TRUE(direct.has_value());
    ASSERT_TRUE(through.has_value());
    EXPECT_EQ(*direct, *through);
    EXPECT_TRUE(direct->is_absolute());
    EXPECT_FALSE(direct->native().starts_with(fs::path("\\\\?\\").native()));
    // final_path needs the file to exist, so a missing file gives nullopt instead of a path built
    // from its name.
    EXPECT_FALSE(final_path(dir / "missing.txt").has_value());
}

}  // namespace
}  // namespace aw::win
