// Where each category may clean: the folders the system names are followed
// only while they lie where that category's files live. The user's temporary
// path (TMP and TEMP, which any program of the user can set) and the local
// application data (a shell folder the user can move) must lie inside the
// user's own profile and outside its personal folders; anything else is
// refused with a text that names the folder, and nothing is deleted.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <map>

#include "aw/common/log.hpp"
#include "cleanup_fixture.hpp"

namespace aw::cleanup::testing {
namespace {

enum class Outcome : std::uint8_t { Cleaned, Outside, Personal, Unreadable };

constexpr std::string_view kOwnTemp = "Users\\lucas\\AppData\\Local\\Temp";

class CleanupRoots : public CleanupFixture {
protected:
    // "{C}" stands for drive C: as the test's machine spells it.
    std::string spell(std::string_view pattern) const {
        std::string root = sys_->win("");
        root.pop_back();
        std::string out(pattern);
        for (std::size_t at = out.find("{C}"); at != std::string::npos; at = out.find("{C}", at + root.size()))
            out.replace(at, 3, root);
        return out;
    }

    // An old file in the folder at `rel` below drive C:.
    fs::path plant(std::string_view rel, std::string_view name) {
        const fs::path file = *sys_->local_path(sys_->win(rel) + "\\" + std::string(name));
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        EXPECT_TRUE(win::set_last_write_time(file, now_ - days(30)));
        return file;
    }

    // Why the folder is refused, without the sentence's end.
    static std::string refusal(Outcome o, std::string_view subject, std::string_view named, std::string_view personal) {
        switch (o) {
            case Outcome::Outside: return fmt::format("{} ({}) fica fora da sua pasta de usuário", subject, named);
            case Outcome::Personal:
                return fmt::format("{} ({}) é ou fica dentro de uma pasta pessoal ({})", subject, named, personal);
            case Outcome::Unreadable:
                return fmt::format("{} ({}) não é um caminho completo que possa ser verificado", subject, named);
            case Outcome::Cleaned: break;
        }
        return {};
    }

    // The scan names the refusal, before anything was asked ("nada será
    // limpo"), and lists no folder; the run is refused with the same reason
    // ("nada foi limpo") and writes no "limpeza concluída".
    void expect_refused(CleanupCategory c, const std::string& reason) {
        const auto scan = analyze_cleanup_category(ctx_, c, logs_);
        EXPECT_FALSE(scan.available);
        EXPECT_EQ(scan.unavailable_reason, reason + "; nada será limpo.");
        EXPECT_TRUE(scan.paths.empty());
        EXPECT_EQ(scan.files, 0u);
        EXPECT_TRUE(cleanup_category_folders(ctx_, c, logs_).empty());
        log::CaptureSink sink;
        const auto run = run_cleanup(ctx_, c, logs_, true);
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error().kind(), ErrorKind::Denied);
        EXPECT_EQ(run.error().display(), "Operação bloqueada: " + reason + "; nada foi limpo.");
        EXPECT_EQ(sink.count("limpeza concluída"), 0u);
    }

