// Links in a cleaned folder, including a folder swapped for a link in the
// middle of the walk (real symbolic links: the Linux build only), and the
// cleanup of the default simulated machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include "aw/test_support/temp_folder.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/sim/machine.hpp"
#include "cleanup_fixture.hpp"

namespace aw::cleanup::testing {
namespace {

class CleanupLinks : public CleanupFixture {
protected:
    void SetUp() override {
        CleanupFixture::SetUp();
        outside_ = base_ / "elsewhere";
        fs::create_directories(outside_ / "system");
        for (const char* name : {"system/kernel.dll", "system/config.sys", "precious.doc"}) {
            std::ofstream(outside_ / name) << "must survive";
            ASSERT_TRUE(win::set_last_write_time(outside_ / name, now_ - days(400)));
        }
    }

    void expect_outside_untouched() {
        for (const char* name : {"system/kernel.dll", "system/config.sys", "precious.doc"})
            EXPECT_TRUE(fs::exists(outside_ / name)) << name;
    }

    fs::path outside_;
};

TEST_F(CleanupLinks, LinksInsideTheFolderAreNeitherFollowedNorDeleted) {
    const fs::path temp = folder(CleanupCategory::WindowsTemp);
    fs::create_directory_symlink(outside_ / "system", temp / "junction");
    fs::create_symlink(outside_ / "precious.doc", temp / "link.tmp");
    put(CleanupCategory::WindowsTemp, "real.tmp", 5, now_ - days(30));

    const auto scan = analyze_cleanup_category(ctx_, CleanupCategory::WindowsTemp, logs_);
    EXPECT_EQ(scan.files, 1u) << "only the real file counts";
    const auto report = run_cleanup(ctx_, CleanupCategory::WindowsTemp, logs_, false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->deleted_files, 1u);
    EXPECT_EQ(report->removed_dirs, 0u);
    EXPECT_TRUE(fs::is_symlink(temp / "junction"));
    EXPECT_TRUE(fs::is_symlink(temp / "link.tmp"));
    expect_outside_untouched();
}

// A standard user's race against an elevated cleanup: between the listing
// that saw a folder and the moment the walk goes into it (or while the walk
// is inside it), the folder is renamed and a link to a system folder takes
// its name.
class RacingDirectory final : public win::DirectoryHandle {
public:
    RacingDirectory(std::unique_ptr<win::DirectoryHandle> inner, std::function<void(std::string_view)> on_open,
                    std::function<void(std::string_view)> on_delete)
        : inner_(std::move(inner)), on_open_(std::move(on_open)), on_delete_(std::move(on_delete)) {}
    win::WinResult<void> list(const std::function<bool(const win::DirEntry&)>& each) override { return inner_->list(each); }
    win::WinResult<std::unique_ptr<win::DirectoryHandle>> open_subdirectory(const win::NativeName& n) override {
        on_open_(n);
        auto d = inner_->open_subdirectory(n);
        if (!d) return win::win_fail(d.error());
        return std::unique_ptr<win::DirectoryHandle>(new RacingDirectory(std::move(*d), on_open_, on_delete_));
    }
    win::WinResult<win::DeletedFile> delete_file(const win::NativeName& n, win::FileTime t) override {
        on_delete_(n);
        return inner_->delete_file(n, t);
    }
    win::WinResult<bool> remove_subdirectory(const win::NativeName& n, win::FileTime t) override {
        return inner_->remove_subdirectory(n, t);
    }

private:
    std::unique_ptr<win::DirectoryHandle> inner_;
    std::function<void(std::string_view)> on_open_;
    std::function<void(std::string_view)> on_delete_;
};

class RacingWalk final : public win::FileWalkApi {
public:
    RacingWalk(std::shared_ptr<const win::FileWalkApi> inner, std::function<void(std::string_view)> on_open,
               std::function<void(std::string_view)> on_delete)
        : inner_(std::move(inner)), on_open_(std::move(on_open)), on_delete_(std::move(on_delete)) {}
    win::WinResult<std::unique_ptr<win::DirectoryHandle>> open_directory(const fs::path& p) const override {
        auto d = inner_->open_directory(p);
        if (!d) return win::win_fail(d.error());
        return std::unique_ptr<win::DirectoryHandle>(new RacingDirectory(std::move(*d), on_open_, on_delete_));
    }
    win::PathKind path_kind(const fs::path& p) const override { return inner_->path_kind(p); }

private:
    std::shared_ptr<const win::FileWalkApi> inner_;
    std::function<void(std::string_view)> on_open_;
    std::function<void(std::string_view)> on_delete_;
};

TEST_F(CleanupLinks, AFolderSwappedForALinkBeforeTheWalkEntersItIsNotEntered) {
    const fs::path temp = folder(CleanupCategory::WindowsTemp);
    put(CleanupCategory::WindowsTemp, "cache/a.tmp", 5, now_ - days(30));
    bool swapped = false;
    ctx_.files = std::make_shared<RacingWalk>(
        ctx_.files,
        [&](std::string_view name) {
            if (name != "cache" || swapped) return;
            fs::rename(temp / "cache", temp / "cache.old");
            fs::create_directory_symlink(outside_ / "system", temp / "cache");
            swapped = true;
        },
        [](std::string_view) {});
    const auto report = run_cleanup(ctx_, CleanupCategory::WindowsTemp, logs_, false);
    ASSERT_TRUE(report);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(report->deleted_files, 0u);
    EXPECT_TRUE(report->errors.empty());
    expect_outside_untouched();
    EXPECT_TRUE(fs::is_symlink(temp / "cache"));
}

TEST_F(CleanupLinks, AFolderSwappedWhileTheWalkIsInsideItKeepsTheWalkInTheOriginal) {
    const fs::path temp = folder(CleanupCategory::WindowsTemp);
    put(CleanupCategory::WindowsTemp, "cache/kernel.dll", 5, now_ - days(30));
    put(CleanupCategory::WindowsTemp, "cache/config.sys", 5, now_ - days(30));
    bool swapped = false;
    ctx_.files = std::make_shared<RacingWalk>(
        ctx_.files, [](std::string_view) {},
        [&](std::string_view) {
            if (swapped) return;
            // Same names as the files inside: a path-based delete would now hit the link's target.
            fs::rename(temp / "cache", temp / "cache.old");
            fs::create_directory_symlink(outside_ / "system", temp / "cache");
            swapped = true;
        });
    const auto report = run_cleanup(ctx_, CleanupCategory::WindowsTemp, logs_, false);
    ASSERT_TRUE(report);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(report->deleted_files, 2u);
    EXPECT_FALSE(fs::exists(temp / "cache.old" / "kernel.dll"));
    expect_outside_untouched();
}

TEST_F(CleanupLinks, AFileSwappedForALinkRightBeforeItsDeleteIsLeft) {
    const fs::path temp = folder(CleanupCategory::UserTemp);
    put(CleanupCategory::UserTemp, "swap.tmp", 5, now_ - days(30));
    ctx_.files = std::make_shared<RacingWalk>(
        ctx_.files, [](std::string_view) {},
        [&](std::string_view name) {
            fs::remove(temp / name);
            fs::create_symlink(outside_ / "precious.doc", temp / name);
        });
    const auto report = run_cleanup(ctx_, CleanupCategory::UserTemp, logs_, false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->deleted_files, 0u);
    EXPECT_TRUE(fs::is_symlink(temp / "swap.tmp"));
    expect_outside_untouched();
}

// A category folder, or a folder above it, replaced by a link to a folder of
// old files elsewhere: the scan counts nothing and says why, the cleanup fails
// with that text, and every file behind the link survives.
struct RedirectCase {
    const char* name;
    CleanupCategory category;
    int levels_up;  // 0: the category folder itself is the link
};

void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }

class CleanupRedirected : public CleanupFixture, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(CleanupRedirected, NothingBehindTheLinkIsCountedOrDeleted) {
    const RedirectCase& c = GetParam();
    fs::path link = folder(c.category);
    for (int i = 0; i < c.levels_up; ++i) link = link.parent_path();
    const fs::path below = folder(c.category).lexically_relative(link);
    const fs::path target = base_ / "elsewhere";
    fs::create_directories(target / below);
    std::vector<fs::path> victims;
    for (int i = 0; i < 5; ++i) {
        const fs::path f = target / below / ("old-" + std::to_string(i) + ".dat");
        std::ofstream(f) << "must survive";
        ASSERT_TRUE(win::set_last_write_time(f, now_ - days(400)));
        victims.push_back(f);
    }
    fs::remove_all(link);
    fs::create_directory_symlink(target, link);

