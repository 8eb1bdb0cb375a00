// Analysis and cleanup of each category over real files.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "aw/common/log.hpp"
#include "cleanup_fixture.hpp"

namespace aw::cleanup::testing {
namespace {

// ---- the age cutoff, per folder category ------------------------------------------

struct AgeCase {
    // The category under test; only the five folder categories are instantiated, since the Recycle
    // Bin has no folder to plant files in.
    CleanupCategory category;
};
// Names a failing case by the category's variant text, the same text the completion log record
// carries in its "c" field.
void PrintTo(const AgeCase& c, std::ostream* os) { *os << category_facts(c.category).variant; }

class AgeCutoff : public CleanupFixture, public ::testing::WithParamInterface<AgeCase> {};

// Three files sit around the cutoff. "exact" is exactly min_age old and counts. "moment-later" is
// one FileTime tick younger and does not. "nested" is five days past the cutoff, two folders deep,
// and counts. So both the scan and the run see 2 files and 10 + 30 = 40 bytes; the 20-byte file is
// left out.
TEST_P(AgeCutoff, AFileExactlyMinAgeOldIsEligibleAndOneAMomentYoungerIsNot) {
    const CleanupCategory c = GetParam().category;
    // category_facts gives the minimum age in whole days; days() turns it into FileTime ticks so
    // the boundary can be set to the exact tick.
    const win::FileTime min_age = days(static_cast<double>(category_facts(c).min_age_days));
    const fs::path exact = put(c, "exact.tmp", 10, now_ - min_age);
    const fs::path younger = put(c, "moment-later.tmp", 20, now_ - min_age + 1);
    const fs::path nested = put(c, "deep/nested/old.dmp", 30, now_ - min_age - days(5));

    // The scan reports the folder by its Windows spelling from folder_text, not the test machine's
    // local path. It must leave every file in place.
    const CleanupScanEntry scan = analyze_cleanup_category(ctx_, c, logs_);
    EXPECT_TRUE(scan.available);
    EXPECT_EQ(scan.paths, std::vector<std::string>{folder_text(c)});
    EXPECT_EQ(scan.files, 2u);
    EXPECT_EQ(scan.bytes, 40u);
    EXPECT_TRUE(fs::exists(exact)) << "the analysis changes nothing";

    // The sink is opened after the scan, so the single record it holds comes from the run alone.
    log::CaptureSink sink;
    // The last argument is the explicit confirmation. It is true here because crash dumps and
    // error reports refuse to run without it (see Confirmation below).
    const auto report = run_cleanup(ctx_, c, logs_, true);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->deleted_files, 2u);
    EXPECT_EQ(report->freed_bytes, 40u);
    EXPECT_TRUE(report->errors.empty());
    EXPECT_FALSE(fs::exists(exact));
    EXPECT_FALSE(fs::exists(nested));
    EXPECT_TRUE(fs::exists(younger));
    const auto records = sink.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "aw_cleanup");
    // The fields are compared as exact text, so their order, the category variant and the zero
    // "in_use" count all matter.
    EXPECT_EQ(records[0].fields_json,
              fmt::format(R"({{"message":"limpeza concluída","c":"{}","files":2,"bytes":40,"in_use":0}})",
                          category_facts(c).variant));
}

// Each folder category runs the same boundary check; SetUp already created every one of their
// folders.
INSTANTIATE_TEST_SUITE_P(
    FolderCategories, AgeCutoff,
    ::testing::Values(AgeCase{CleanupCategory::UserTemp}, AgeCase{CleanupCategory::WindowsTemp},
                      AgeCase{CleanupCategory::CrashDumps}, AgeCase{CleanupCategory::WerReports},
                      AgeCase{CleanupCategory::OwnLogs}),
    [](const ::testing::TestParamInfo<AgeCase>& i) { return std::string(category_facts(i.param.category).variant); });

// ---- what a run skips ----------------------------------------------------------------

using CleanupRun = CleanupFixture;

