#pragma once
// A small machine for cleanup tests: a folder that plays drive C: with the
// category folders in their Windows places, real files with chosen ages, a
// system double that reports those folders, and a recycle bin double.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "aw/cleanup/cleanup.hpp"
#include "aw/test_support/drive_system.hpp"
#include "aw/test_support/fake_shell.hpp"
#include "aw/test_support/temp_folder.hpp"

namespace aw::cleanup::testing {

namespace fs = std::filesystem;
using test_support::FakeShell;

// Keeps a file open the way another program holding it would: without
// delete sharing on Windows (the C runtime's streams share read and write
// only); through the machine's lock marks in the Linux build. One source file
// per build.
class HeldOpen {
public:
    HeldOpen(const test_support::DriveSystem& sys, const fs::path& base, const fs::path& file);
    ~HeldOpen();
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

private:
    std::unique_ptr<std::ifstream> stream_;
    fs::path locks_;
};

class CleanupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<test_support::TempFolder>("aw-clean");
        base_ = folder_->path();
        sys_ = std::make_shared<test_support::DriveSystem>(base_);
        sys_->elevated = true;
        // Variables that point elsewhere: the cleanup must not take its folders from them.
        sys_->environment = {{"SystemRoot", sys_->win("Decoy")}, {"LOCALAPPDATA", sys_->win("Decoy")}};
        sys_->temp = sys_->win("Users\\lucas\\AppData\\Local\\Temp\\");
        sys_->windows_dir = sys_->win("Windows");
        sys_->local_app_data = sys_->win("Users\\lucas\\AppData\\Local");
        // Documents moved into a cloud folder, as a sync client does it.
        sys_->known_folders = {{win::KnownFolder::Profile, sys_->win("Users\\lucas")},
                               {win::KnownFolder::Desktop, sys_->win("Users\\lucas\\Desktop")},
                               {win::KnownFolder::Documents, sys_->win("Users\\lucas\\Nuvem\\Documentos")}};
        shell_ = std::make_shared<FakeShell>();
        logs_ = base_ / "data" / "logs";
        now_ = win::precise_system_time();
        for (CleanupCategory c : {CleanupCategory::UserTemp, CleanupCategory::WindowsTemp, CleanupCategory::CrashDumps,
                                  CleanupCategory::WerReports, CleanupCategory::OwnLogs})
            fs::create_directories(folder(c));
        fs::create_directories(*sys_->local_path(sys_->win("Decoy")));
        ctx_.system = sys_;
        ctx_.shell = shell_;
        ctx_.files = win::make_file_walk(sys_);
        ctx_.clock = [this] { return now_; };
    }
    void TearDown() override { folder_.reset(); }

    std::string folder_text(CleanupCategory c) const {
        switch (c) {
            case CleanupCategory::UserTemp: return sys_->win("Users\\lucas\\AppData\\Local\\Temp");
            case CleanupCategory::WindowsTemp: return sys_->win("Windows\\Temp");
            case CleanupCategory::CrashDumps: return sys_->win("Users\\lucas\\AppData\\Local\\CrashDumps");
            case CleanupCategory::WerReports:
                return sys_->win("Users\\lucas\\AppData\\Local\\Microsoft\\Windows\\WER\\ReportArchive");
            case CleanupCategory::OwnLogs: return sys_->windows_path(logs_).value_or(logs_.string());
            case CleanupCategory::RecycleBin: return {};
        }
        return {};
    }

    fs::path folder(CleanupCategory c) const {
        if (c == CleanupCategory::OwnLogs) return logs_;
        return *sys_->local_path(folder_text(c));
    }

    static win::FileTime days(double d) { return static_cast<win::FileTime>(d * static_cast<double>(win::kFileTimeDay)); }

    // A file of `size` bytes under the category's folder, last written at `when`.
    fs::path put(CleanupCategory c, const std::string& rel, std::size_t size, win::FileTime when) {
        const fs::path p = folder(c) / fs::path(rel);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
        EXPECT_TRUE(win::set_last_write_time(p, when));
        return p;
    }

    void make_read_only(const fs::path& p) {
        fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    std::unique_ptr<test_support::TempFolder> folder_;
    fs::path base_;
    std::shared_ptr<test_support::DriveSystem> sys_;
    std::shared_ptr<FakeShell> shell_;
    fs::path logs_;
    win::FileTime now_ = 0;
    CleanupContext ctx_;
};

}  // namespace aw::cleanup::testing
