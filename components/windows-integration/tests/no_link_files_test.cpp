// Writing into a folder of the program's own: missing folders are made, a
// name that exists is never opened, and a link in the folder's path or at the
// name stops the write before anything reaches its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "aw/test_support/temp_folder.hpp"
#include "aw/win/no_link_files.hpp"

namespace aw::win {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One name only: a taken name is file_exists.
FileNameFor only(std::string name) {
    return [name = std::move(name)](unsigned attempt) { return attempt == 0 ? name : std::string(); };
}

TEST(CreateFileWithoutLinks, MakesTheMissingFoldersAndWritesTheBytes) {
    TempFolder dir("aw-nolink");
    const fs::path base = dir / "Docs";
    const fs::path own = fs::path("Ardentwave") / "Relatorios";
    EXPECT_EQ(check_folder_without_links(base, own), win_fail(codes::path_not_found));
    const std::string bytes("a\0b\r\n", 5);
    const auto written = create_file_without_links(base, own, only("r.csv"), bytes);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(fs::canonical(*written), fs::canonical(base / own / "r.csv"));
    EXPECT_EQ(read_file(base / own / "r.csv"), bytes);
    const auto folder = check_folder_without_links(base, own);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, written->parent_path());
    // The folder already there is fine; an empty file too.
    ASSERT_TRUE(create_file_without_links(base, own, only("vazio.json"), "").has_value());
    EXPECT_EQ(fs::file_size(base / own / "vazio.json"), 0u);
}

TEST(CreateFileWithoutLinks, TakesTheFirstNameThatIsFree) {
    TempFolder dir("aw-nolink");
    fs::create_directories(dir / "Rel");
    std::ofstream(dir / "Rel" / "a.csv") << "antes";
    std::ofstream(dir / "Rel" / "a (2).csv") << "antes";
    const FileNameFor names = [](unsigned attempt) {
        return attempt == 0 ? std::string("a.csv") : "a (" + std::to_string(attempt + 1) + ").csv";
    };
    const auto written = create_file_without_links(dir.path(), "Rel", names, "novo");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->filename(), "a (3).csv");
    EXPECT_EQ(read_file(dir / "Rel" / "a (3).csv"), "novo");
    EXPECT_EQ(read_file(dir / "Rel" / "a.csv"), "antes");
    EXPECT_EQ(read_file(dir / "Rel" / "a (2).csv"), "antes");
}

struct Refusal {
    std::string name;
    // Prepares the test's folder; false when this file system cannot.
    std::function<bool(const fs::path& root)> plant;
    std::string own;  // below the test's folder
    std::string file;
    WinCode code;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

bool write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return true;
}

bool link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    std::error_code ec;
    if (fs::is_directory(target)) fs::create_directory_symlink(target, at, ec);
    else fs::create_symlink(target, at, ec);
    // Under Wine the call succeeds and makes nothing.
    return !ec && fs::is_symlink(fs::symlink_status(at));
}

class CreateFileRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CreateFileRefusal, LeavesEverythingOutsideAsItWas) {
    TempFolder dir("aw-nolink");
    const Refusal& c = GetParam();
    write(dir / "fora" / "alvo.csv", "original");
    if (!c.plant(dir.path())) GTEST_SKIP() << "this file system cannot make the case";
    EXPECT_EQ(create_file_without_links(dir.path(), c.own, only(c.file), "novo"), win_fail(c.code));
    EXPECT_EQ(read_file(dir / "fora" / "alvo.csv"), "original");
    std::size_t outside = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(dir / "fora")) ++outside;
    EXPECT_EQ(outside, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateFileRefusal,
    ::testing::Values(
        Refusal{"ExistingName", [](const fs::path& r) { return write(r / "Rel" / "a.csv", "antes"); }, "Rel", "a.csv",
                codes::file_exists},
        Refusal{"AFileWhereAFolderBelongs", [](const fs::path& r) { return write(r / "Docs", "x"); }, "Docs/Rel",
                "a.csv", codes::directory_invalid},
        Refusal{"ClimbingName", [](const fs::path&) { return true; }, "Rel", "..", codes::invalid_parameter},
        Refusal{"NameWithAFolder", [](const fs::path&) { return true; }, "Rel", "../fora/alvo.csv",
                codes::invalid_parameter},
        Refusal{"ClimbingFolder", [](const fs::path&) { return true; }, "Rel/../fora", "b.csv",
                codes::invalid_parameter},
        Refusal{"TheFolderIsALink", [](const fs::path& r) { return link(r / "fora", r / "Docs" / "Rel"); },
                "Docs/Rel", "b.csv", codes::stopped_on_symlink},
        Refusal{"AParentIsALink", [](const fs::path& r) { return link(r / "fora", r / "Docs"); }, "Docs/Rel",
                "b.csv", codes::stopped_on_symlink},
        Refusal{"TheNameIsALink",
                [](const fs::path& r) { return link(r / "fora" / "alvo.csv", r / "Rel" / "a.csv"); }, "Rel",
                "a.csv", codes::file_exists},
        Refusal{"TheNameIsADanglingLink",
                [](const fs::path& r) { return link(r / "fora" / "novo.csv", r / "Rel" / "a.csv"); }, "Rel",
                "a.csv", codes::file_exists}),
    [](const auto& info) { return info.param.name; });