// The scan counts the read-only file (2 files) because it only looks at age. The run's delete
// fails with access denied, so that file becomes skipped_denied rather than an error. Only the
// 5-byte file is freed.
TEST_F(CleanupRun, ReadOnlyFilesAreCountedByTheScanButSkippedAsDenied) {
    const fs::path ro = put(CleanupCategory::UserTemp, "setup.log", 100, now_ - days(3));
    make_read_only(ro);
    put(CleanupCategory::UserTemp, "other.tmp", 5, now_ - days(3));
    EXPECT_EQ(analyze_cleanup_category(ctx_, CleanupCategory::UserTemp, logs_).files, 2u);
    const auto report = run_cleanup(ctx_, CleanupCategory::UserTemp, logs_, false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->skipped_denied, 1u);
    EXPECT_EQ(report->deleted_files, 1u);
    EXPECT_EQ(report->freed_bytes, 5u);
    EXPECT_TRUE(fs::exists(ro));
}

// The run receives no confirmation; the user's temp folder needs none, as this run passing shows.
TEST_F(CleanupRun, AFileInUseIsSkippedAndTheRunGoesOn) {
    const fs::path busy = put(CleanupCategory::UserTemp, "busy.etl", 100, now_ - days(3));
    const fs::path free = put(CleanupCategory::UserTemp, "zz-free.tmp", 7, now_ - days(3));
    // The hold lives until the end of the test, so busy.etl is still held for the whole run. The
    // run counts it as in use, reports no error, and goes on to delete the other file.
    HeldOpen hold(*sys_, base_, busy);
    log::CaptureSink sink;
    const auto report = run_cleanup(ctx_, CleanupCategory::UserTemp, logs_, false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->skipped_in_use, 1u);
    EXPECT_EQ(report->deleted_files, 1u);
    EXPECT_TRUE(report->errors.empty());
    EXPECT_TRUE(fs::exists(busy));
    EXPECT_FALSE(fs::exists(free));
    // at(0) throws if the run wrote no record, so a missing completion record fails the test
    // instead of reading past the end.
    EXPECT_NE(sink.records().at(0).fields_json.find(R"("in_use":1)"), std::string::npos);
}

// Setup order matters: creating a file or folder refreshes its parent's write time. So every
// folder's time is set back to 30 days only after its contents exist, innermost first.
TEST_F(CleanupRun, OldEmptySubfoldersGoWhileFoldersThisRunEmptiedAndTheRootStay) {
    const CleanupCategory c = CleanupCategory::UserTemp;
    put(c, "emptied/old.tmp", 1, now_ - days(30));
    fs::create_directories(folder(c) / "empty-old" / "inner-old");
    fs::create_directories(folder(c) / "empty-new");
    ASSERT_TRUE(win::set_last_write_time(folder(c) / "empty-old" / "inner-old", now_ - days(30)));
    ASSERT_TRUE(win::set_last_write_time(folder(c) / "empty-old", now_ - days(30)));
    ASSERT_TRUE(win::set_last_write_time(folder(c) / "emptied", now_ - days(30)));
    // The root's time is made old too, so its survival in the second run shows it is kept by rule
    // and not by its age.
    ASSERT_TRUE(win::set_last_write_time(folder(c), now_ - days(30)));

    // First run: it deletes emptied/old.tmp, which freshens "emptied". It removes inner-old, which
    // freshens "empty-old". "empty-new" was just created and is fresh. So exactly one folder goes.
    auto first = run_cleanup(ctx_, c, logs_, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->deleted_files, 1u);
    // inner-old goes first; empty-old is then fresh again and waits.
    EXPECT_EQ(first->removed_dirs, 1u);
    EXPECT_FALSE(fs::exists(folder(c) / "empty-old" / "inner-old"));
    EXPECT_TRUE(fs::exists(folder(c) / "emptied")) << "emptied by this run: its write time is fresh";
    EXPECT_TRUE(fs::exists(folder(c) / "empty-new"));

    // A later run finds them empty and old.
    now_ += days(2);
    auto second = run_cleanup(ctx_, c, logs_, false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->removed_dirs, 3u);
    EXPECT_FALSE(fs::exists(folder(c) / "emptied"));
    EXPECT_FALSE(fs::exists(folder(c) / "empty-old"));
    EXPECT_FALSE(fs::exists(folder(c) / "empty-new"));
    EXPECT_TRUE(fs::is_directory(folder(c))) << "the category's folder itself is never removed";
}