    const auto scan = analyze_cleanup_category(ctx_, c.category, logs_);
    EXPECT_FALSE(scan.available);
    EXPECT_EQ(scan.files, 0u);
    ASSERT_TRUE(scan.unavailable_reason);
    EXPECT_NE(scan.unavailable_reason->find("link ou junção"), std::string::npos) << *scan.unavailable_reason;

    const auto report = run_cleanup(ctx_, c.category, logs_, true);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind(), ErrorKind::Denied);
    EXPECT_NE(report.error().text().find("nada foi apagado"), std::string::npos) << report.error().text();
    for (const auto& f : victims) EXPECT_TRUE(fs::exists(f)) << f;
}

INSTANTIATE_TEST_SUITE_P(
    Links, CleanupRedirected,
    ::testing::Values(RedirectCase{"UserTempIsALink", CleanupCategory::UserTemp, 0},
                      RedirectCase{"UserProfileIsALink", CleanupCategory::UserTemp, 3},
                      RedirectCase{"WindowsTempIsALink", CleanupCategory::WindowsTemp, 0},
                      RedirectCase{"WindowsFolderIsALink", CleanupCategory::WindowsTemp, 1},
                      RedirectCase{"CrashDumpsIsALink", CleanupCategory::CrashDumps, 0},
                      RedirectCase{"WerFolderIsALink", CleanupCategory::WerReports, 2},
                      RedirectCase{"OwnLogsIsALink", CleanupCategory::OwnLogs, 0},
                      RedirectCase{"DataFolderIsALink", CleanupCategory::OwnLogs, 1}),
    [](const ::testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.name); });