TEST(CheckFolderWithoutLinks, RefusesALinkBelowTheUsersFolderAndFollowsTheUsersFolder) {
    TempFolder dir("aw-nolink");
    fs::create_directories(dir / "real" / "Ardentwave");
    if (!link(dir / "real", dir / "via")) GTEST_SKIP() << "this file system cannot make links";
    if (!link(dir / "real" / "Ardentwave", dir / "real" / "Atalho")) GTEST_SKIP();
    const auto real = check_folder_without_links(dir / "real", "Ardentwave");
    ASSERT_TRUE(real.has_value());
    EXPECT_EQ(*real, fs::canonical(dir / "real" / "Ardentwave"));
    // The user's folder through a link: its real path.
    EXPECT_EQ(check_folder_without_links(dir / "via", "Ardentwave"), real);
    EXPECT_EQ(check_folder_without_links(dir.path(), "via/Ardentwave"), win_fail(codes::stopped_on_symlink));
    EXPECT_EQ(check_folder_without_links(dir / "real", "Atalho"), win_fail(codes::stopped_on_symlink));
    EXPECT_EQ(check_folder_without_links(dir / "real", fs::absolute(dir / "real")), win_fail(codes::invalid_parameter));

    const auto written = create_file_without_links(dir / "via", "Ardentwave", only("r.csv"), "x");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, *real / "r.csv");
}

// ---- a folder held open ----------------------------------------------------------------

// Every file below a folder, with its bytes (a link as "->").
std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto name = fs::relative(it->path(), root).generic_string();
        if (it->is_symlink()) out[name] = "->";
        else if (it->is_regular_file()) out[name] = read_file(it->path());
    }
    return out;
}

bool hard_link(const fs::path& target, const fs::path& at) {
    std::error_code ec;
    fs::create_hard_link(target, at, ec);
    // (The Windows C runtime's stat counts one link whatever there are.)
    return !ec && fs::exists(at);
}

// What may stand at an entry's name in the folder held: each is refused by
// every call that would write, append or delete there.
struct Planted {
    std::string name;
    std::function<bool(const fs::path& outside, const fs::path& at)> plant;
};
void PrintTo(const Planted& c, std::ostream* os) { *os << c.name; }

std::vector<Planted> planted_cases() {
    return {
        {"FileLink", [](const fs::path& out, const fs::path& at) { return link(out / "alvo.log", at); }},
        {"DanglingLink", [](const fs::path& out, const fs::path& at) { return link(out / "nenhum.log", at); }},
        {"FolderLink", [](const fs::path& out, const fs::path& at) { return link(out, at); }},
        // Runs under Wine too: the link count comes from the handle.
        {"HardLink", [](const fs::path& out, const fs::path& at) { return hard_link(out / "alvo.log", at); }},
    };
}

class HeldFolderRefusal : public ::testing::TestWithParam<Planted> {};

