#pragma once
// A small machine for cleanup tests: a folder that plays drive C: with the
// category folders in their Windows places, real files with chosen ages, a
// system double that reports those folders, and a recycle bin double. In the
// Windows build the folder is a real Windows folder; in the Linux build it
// is mapped like the simulated machine's drive_c.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "aw/cleanup/cleanup.hpp"
#include "aw/common/text.hpp"
#include "aw/win/shell.hpp"
#include "aw/win/system.hpp"

namespace aw::cleanup::testing {

namespace fs = std::filesystem;

class FixtureSystem final : public win::SystemApi {
public:
    explicit FixtureSystem(const fs::path& base) {
#ifdef _WIN32
        drive_ = base;
        root_text_ = base.string();
#else
        drive_ = base / "drive_c";
        root_text_ = "C:";
#endif
    }

    // "Users\\lucas" -> "C:\\Users\\lucas" (or the Windows folder's own path).
    std::string win(std::string_view rel) const { return root_text_ + "\\" + std::string(rel); }

    bool elevated = true;
    std::optional<std::string> temp;
    std::optional<std::string> windows_dir;
    std::optional<std::string> local_app_data;

    win::WinResult<bool> token_elevated() const override { return elevated; }
    win::WinResult<std::string> known_folder(win::KnownFolder f) const override {
        if (f == win::KnownFolder::LocalAppData && local_app_data) return *local_app_data;
        return win::win_fail(win::hresult_from_win32(win::codes::file_not_found));
    }
    win::WinResult<std::string> windows_directory() const override {
        if (windows_dir) return *windows_dir;
        return win::win_fail(win::codes::path_not_found);
    }
    win::WinResult<std::string> temp_path() const override {
        if (temp) return *temp;
        return win::win_fail(win::codes::path_not_found);
    }
    // Variables that point elsewhere: the cleanup must not take its folders from them.
    std::optional<std::string> env(std::string_view name) const override {
        if (iequals_ascii(name, "SystemRoot") || iequals_ascii(name, "LOCALAPPDATA")) return win("Decoy");
        return std::nullopt;
    }
    win::WinResult<std::string> user_name() const override { return std::string("lucas"); }

    std::optional<fs::path> local_path(std::string_view text) const override {
#ifdef _WIN32
        return fs::path(std::string(text));
#else
        if (text.size() < root_text_.size() || !iequals_ascii(text.substr(0, root_text_.size()), root_text_))
            return std::nullopt;
        fs::path out = drive_;
        std::string part;
        for (char c : text.substr(root_text_.size())) {
            if (c == '\\' || c == '/') {
                if (!part.empty()) out /= part;
                part.clear();
            } else {
                part.push_back(c);
            }
        }
        if (!part.empty()) out /= part;
        return out;
#endif
    }
    std::optional<std::string> windows_path(const fs::path& local) const override {
#ifdef _WIN32
        return local.string();
#else
        const fs::path rel = local.lexically_relative(drive_);
        if (rel.empty() || *rel.begin() == "..") return std::nullopt;
        std::string out = root_text_;
        for (const auto& p : rel) out += "\\" + p.string();
        return out;
#endif
    }

private:
    fs::path drive_;
    std::string root_text_;
};

class FakeShell final : public win::ShellApi {
public:
    win::WinResult<win::RecycleBinInfo> bin = win::RecycleBinInfo{0, 0};
    // What the second query reports once the bin was emptied.
    std::optional<win::WinResult<win::RecycleBinInfo>> after_empty;
    win::WinCode empty_result = 0;
    int empty_calls = 0;
    mutable int query_calls = 0;

    win::WinResult<void> start_detached(const win::StartRequest&) override { return {}; }
    win::WinResult<void> shell_execute(std::string_view, std::string_view, std::string_view) override { return {}; }
    win::WinResult<win::RecycleBinInfo> query_recycle_bin() const override {
        ++query_calls;
        return bin;
    }
    win::WinResult<void> empty_recycle_bin() override {
        ++empty_calls;
        if (empty_result != 0) return win::win_fail(empty_result);
        bin = after_empty.value_or(win::RecycleBinInfo{0, 0});
        return {};
    }
};

// Keeps a file open the way another program holding it would: without
// delete sharing on Windows (the C runtime's streams share read and write
// only); through the machine's lock marks in the Linux build.
class HeldOpen {
public:
    HeldOpen(const FixtureSystem& sys, const fs::path& base, const fs::path& file) {
#ifdef _WIN32
        (void)sys;
        (void)base;
        stream_ = std::make_unique<std::ifstream>(file, std::ios::binary);
        EXPECT_TRUE(stream_->is_open());
#else
        locks_ = base / "file_locks.json";
        std::ofstream(locks_) << aw::json{{*sys.windows_path(file), "in_use"}}.dump();
#endif
    }
    ~HeldOpen() {
        std::error_code ec;
        if (!locks_.empty()) fs::remove(locks_, ec);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

private:
    std::unique_ptr<std::ifstream> stream_;
    fs::path locks_;
};

class CleanupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        base_ = fs::temp_directory_path() /
                ("aw-clean-" + std::to_string(counter++) + "-" + std::to_string(std::random_device{}()));
        fs::remove_all(base_);
        sys_ = std::make_shared<FixtureSystem>(base_);
        sys_->temp = sys_->win("Users\\lucas\\AppData\\Local\\Temp\\");
        sys_->windows_dir = sys_->win("Windows");
        sys_->local_app_data = sys_->win("Users\\lucas\\AppData\\Local");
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
    void TearDown() override {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(base_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
        fs::remove_all(base_, ec);
    }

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

    fs::path base_;
    std::shared_ptr<FixtureSystem> sys_;
    std::shared_ptr<FakeShell> shell_;
    fs::path logs_;
    win::FileTime now_ = 0;
    CleanupContext ctx_;
};

}  // namespace aw::cleanup::testing
