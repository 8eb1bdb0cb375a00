// Where the data, logs and reports live, and paths written as text.
#include <gtest/gtest.h>

#include "lib/folders.hpp"

namespace aw::app {
namespace {

struct UserDirsCase {
    std::string label;
    std::string text;
    std::optional<std::string> documents;
};
void PrintTo(const UserDirsCase& c, std::ostream* os) { *os << c.label; }

class UserDirs : public ::testing::TestWithParam<UserDirsCase> {};

// Each case is parsed with "/home/ana" as the home folder, so "$HOME/Documentos" should come out
// as "/home/ana/Documentos".
TEST_P(UserDirs, FindsTheDocumentsFolder) {
    const auto r = parse_user_dirs_documents(GetParam().text, "/home/ana");
    if (GetParam().documents) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->generic_string(), *GetParam().documents);
    } else {
        // gtest builds the streamed message only when the check fails, which is when r holds a
        // value, so the found path is printed without dereferencing an empty result.
        EXPECT_FALSE(r) << r->generic_string();
    }
}

// The cases cover these rules: a value of "$HOME/" alone yields no folder, a relative or unquoted
// value is refused, and when the key appears twice the later line wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDirs,
    ::testing::Values(
        UserDirsCase{"home_relative", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n",
                     "/home/ana/Documentos"},
        UserDirsCase{"absolute", "XDG_DOCUMENTS_DIR=\"/data/docs\"", "/data/docs"},
        UserDirsCase{"escaped_quote", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", "/home/ana/My \"Docs\""},
        UserDirsCase{"last_one_wins", "XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"", "/home/ana/b"},
        UserDirsCase{"home_itself_disables", "XDG_DOCUMENTS_DIR=\"$HOME/\"", std::nullopt},
        UserDirsCase{"relative", "XDG_DOCUMENTS_DIR=\"Documents\"", std::nullopt},
        UserDirsCase{"absent", "XDG_MUSIC_DIR=\"$HOME/Music\"", std::nullopt},
        UserDirsCase{"unquoted", "XDG_DOCUMENTS_DIR=$HOME/Documents", std::nullopt}),
    [](const auto& info) { return info.param.label; });

// With no documents folder the reports go under the data folder; either way
// "Ardentwave/Relatorios" is appended to the chosen base.
TEST(ReportsFolder, FallsBackToTheDataFolderWithoutDocuments) {
    EXPECT_EQ(reports_folder(std::nullopt, "/d").generic_string(), "/d/Ardentwave/Relatorios");
    EXPECT_EQ(reports_folder(std::filesystem::path("/docs"), "/d").generic_string(), "/docs/Ardentwave/Relatorios");
}

// The name mixes an accented letter with a multi-byte symbol, so a conversion that lost UTF-8
// would not round-trip.
TEST(PathText, RoundTripsUtf8) {
    const std::string name = "Relatórios ✓";
    EXPECT_EQ(path_text(path_from_utf8(name)), name);
}

}  // namespace
}  // namespace aw::app