TEST_F(CleanupLinks, TheMachinesDeniedMarkCountsAsDenied) {
    const fs::path acl = put(CleanupCategory::UserTemp, "acl.tmp", 5, now_ - days(30));
    std::ofstream(base_ / "file_locks.json") << aw::json{{*sys_->windows_path(acl), "denied"}}.dump();
    const auto report = run_cleanup(ctx_, CleanupCategory::UserTemp, logs_, false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->skipped_denied, 1u);
    EXPECT_TRUE(fs::exists(acl));
}

// ---- the default simulated machine -------------------------------------------------------------

class DefaultMachine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::sim::seed_default_machine(root_));
        platform_ = win::make_platform({root_});
        ctx_ = cleanup_context(platform_);
    }
    fs::path temp() const { return root_ / "drive_c" / "Users" / "lucas" / "AppData" / "Local" / "Temp"; }

    test_support::TempFolder folder_{"aw-clean-machine"};
    fs::path root_ = folder_.path();
    win::Platform platform_;
    CleanupContext ctx_;
};

TEST_F(DefaultMachine, ScansEveryCategoryAndCleansTheUsersTemporaryFiles) {
    const auto scan = analyze_all_cleanup(ctx_, root_ / "logs");
    ASSERT_EQ(scan.size(), 6u);
    EXPECT_EQ(scan[0].paths, std::vector<std::string>{"C:\\Users\\lucas\\AppData\\Local\\Temp"});
    EXPECT_GT(scan[0].files, 5u);
    EXPECT_FALSE(scan[1].available) << "the default machine is not elevated";
    EXPECT_GT(scan[2].files, 0u);
    EXPECT_EQ(scan[4].unavailable_reason, "Pasta não encontrada neste computador.");
    EXPECT_EQ(scan[5].files, 37u);

    std::ofstream(root_ / "file_locks.json") << R"({"C:\\Users\\lucas\\AppData\\Local\\Temp\\wct4F2A.tmp": "in_use"})";
    const auto report = run_cleanup(ctx_, CleanupCategory::UserTemp, root_ / "logs", false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->deleted_files + report->skipped_in_use, scan[0].files);
    EXPECT_EQ(report->skipped_in_use, 1u);
    EXPECT_TRUE(fs::exists(temp() / "wct4F2A.tmp"));
    EXPECT_FALSE(fs::exists(temp() / "chrome_installer.log"));
    EXPECT_TRUE(fs::exists(temp() / "aria-debug-4520.log")) << "a few hours old";
    EXPECT_FALSE(fs::exists(temp() / "Empty-Old-Folder")) << "old and empty";
    EXPECT_EQ(report->removed_dirs, 1u);

    const auto bin = run_cleanup(ctx_, CleanupCategory::RecycleBin, root_ / "logs", true);
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->deleted_files, 37u);
    EXPECT_EQ(bin->freed_bytes, 412316860u);
    EXPECT_EQ(analyze_cleanup_category(ctx_, CleanupCategory::RecycleBin, root_ / "logs").files, 0u);
}