TEST_P(HeldFolderRefusal, NothingIsWrittenAppendedOrDeletedThroughIt) {
    TempFolder dir("aw-nolink");
    const fs::path outside = dir / "fora";
    write(outside / "alvo.log", "original");
    write(outside / "ardentwave.2031-01-01.log", "velho");
    auto folder = NoLinkFolder::open(dir / "dados", "logs", true);
    ASSERT_TRUE(folder.has_value());
    if (!GetParam().plant(outside, dir / "dados" / "logs" / "hoje.log")) GTEST_SKIP() << "this file system cannot";
    const auto before = contents(outside);

    const auto appended = folder->open_append("hoje.log");
    EXPECT_EQ(appended, win_fail(codes::stopped_on_symlink));
    if (appended) std::fclose(*appended);
    EXPECT_EQ(folder->check_file("hoje.log"), win_fail(codes::stopped_on_symlink));
    EXPECT_EQ(folder->remove_file("hoje.log"), win_fail(codes::stopped_on_symlink));
    // Nothing is read through it.
    const auto read = folder->read_file("hoje.log", 1024);
    EXPECT_FALSE(read.has_value());
    // A new file is never made at a taken name, whatever holds it.
    EXPECT_EQ(folder->create_file(only("hoje.log"), "novo"), win_fail(codes::file_exists));
    const auto listed = folder->plain_files();
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(listed->empty());
    EXPECT_EQ(contents(outside), before);
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "dados" / "logs" / "hoje.log")));
    // The entry itself can be taken away; what it names stays.
    EXPECT_TRUE(folder->remove_entry("hoje.log").has_value());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dados" / "logs" / "hoje.log")));
    EXPECT_EQ(contents(outside), before);
}

// A new file's candidate names, the first ones taken by what another program
// put there: each is passed over, a link as much as a file, and the file is
// made at the first free name. Both ways of making one (into a folder reached
// for the write, into a folder held open) take the same names.
class NewFileAtATakenName : public ::testing::TestWithParam<Planted> {};

TEST_P(NewFileAtATakenName, GoesToTheNextFreeNameAndLeavesTheEntryAlone) {
    TempFolder dir("aw-nolink");
    const fs::path outside = dir / "fora";
    write(outside / "alvo.log", "original");
    fs::create_directories(dir / "dados" / "damaged");
    const FileNameFor names = [](unsigned attempt) {
        return attempt < 3 ? "copia-" + std::to_string(attempt + 1) + ".json" : std::string();
    };
    if (!GetParam().plant(outside, dir / "dados" / "damaged" / "copia-1.json") ||
        !GetParam().plant(outside, dir / "dados" / "damaged" / "copia-2.json"))
        GTEST_SKIP() << "this file system cannot";
    const auto before = contents(outside);

    const auto written = create_file_without_links(dir / "dados", "damaged", names, "um");
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->filename(), "copia-3.json");
    auto folder = NoLinkFolder::open(dir / "dados", "damaged", false);
    ASSERT_TRUE(folder.has_value());
    // Every name taken now: nothing is made, nothing at a name is opened.
    EXPECT_EQ(folder->create_file(names, "dois"), win_fail(codes::file_exists));
    fs::remove(dir / "dados" / "damaged" / "copia-3.json");
    const auto held = folder->create_file(names, "dois");
    ASSERT_TRUE(held.has_value()) << held.error();
    EXPECT_EQ(held->filename(), "copia-3.json");
    EXPECT_EQ(read_file(dir / "dados" / "damaged" / "copia-3.json"), "dois");
    EXPECT_EQ(contents(outside), before);
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "dados" / "damaged" / "copia-1.json")));
}

INSTANTIATE_TEST_SUITE_P(Entries, NewFileAtATakenName,
                         ::testing::ValuesIn([] {
                             auto cases = planted_cases();
                             cases.push_back({"PlainFile", [](const fs::path&, const fs::path& at) {
                                                  return write(at, "de outro programa");
                                              }});
                             return cases;
                         }()),
                         [](const auto& info) { return info.param.name; });

// The folder itself as a link: nothing is made or listed through it, and the
// folder it lies in may be one.
class HeldFolderItselfRefusal : public ::testing::TestWithParam<Planted> {};