    // "{C}..." for the Documents folder the system names; "" keeps the fixture's.
    void move_documents(std::string_view to) {
        if (!to.empty()) sys_->known_folders[win::KnownFolder::Documents] = spell(to);
    }
};

// ---- the user's temporary path ----------------------------------------------------------

struct TempCase {
    TempCase(std::string n, std::string t, std::string w, Outcome o, std::string p = {},
             std::map<std::string, std::string> s = {}, std::string d = {})
        : name(std::move(n)), temp(std::move(t)), where(std::move(w)), outcome(o), personal(std::move(p)),
          short_names(std::move(s)), documents(std::move(d)) {}
    std::string name;
    std::string temp;   // as the system reports it; "{C}" is drive C:
    std::string where;  // the folder it leads to below C: (old files are put there); "" for none
    Outcome outcome;
    std::string personal;  // the personal folder a refusal names
    std::map<std::string, std::string> short_names;
    std::string documents;  // where the system says Documents is; "" keeps the fixture's
};
void PrintTo(const TempCase& c, std::ostream* os) { *os << c.name; }

class TempRoots : public CleanupRoots, public ::testing::WithParamInterface<TempCase> {};

TEST_P(TempRoots, OnlyTheUsersOwnTemporaryFolderIsCleaned) {
    const TempCase& p = GetParam();
    sys_->temp = spell(p.temp);
    sys_->short_names = p.short_names;
    move_documents(p.documents);
    const fs::path own = plant(kOwnTemp, "own.tmp");
    const std::optional<fs::path> there =
        p.where.empty() ? std::nullopt : std::optional<fs::path>(plant(p.where, "there.tmp"));

    if (p.outcome == Outcome::Cleaned) {
        const auto scan = analyze_cleanup_category(ctx_, CleanupCategory::UserTemp, logs_);
        ASSERT_TRUE(scan.available) << *scan.unavailable_reason;
        EXPECT_EQ(scan.paths, std::vector<std::string>{sys_->win(std::string(kOwnTemp))});
        const auto run = run_cleanup(ctx_, CleanupCategory::UserTemp, logs_, false);
        ASSERT_TRUE(run) << run.error().display();
        EXPECT_EQ(run->deleted_files, 2u);
        EXPECT_FALSE(fs::exists(own));
    } else {
        expect_refused(CleanupCategory::UserTemp,
                       refusal(p.outcome, "A pasta temporária configurada", spell(p.temp), spell(p.personal)));
        EXPECT_TRUE(fs::exists(own));
    }
    if (there) {
        EXPECT_EQ(fs::exists(*there), p.outcome != Outcome::Cleaned);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TempRoots,
    ::testing::Values(
        // The user's own folder, however it is spelled.
        TempCase{"OwnFolder", "{C}\\Users\\lucas\\AppData\\Local\\Temp\\", std::string(kOwnTemp), Outcome::Cleaned},
        TempCase{"OwnFolderAsADevicePath", "\\\\.\\{C}\\Users\\lucas\\AppData\\Local\\Temp", std::string(kOwnTemp),
                 Outcome::Cleaned},
        TempCase{"OwnFolderClimbingBackIn", "{C}\\Users\\lucas\\AppData\\Local\\x\\..\\Temp", std::string(kOwnTemp),
                 Outcome::Cleaned},
        TempCase{"OwnFolderThroughAShortName", "{C}\\Users\\lucas\\APPDAT~1\\Local\\Temp", std::string(kOwnTemp),
                 Outcome::Cleaned, "", {{"APPDAT~1", "AppData"}}},
        // Folders outside the user's own profile.
        TempCase{"AProgramsFolder", "{C}\\Program Files\\Avast Software\\Temp", "Program Files\\Avast Software\\Temp",
                 Outcome::Outside},
        TempCase{"System32", "{C}\\Windows\\System32\\Temp", "Windows\\System32\\Temp", Outcome::Outside},
        TempCase{"AnotherUsersTemp", "{C}\\Users\\maria\\AppData\\Local\\Temp", "Users\\maria\\AppData\\Local\\Temp",
                 Outcome::Outside},
        TempCase{"DriveRootTemp", "{C}\\Temp", "Temp", Outcome::Outside},
        TempCase{"ProfileWithTheSameStart", "{C}\\Users\\lucas2\\AppData\\Local\\Temp",
                 "Users\\lucas2\\AppData\\Local\\Temp", Outcome::Outside},
        TempCase{"ClimbingOutOfTheProfile", "{C}\\Users\\lucas\\AppData\\Local\\Temp\\..\\..\\..\\..\\maria\\AppData\\Local\\Temp",
                 "Users\\maria\\AppData\\Local\\Temp", Outcome::Outside},
        TempCase{"MixedCaseSlashesAndTrailingSeparators", "{C}/WINDOWS/system32/Temp///", "Windows\\System32\\Temp",
                 Outcome::Outside},
        TempCase{"TrailingDotsAndSpaces", "{C}\\Windows.\\System32. \\Temp", "Windows\\System32\\Temp",
                 Outcome::Outside},
        TempCase{"DevicePathToSystem32", "\\\\.\\{C}\\Windows\\System32\\Temp", "Windows\\System32\\Temp",
                 Outcome::Outside},
        TempCase{"NetworkShare", "\\\\localhost\\C$\\Users\\lucas\\AppData\\Local\\Temp", "", Outcome::Outside},
        TempCase{"VariableLeftInAName", "{C}\\Users\\%USERNAME%\\AppData\\Local\\Temp", "", Outcome::Outside},
        // The user's personal folders.
        TempCase{"Documents", "{C}\\Users\\lucas\\Documents\\Temp", "Users\\lucas\\Documents\\Temp", Outcome::Personal,
                 "{C}\\Users\\lucas\\Documents"},
        TempCase{"MovedDocuments", "{C}\\Users\\lucas\\Nuvem\\Documentos\\Temp", "Users\\lucas\\Nuvem\\Documentos\\Temp",
                 Outcome::Personal, "{C}\\Users\\lucas\\Nuvem\\Documentos"},
        TempCase{"Downloads", "{C}\\Users\\lucas\\downloads\\Temp", "Users\\lucas\\downloads\\Temp", Outcome::Personal,
                 "{C}\\Users\\lucas\\Downloads"},
        TempCase{"DesktopThroughAShortName", "{C}\\Users\\lucas\\DESKTO~1\\Temp", "Users\\lucas\\Desktop\\Temp",
                 Outcome::Personal, "{C}\\Users\\lucas\\Desktop", {{"DESKTO~1", "Desktop"}}},
        // Documents moved onto the profile itself (a slip of the folder's
        // "Move..."), or onto a folder that holds it: no personal folder of
        // its own, so the profile's own folders are still cleaned, and the
        // folders by their usual names are still refused.
        TempCase{"DocumentsMovedOntoTheProfile", "{C}\\Users\\lucas\\AppData\\Local\\Temp", std::string(kOwnTemp),
                 Outcome::Cleaned, "", {}, "{C}\\Users\\lucas"},
        TempCase{"DocumentsMovedOntoTheProfileSpelledOtherwise", "{C}\\Users\\lucas\\AppData\\Local\\Temp",
                 std::string(kOwnTemp), Outcome::Cleaned, "", {}, "{C}\\USERS\\Lucas\\"},
        TempCase{"DocumentsMovedOntoTheUsersFolder", "{C}\\Users\\lucas\\AppData\\Local\\Temp", std::string(kOwnTemp),
                 Outcome::Cleaned, "", {}, "{C}\\Users"},
        TempCase{"DocumentsFolderByNameWithDocumentsOnTheProfile", "{C}\\Users\\lucas\\Documents\\Temp",
                 "Users\\lucas\\Documents\\Temp", Outcome::Personal, "{C}\\Users\\lucas\\Documents", {},
                 "{C}\\Users\\lucas"},
        // Paths that cannot be checked as Windows would open them.
        TempCase{"VerbatimOwnFolder", "\\\\?\\{C}\\Users\\lucas\\AppData\\Local\\Temp", std::string(kOwnTemp),
                 Outcome::Unreadable},
        TempCase{"Relative", "AppData\\Local\\Temp", "", Outcome::Unreadable},
        TempCase{"DriveRelative", "C:Temp", "", Outcome::Unreadable},
        TempCase{"UnexpandedVariable", "%USERPROFILE%\\AppData\\Local\\Temp", "", Outcome::Unreadable},
        TempCase{"ClimbingAboveTheDrive", "{C}\\..\\..\\..\\..\\..\\..\\..\\..\\Temp", "", Outcome::Unreadable}),
    [](const ::testing::TestParamInfo<TempCase>& i) { return i.param.name; });

TEST_F(CleanupRoots, WithoutTheProfileFolderTheTemporaryFolderIsNotCleaned) {
    const fs::path own = plant(kOwnTemp, "own.tmp");
    sys_->known_folders.erase(win::KnownFolder::Profile);
    expect_refused(CleanupCategory::UserTemp, "Não foi possível ler a sua pasta de usuário");
    EXPECT_TRUE(fs::exists(own));
}

// ---- the other categories' folders -------------------------------------------------------

struct RootCase {
    RootCase(std::string n, CleanupCategory c, std::string l, std::string w, std::string f, Outcome o,
             std::string p = {}, std::string d = {})
        : name(std::move(n)), category(c), local_app_data(std::move(l)), windows(std::move(w)), folder(std::move(f)),
          outcome(o), personal(std::move(p)), documents(std::move(d)) {}
    std::string name;
    CleanupCategory category;
    std::string local_app_data;  // "{C}" is drive C:; "" keeps the fixture's
    std::string windows;         // likewise
    std::string folder;          // the category's folder it leads to below C:; "" for none
    Outcome outcome;
    std::string personal;
    std::string documents;  // where the system says Documents is; "" keeps the fixture's
};
void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }

class OtherRoots : public CleanupRoots, public ::testing::WithParamInterface<RootCase> {};

TEST_P(OtherRoots, AreCheckedAgainstWhereTheyMustLie) {
    const RootCase& p = GetParam();
    if (!p.local_app_data.empty()) sys_->local_app_data = spell(p.local_app_data);
    if (!p.windows.empty()) sys_->windows_dir = spell(p.windows);
    move_documents(p.documents);
    const std::optional<fs::path> there =
        p.folder.empty() ? std::nullopt : std::optional<fs::path>(plant(p.folder, "old.dmp"));

    if (p.outcome == Outcome::Cleaned) {
        const auto scan = analyze_cleanup_category(ctx_, p.category, logs_);
        ASSERT_TRUE(scan.available) << *scan.unavailable_reason;
        EXPECT_EQ(scan.paths, std::vector<std::string>{sys_->win(p.folder)});
        const auto run = run_cleanup(ctx_, p.category, logs_, true);
        ASSERT_TRUE(run) << run.error().display();
        EXPECT_EQ(run->deleted_files, 1u);
    } else {
        const bool windows = p.category == CleanupCategory::WindowsTemp;
        expect_refused(p.category,
                       refusal(p.outcome, windows ? "A pasta do Windows" : "A pasta de dados locais de aplicativos",
                               spell(windows ? p.windows : p.local_app_data), spell(p.personal)));
    }
    if (there) {
        EXPECT_EQ(fs::exists(*there), p.outcome != Outcome::Cleaned);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, OtherRoots,
    ::testing::Values(
        RootCase{"LocalDataAsADevicePath", CleanupCategory::CrashDumps, "\\\\.\\{C}\\Users\\lucas\\AppData\\Local", "",
                 "Users\\lucas\\AppData\\Local\\CrashDumps", Outcome::Cleaned},
        RootCase{"LocalDataInProgramData", CleanupCategory::WerReports, "{C}\\ProgramData", "",
                 "ProgramData\\Microsoft\\Windows\\WER\\ReportArchive", Outcome::Outside},
        RootCase{"LocalDataOfAnotherUser", CleanupCategory::CrashDumps, "{C}\\Users\\maria\\AppData\\Local", "",
                 "Users\\maria\\AppData\\Local\\CrashDumps", Outcome::Outside},
        RootCase{"LocalDataInTheWindowsFolder", CleanupCategory::CrashDumps, "{C}\\Windows\\System32", "",
                 "Windows\\System32\\CrashDumps", Outcome::Outside},
        RootCase{"LocalDataInDocuments", CleanupCategory::WerReports, "{C}\\Users\\lucas\\Documents\\Local", "",
                 "Users\\lucas\\Documents\\Local\\Microsoft\\Windows\\WER\\ReportArchive", Outcome::Personal,
                 "{C}\\Users\\lucas\\Documents"},
        RootCase{"CrashDumpsWithDocumentsOnTheProfile", CleanupCategory::CrashDumps, "", "",
                 "Users\\lucas\\AppData\\Local\\CrashDumps", Outcome::Cleaned, "", "{C}\\Users\\lucas"},
        RootCase{"ErrorReportsWithDocumentsOnTheProfile", CleanupCategory::WerReports, "", "",
                 "Users\\lucas\\AppData\\Local\\Microsoft\\Windows\\WER\\ReportArchive", Outcome::Cleaned, "",
                 "{C}\\Users\\lucas"},
        RootCase{"LocalDataVerbatim", CleanupCategory::CrashDumps, "\\\\?\\{C}\\Users\\lucas\\AppData\\Local", "",
                 "Users\\lucas\\AppData\\Local\\CrashDumps", Outcome::Unreadable},
        RootCase{"LocalDataRelative", CleanupCategory::WerReports, "AppData\\Local", "", "", Outcome::Unreadable},
        RootCase{"WindowsFolderAsADevicePath", CleanupCategory::WindowsTemp, "", "\\\\.\\{C}\\Windows\\", "Windows\\Temp",
                 Outcome::Cleaned},
        RootCase{"WindowsFolderVerbatim", CleanupCategory::WindowsTemp, "", "\\\\?\\{C}\\Windows", "Windows\\Temp",
                 Outcome::Unreadable},
        RootCase{"WindowsFolderRelative", CleanupCategory::WindowsTemp, "", "Windows", "", Outcome::Unreadable},
        // Never planted: in the Windows build C:\ is the real drive.
        RootCase{"WindowsFolderIsADriveRoot", CleanupCategory::WindowsTemp, "", "C:\\", "", Outcome::Unreadable}),
    [](const ::testing::TestParamInfo<RootCase>& i) { return i.param.name; });

}  // namespace
}  // namespace aw::cleanup::testing