// Five 10-day-old dumps with an entry limit of 3. Both the scan and the run stop after three
// entries. The limit is not an error: errors stays empty, stopped stays false, and cut_at_limit
// records the count reached.
TEST_F(CleanupRun, TheWalkStopsAfterTheEntryLimitWithoutAnError) {
    for (int i = 0; i < 5; ++i) put(CleanupCategory::CrashDumps, fmt::format("d{}.dmp", i), 10, now_ - days(10));
    ctx_.entry_limit = 3;
    EXPECT_EQ(analyze_cleanup_category(ctx_, CleanupCategory::CrashDumps, logs_).files, 3u);
    const auto report = run_cleanup(ctx_, CleanupCategory::CrashDumps, logs_, true);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->deleted_files, 3u);
    EXPECT_TRUE(report->errors.empty());
    EXPECT_EQ(report->cut_at_limit, 3u) << "the report says where it stopped";
    EXPECT_FALSE(report->stopped);
}

// The fixture points SystemRoot and LOCALAPPDATA at Decoy and plants a 60-day-old file under
// Decoy\Temp. Each category's single folder must match the text built from the fixture's folder
// queries, and the decoy file must survive all three confirmed runs.
TEST_F(CleanupRun, FoldersComeFromTheFolderQueriesNotFromTheEnvironment) {
    // SystemRoot and LOCALAPPDATA name a decoy folder; it is never touched.
    const fs::path decoy = *sys_->local_path(sys_->win("Decoy\\Temp\\old.tmp"));
    fs::create_directories(decoy.parent_path());
    std::ofstream(decoy) << "x";
    ASSERT_TRUE(win::set_last_write_time(decoy, now_ - days(60)));
    for (CleanupCategory c : {CleanupCategory::WindowsTemp, CleanupCategory::CrashDumps, CleanupCategory::WerReports}) {
        const auto folders = cleanup_category_folders(ctx_, c, logs_);
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(folders[0].text, folder_text(c));
        ASSERT_TRUE(run_cleanup(ctx_, c, logs_, true));
    }
    EXPECT_TRUE(fs::exists(decoy));
}

// A missing folder makes the scan unavailable with a "not found" reason. The run, however,
// succeeds with zero files and still writes its completion record once.
TEST_F(CleanupRun, AMissingFolderScansAsUnavailableAndCleansToAZeroReport) {
    fs::remove_all(folder(CleanupCategory::WerReports));
    const auto scan = analyze_cleanup_category(ctx_, CleanupCategory::WerReports, logs_);
    EXPECT_FALSE(scan.available);
    EXPECT_EQ(scan.unavailable_reason, "Pasta não encontrada neste computador.");
    EXPECT_TRUE(scan.paths.empty());
    log::CaptureSink sink;
    const auto report = run_cleanup(ctx_, CleanupCategory::WerReports, logs_, true);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->deleted_files, 0u);
    EXPECT_EQ(sink.count("limpeza concluída"), 1u);
}

// ---- delete failures by their system code ---------------------------------------------

// A walk whose deletes fail as the name says: "denied-*" 5, "busy-*" 32,
// "odd-*" an unusual code; everything else goes through to the real walk.
class FailingDirectory final : public win::DirectoryHandle {
public:
    // Wraps one directory handle of the real walk; every call not named in the class comment goes
    // straight to the inner handle.
    explicit FailingDirectory(std::unique_ptr<win::DirectoryHandle> inner) : inner_(std::move(inner)) {}
    win::WinResult<void> list(const std::function<bool(const win::DirEntry&)>& each) override { return inner_->list(each); }
    win::WinResult<std::unique_ptr<win::DirectoryHandle>> open_subdirectory(const win::NativeName& n) override {
        auto d = inner_->open_subdirectory(n);
        if (!d) return win::win_fail(d.error());
        // Subdirectories are wrapped as well, so the name rules hold at any depth, for example the
        // files under sub/.
        return std::unique_ptr<win::DirectoryHandle>(new FailingDirectory(std::move(*d)));
    }
    // The failure is chosen from the file name alone, before the inner handle is reached, so the
    // file stays on disk. Any other name is deleted for real.
    win::WinResult<win::DeletedFile> delete_file(const win::NativeName& n, win::FileTime t) override {
        const std::string name = fs::path(n).string();
        if (name.starts_with("denied-")) return win::win_fail(win::codes::access_denied);
        if (name.starts_with("busy-")) return win::win_fail(win::codes::sharing_violation);
        if (name.starts_with("odd-")) return win::win_fail(win::codes::invalid_data);
        return inner_->delete_file(n, t);
    }
    win::WinResult<bool> remove_subdirectory(const win::NativeName& n, win::FileTime t) override {
        return inner_->remove_subdirectory(n, t);
    }

private:
    std::unique_ptr<win::DirectoryHandle> inner_;
};