TEST_P(HeldFolderItselfRefusal, StopsTheOpen) {
    TempFolder dir("aw-nolink");
    const fs::path outside = dir / "fora";
    write(outside / "alvo.log", "original");
    fs::create_directories(dir / "dados");
    if (!GetParam().plant(outside, dir / "dados" / "logs")) GTEST_SKIP() << "this file system cannot";
    const auto before = contents(outside);
    for (bool create : {false, true}) {
        const auto opened = NoLinkFolder::open(dir / "dados", "logs", create);
        ASSERT_FALSE(opened.has_value()) << create;
        EXPECT_EQ(opened.error(), codes::stopped_on_symlink) << create;
    }
    EXPECT_EQ(contents(outside), before);
}

INSTANTIATE_TEST_SUITE_P(Entries, HeldFolderRefusal, ::testing::ValuesIn(planted_cases()),
                         [](const auto& info) { return info.param.name; });
// A folder has no hard links.
INSTANTIATE_TEST_SUITE_P(Folders, HeldFolderItselfRefusal,
                         ::testing::ValuesIn([] {
                             auto cases = planted_cases();
                             cases.pop_back();  // the hard link
                             return cases;
                         }()),
                         [](const auto& info) { return info.param.name; });

TEST(NoLinkFolder, AppendsListsAndDeletesPlainFilesThroughAMovedDataFolder) {
    TempFolder dir("aw-nolink");
    fs::create_directories(dir / "perfil" / "dados");
    const bool linked = link(dir / "perfil" / "dados", dir / "dados");
    const fs::path data = linked ? dir / "dados" : dir / "perfil" / "dados";
    auto folder = NoLinkFolder::open(data, "logs", true);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->real_path(), fs::canonical(dir / "perfil" / "dados" / "logs"));
    for (int i = 0; i < 2; ++i) {
        auto file = folder->open_append("a.log");
        ASSERT_TRUE(file.has_value());
        std::fputs("linha\n", *file);
        EXPECT_EQ(std::fclose(*file), 0);
    }
    EXPECT_EQ(read_file(dir / "perfil" / "dados" / "logs" / "a.log"), "linha\nlinha\n");
    EXPECT_TRUE(folder->check_file("a.log").has_value());
    EXPECT_TRUE(folder->check_file("ausente.log").has_value());
    ASSERT_TRUE(folder->create_file(only("b.json"), "{}").has_value());
    fs::create_directories(folder->real_path() / "pasta");
    auto listed = folder->plain_files();
    ASSERT_TRUE(listed.has_value());
    std::sort(listed->begin(), listed->end());
    EXPECT_EQ(*listed, (std::vector<std::string>{"a.log", "b.json"}));
    EXPECT_EQ(folder->check_file("pasta"), win_fail(codes::access_denied));
    EXPECT_EQ(folder->remove_file("pasta"), win_fail(codes::access_denied));
    EXPECT_EQ(folder->read_file("a.log", 1024), WinResult<std::optional<std::string>>(std::string("linha\nlinha\n")));
    EXPECT_EQ(folder->read_file("a.log", 11), win_fail(codes::invalid_data)) << "over the limit";
    EXPECT_EQ(folder->read_file("ausente.log", 1024), WinResult<std::optional<std::string>>(std::nullopt));
    EXPECT_EQ(folder->read_file("pasta", 1024), win_fail(codes::access_denied));
    EXPECT_TRUE(folder->remove_file("a.log").has_value());
    EXPECT_FALSE(fs::exists(folder->real_path() / "a.log"));
    EXPECT_TRUE(folder->remove_entry("b.json").has_value());
    EXPECT_TRUE(folder->remove_entry("b.json").has_value()) << "absent";
    EXPECT_FALSE(fs::exists(folder->real_path() / "b.json"));
    EXPECT_EQ(folder->remove_entry("pasta"), win_fail(codes::access_denied));
    EXPECT_TRUE(fs::is_directory(folder->real_path() / "pasta"));
    EXPECT_EQ(folder->open_append("../a.log"), win_fail(codes::invalid_parameter));
}

// ---- the data folder held from the start ----------------------------------------------------