// The hostile run on the default machine, elevated: the user's environment
// names a folder named Temp somewhere else, holding 50 old files.
struct HostileTempCase {
    const char* name;
    const char* temp;
};
void PrintTo(const HostileTempCase& c, std::ostream* os) { *os << c.name; }

class HostileTemp : public ::testing::TestWithParam<HostileTempCase> {};

TEST_P(HostileTemp, AnElevatedCleanupDeletesNothingThereAndSaysWhy) {
    test_support::TempFolder folder{"aw-clean-hostile"};
    const fs::path root = folder.path();
    ASSERT_TRUE(win::sim::seed_default_machine(root));
    aw::json system = aw::json::parse(std::ifstream(root / "system.json"));
    system["elevated"] = true;
    system["temp_path"] = std::string(GetParam().temp) + "\\";
    std::ofstream(root / "system.json", std::ios::trunc) << system.dump(1);
    const auto platform = win::make_platform({root});
    const auto ctx = cleanup_context(platform);

    const fs::path there = *platform.system->local_path(GetParam().temp);
    fs::create_directories(there);
    for (int i = 0; i < 50; ++i) {
        const fs::path f = there / ("old-" + std::to_string(i) + ".dat");
        std::ofstream(f) << "must survive";
        ASSERT_TRUE(win::set_last_write_time(f, win::precise_system_time() - 30 * win::kFileTimeDay));
    }
    const std::string reason = std::string("A pasta temporária configurada (") + GetParam().temp + "\\) " +
                               (std::string_view(GetParam().name) == "Documents"
                                    ? "é ou fica dentro de uma pasta pessoal (C:\\Users\\lucas\\Documents)"
                                    : "fica fora da sua pasta de usuário");
    const auto scan = analyze_cleanup_category(ctx, CleanupCategory::UserTemp, root / "logs");
    EXPECT_FALSE(scan.available);
    EXPECT_EQ(scan.unavailable_reason, reason + "; nada será limpo.");
    const auto run = run_cleanup(ctx, CleanupCategory::UserTemp, root / "logs", false);
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(there)) left += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(left, 50u);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().display(), "Operação bloqueada: " + reason + "; nada foi limpo.");
}

INSTANTIATE_TEST_SUITE_P(
    Measured, HostileTemp,
    ::testing::Values(HostileTempCase{"AProgramsFolder", "C:\\Program Files\\Avast Software\\Temp"},
                      HostileTempCase{"System32", "C:\\Windows\\System32\\Temp"},
                      HostileTempCase{"AnotherUser", "C:\\Users\\maria\\AppData\\Local\\Temp"},
                      HostileTempCase{"DriveRoot", "C:\\Temp"},
                      HostileTempCase{"Documents", "C:\\Users\\lucas\\Documents\\Temp"}),
    [](const ::testing::TestParamInfo<HostileTempCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aw::cleanup::testing