// Wraps the fixture's file walk so every directory it opens comes back as a FailingDirectory; path
// kinds pass through unchanged.
class FailingWalk final : public win::FileWalkApi {
public:
    explicit FailingWalk(std::shared_ptr<const win::FileWalkApi> inner) : inner_(std::move(inner)) {}
    win::WinResult<std::unique_ptr<win::DirectoryHandle>> open_directory(const fs::path& p) const override {
        auto d = inner_->open_directory(p);
        if (!d) return win::win_fail(d.error());
        return std::unique_ptr<win::DirectoryHandle>(new FailingDirectory(std::move(*d)));
    }
    win::PathKind path_kind(const fs::path& p) const override { return inner_->path_kind(p); }

private:
    std::shared_ptr<const win::FileWalkApi> inner_;
};

// One denied delete goes to skipped_denied, and two busy ones go to skipped_in_use. The 25
// odd-code failures become error texts, cut to kErrorLimit. Nothing is deleted. The first text
// starts with the file's Windows path under the category folder, has ": " before the message and
// ends with the system code.
TEST_F(CleanupRun, DeleteFailuresAreSortedByCodeAndOtherTextsCappedAtTwentyPerFolder) {
    const CleanupCategory c = CleanupCategory::UserTemp;
    put(c, "denied-1.tmp", 1, now_ - days(2));
    put(c, "busy-1.tmp", 1, now_ - days(2));
    put(c, "busy-2.tmp", 1, now_ - days(2));
    for (int i = 0; i < 25; ++i) put(c, fmt::format("sub/odd-{:02}.tmp", i), 1, now_ - days(2));
    // Replacing ctx_.files before the run is what routes its deletes through the failing wrapper.
    ctx_.files = std::make_shared<FailingWalk>(ctx_.files);
    const auto report = run_cleanup(ctx_, c, logs_, false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->skipped_denied, 1u);
    EXPECT_EQ(report->skipped_in_use, 2u);
    EXPECT_EQ(report->deleted_files, 0u);
    ASSERT_EQ(report->errors.size(), kErrorLimit);
    const std::string& first = report->errors.front();
    EXPECT_TRUE(first.starts_with(folder_text(c) + "\\sub\\odd-")) << first;
    EXPECT_TRUE(first.ends_with("(os error 13)")) << first;
    EXPECT_NE(first.find(": "), std::string::npos);
}

// ---- the temporary path, elevation and confirmation ------------------------------------

struct TempPathCase {
    std::string name;
    // Folder name below the user's AppData\Local; a trailing backslash is part of some cases.
    std::string tail;  // appended to the user's AppData\Local
    bool available;
};
void PrintTo(const TempPathCase& c, std::ostream* os) { *os << c.name; }

class TempPath : public CleanupFixture, public ::testing::WithParamInterface<TempPathCase> {};

// The folder named by the temp path is created with an old file in it. An unavailable result
// therefore comes from the folder's name, not from the folder being missing. Even then the run
// succeeds with zero files and leaves the file in place.
TEST_P(TempPath, OnlyAFolderNamedTempInAnyCaseIsCleaned) {
    const TempPathCase& p = GetParam();
    sys_->temp = sys_->win("Users\\lucas\\AppData\\Local\\" + p.tail);
    // The same text the system reports, used to build the local path of the planted file.
    const std::string dir(sys_->win("Users\\lucas\\AppData\\Local\\" + p.tail));
    const fs::path old = *sys_->local_path(dir + "\\old.tmp");
    fs::create_directories(old.parent_path());
    std::ofstream(old) << "x";
    ASSERT_TRUE(win::set_last_write_time(old, now_ - days(3)));

    const auto scan = analyze_cleanup_category(ctx_, CleanupCategory::UserTemp, logs_);
    EXPECT_EQ(scan.available, p.available);
    if (!p.available) {
        EXPECT_EQ(scan.unavailable_reason, "Pasta não encontrada neste computador.");
    }
    const auto report = run_cleanup(ctx_, CleanupCategory::UserTemp, logs_, false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->deleted_files, p.available ? 1u : 0u);
    EXPECT_EQ(fs::exists(old), !p.available);
}