// The data folder, held open, is reached from what was opened then: a link
// above it swapped to another folder afterwards changes nothing written
// there, whichever way a writer names its place (from the folder above, as
// the elevated program does, or from the data folder itself). Only
// open_by_name reads the name again.
struct HeldReach {
    std::string name;
    // Writes one file in the data folder named `data`; gives its path.
    std::function<WinResult<fs::path>(const fs::path& data)> write;
};
void PrintTo(const HeldReach& c, std::ostream* os) { *os << c.name; }

class HeldDataFolder : public ::testing::TestWithParam<HeldReach> {
protected:
    void TearDown() override { NoLinkFolder::release_data_folder(); }
};

TEST_P(HeldDataFolder, IsWrittenWhateverTheLinkAboveLeadsToLater) {
    TempFolder dir("aw-held");
    fs::create_directories(dir / "disco-1" / "dados");
    fs::create_directories(dir / "disco-2" / "dados" / "logs");
    if (!link(dir / "disco-1", dir / "perfil")) GTEST_SKIP() << "this file system cannot make links";
    const fs::path data = dir / "perfil" / "dados";
    auto held = NoLinkFolder::open(dir / "perfil", "dados", false);
    ASSERT_TRUE(held.has_value());
    NoLinkFolder::hold_data_folder(data, std::move(*held));
    const auto second_before = contents(dir / "disco-2");

    fs::remove(dir / "perfil");
    ASSERT_TRUE(link(dir / "disco-2", dir / "perfil"));
    auto written = GetParam().write(data);
    ASSERT_TRUE(written.has_value()) << written.error();
    const auto inside = fs::canonical(*written).lexically_relative(fs::canonical(dir / "disco-1" / "dados"));
    EXPECT_FALSE(inside.empty() || *inside.begin() == "..") << *written;
    EXPECT_EQ(read_file(*written), "x");
    EXPECT_EQ(contents(dir / "disco-2"), second_before);

    // Asked by name, the data folder is where the link leads now.
    auto by_name = NoLinkFolder::open_by_name(dir / "perfil", "dados");
    ASSERT_TRUE(by_name.has_value());
    EXPECT_EQ(by_name->real_path(), fs::canonical(dir / "disco-2" / "dados"));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, HeldDataFolder,
    ::testing::Values(
        HeldReach{"NewFileFromTheFolderAbove",
                  [](const fs::path& data) -> WinResult<fs::path> {
                      auto folder = NoLinkFolder::open(data.parent_path(), data.filename() / "damaged", true);
                      if (!folder) return win_fail(folder.error());
                      return folder->create_file(only("ui.json"), "x");
                  }},
        HeldReach{"ReplacedFileInTheFolderItself",
                  [](const fs::path& data) -> WinResult<fs::path> {
                      auto folder = NoLinkFolder::open(data, "logs", true);
                      if (!folder) return win_fail(folder.error());
                      if (auto r = folder->replace_file("instance.json", "x"); !r) return win_fail(r.error());
                      return folder->real_path() / "instance.json";
                  }},
        HeldReach{"AppendedLog",
                  [](const fs::path& data) -> WinResult<fs::path> {
                      auto folder = NoLinkFolder::open(data.parent_path(), data.filename() / "logs", true);
                      if (!folder) return win_fail(folder.error());
                      auto file = folder->open_append("hoje.log");
                      if (!file) return win_fail(file.error());
                      std::fputs("x", *file);
                      std::fclose(*file);
                      return folder->real_path() / "hoje.log";
                  }},
        HeldReach{"ReportMadeWithoutLinks",
                  [](const fs::path& data) {
                      return create_file_without_links(data, fs::path("Ardentwave") / "Relatorios", only("r.csv"), "x");
                  }},
        // Elevated, a report's folder is judged from the nearest folder that
        // exists by name, which after the swap lies above the data folder.
        HeldReach{"ReportJudgedFromTheFolderAbove",
                  [](const fs::path& data) -> WinResult<fs::path> {
                      fs::path judged;
                      auto written = create_file_without_links(
                          data.parent_path(), data.filename() / "Ardentwave" / "Relatorios", only("r.csv"), "x",
                          [&](const fs::path& real) {
                              judged = real;
                              return true;
                          });
                      // What was judged is the folder held, as it was opened.
                      if (written && judged != written->parent_path().parent_path().parent_path())
                          return win_fail(codes::access_denied);
                      return written;
                  }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace aw::win