// "Temp" matches in any case and with a trailing separator; "Tmp" and "MyTemp" do not.
INSTANTIATE_TEST_SUITE_P(Cases, TempPath,
                         ::testing::Values(TempPathCase{"TrailingBackslash", "Temp\\", true},
                                           TempPathCase{"UpperCase", "TEMP", true},
                                           TempPathCase{"MixedCase", "tEmP\\", true},
                                           TempPathCase{"OtherName", "Tmp\\", false},
                                           TempPathCase{"TempInsideOtherName", "MyTemp", false}),
                         [](const ::testing::TestParamInfo<TempPathCase>& i) { return i.param.name; });

// Without elevation the Windows temp folder is not scanned. The run fails as RequiresAdmin, with
// the category's label in the message, even though it is confirmed, and the old file stays.
TEST_F(CleanupRun, WindowsTempNeedsElevation) {
    sys_->elevated = false;
    const fs::path old = put(CleanupCategory::WindowsTemp, "old.log", 1, now_ - days(30));
    const auto scan = analyze_cleanup_category(ctx_, CleanupCategory::WindowsTemp, logs_);
    EXPECT_FALSE(scan.available);
    EXPECT_EQ(scan.unavailable_reason, "Requer executar o Ardentwave como administrador.");
    EXPECT_TRUE(scan.paths.empty());
    const auto report = run_cleanup(ctx_, CleanupCategory::WindowsTemp, logs_, true);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind(), ErrorKind::RequiresAdmin);
    EXPECT_EQ(report.error().display(), "Requer privilégio de administrador: Temporários do Windows");
    EXPECT_TRUE(fs::exists(old));
}

struct ConfirmCase {
    CleanupCategory category;
    // The category's label followed by the requirement text, as the error displays it after
    // "Parâmetro inválido: ".
    std::string text;
};
void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << category_facts(c.category).variant; }

class Confirmation : public CleanupFixture, public ::testing::WithParamInterface<ConfirmCase> {};

// The bin reports 2 items so an unconfirmed run would otherwise have something to empty. No
// emptying call and no deleted file prove the refusal comes first.
TEST_P(Confirmation, IsRequiredBeforeAnythingIsTouched) {
    const ConfirmCase& p = GetParam();
    shell_->bin = win::RecycleBinInfo{100, 2};
    // The Recycle Bin has no folder, so no file is planted for it and the existence check is
    // skipped.
    const fs::path old = p.category == CleanupCategory::RecycleBin ? fs::path()
                                                                     : put(p.category, "old.dmp", 1, now_ - days(30));
    const auto report = run_cleanup(ctx_, p.category, logs_, false);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind(), ErrorKind::Invalid);
    EXPECT_EQ(report.error().display(), "Parâmetro inválido: " + p.text);
    EXPECT_EQ(shell_->empty_calls, 0);
    if (!old.empty()) {
        EXPECT_TRUE(fs::exists(old));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Categories, Confirmation,
    ::testing::Values(ConfirmCase{CleanupCategory::CrashDumps, "Despejos de falha de aplicativos exige confirmação explícita"},
                      ConfirmCase{CleanupCategory::WerReports, "Relatórios de erro antigos exige confirmação explícita"},
                      ConfirmCase{CleanupCategory::RecycleBin, "Lixeira exige confirmação explícita"}),
    [](const ::testing::TestParamInfo<ConfirmCase>& i) { return std::string(category_facts(i.param.category).variant); });

// ---- the Recycle Bin ------------------------------------------------------------------------

using RecycleBin = CleanupFixture;

// A bin reporting zero items gives a successful zero report without calling the shell's emptying.
TEST_F(RecycleBin, AnEmptyBinIsAZeroReportWithoutEmptying) {
    shell_->bin = win::RecycleBinInfo{0, 0};
    const auto report = run_cleanup(ctx_, CleanupCategory::RecycleBin, logs_, true);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->deleted_files, 0u);
    EXPECT_EQ(report->freed_bytes, 0u);
    EXPECT_EQ(shell_->empty_calls, 0);
}

// The report subtracts the second query from the first: 37 − 1 = 36 items and 412316860 − 1000 =
// 412315860 bytes. The scan lists no paths, and a Recycle Bin run writes no log record.
TEST_F(RecycleBin, EmptyingReportsTheDifferenceOfTheTwoQueriesAndLogsNothing) {
    shell_->bin = win::RecycleBinInfo{412316860, 37};
    shell_->after_empty = win::RecycleBinInfo{1000, 1};  // one item another program put back at once
    const auto scan = analyze_cleanup_category(ctx_, CleanupCategory::RecycleBin, logs_);
    EXPECT_TRUE(scan.available);
    EXPECT_EQ(scan.files, 37u);
    EXPECT_EQ(scan.bytes, 412316860u);
    EXPECT_TRUE(scan.paths.empty());
    log::CaptureSink sink;
    const auto report = run_cleanup(ctx_, CleanupCategory::RecycleBin, logs_, true);
    ASSERT_TRUE(report);
    EXPECT_EQ(shell_->empty_calls, 1);
    EXPECT_EQ(report->deleted_files, 36u);
    EXPECT_EQ(report->freed_bytes, 412315860u);
    EXPECT_EQ(sink.records().size(), 0u);
}

// When the query after emptying fails, the counts from before the emptying are reported: 4 items,
// 500 bytes.
TEST_F(RecycleBin, WhenTheSecondQueryFailsTheCountsFromBeforeStand) {
    shell_->bin = win::RecycleBinInfo{500, 4};
    shell_->after_empty = win::WinResult<win::RecycleBinInfo>(win::win_fail(win::codes::e_fail));
    const auto report = run_cleanup(ctx_, CleanupCategory::RecycleBin, logs_, true);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->deleted_files, 4u);
    EXPECT_EQ(report->freed_bytes, 500u);
}

// Negative figures from the shell read as zero, so the bin counts as empty and is not emptied.
TEST_F(RecycleBin, NegativeFiguresReadAsZero) {
    shell_->bin = win::RecycleBinInfo{-5, -1};
    const auto scan = analyze_cleanup_category(ctx_, CleanupCategory::RecycleBin, logs_);
    EXPECT_EQ(scan.files, 0u);
    EXPECT_EQ(scan.bytes, 0u);
    ASSERT_TRUE(run_cleanup(ctx_, CleanupCategory::RecycleBin, logs_, true));
    EXPECT_EQ(shell_->empty_calls, 0);
}

// A failed query is not read as an empty bin. The scan becomes unavailable, and the run fails as
// ErrorKind::Win with the same text, without emptying.
TEST_F(RecycleBin, ABinThatCannotBeQueriedIsAFailureNotAnEmptySuccess) {
    shell_->bin = win::win_fail(win::codes::e_fail);
    const auto scan = analyze_cleanup_category(ctx_, CleanupCategory::RecycleBin, logs_);
    EXPECT_FALSE(scan.available);
    EXPECT_EQ(scan.unavailable_reason, "Não foi possível consultar a Lixeira.");
    const auto report = run_cleanup(ctx_, CleanupCategory::RecycleBin, logs_, true);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind(), ErrorKind::Win);
    EXPECT_EQ(report.error().display(), "Não foi possível consultar a Lixeira.");
    EXPECT_EQ(shell_->empty_calls, 0);
}

// The query succeeds but the emptying fails. The run fails as ErrorKind::Win, and its text is the
// system's message for that code.
TEST_F(RecycleBin, AFailedEmptyingFailsTheRunWithTheSystemMessage) {
    shell_->bin = win::RecycleBinInfo{10, 1};
    shell_->empty_result = win::codes::e_fail;
    const auto report = run_cleanup(ctx_, CleanupCategory::RecycleBin, logs_, true);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind(), ErrorKind::Win);
    EXPECT_EQ(report.error().display(), win::system_message(win::codes::e_fail));
}

}  // namespace
}  // namespace aw::cleanup::testing
