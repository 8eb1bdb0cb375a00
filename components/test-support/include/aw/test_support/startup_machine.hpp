/*
 * Supplies a fixture for tests of the startup entries. SetUp builds a temporary folder, a
 * DriveSystem that maps Windows paths into it, an environment whose folders point there, the two
 * Startup folders and a FakeFiles double, then calls make_context with an empty registry.
 * make_context copies the registry, system, files, a file walk over the system and a clock into
 * ctx_. A test that needs registry contents calls it again, which replaces registry_ and
 * ctx_.registry. Helpers create stub executables, read approval values from the registry and find
 * listed entries by id.
 */
#pragma once
// A small machine for the startup entries' tests (and the rollback of a
// startup change): a registry document, a folder that plays drive C: with the
// Startup folders and a few executables, a system double for the environment
// and elevation, and version data and signatures by path.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "aw/common/text.hpp"
#include "aw/startup/startup.hpp"
#include "aw/test_support/drive_system.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/files.hpp"
#include "aw/win/memory_registry.hpp"

namespace aw::test_support {

namespace fs = std::filesystem;

// Version data and signatures by Windows path (ASCII texts).
class FakeFiles final : public win::FileInfoApi {
public:
    struct Info {
        std::optional<std::string> company;
        std::optional<std::string> description;
        bool signed_ = false;
    };
    // Keys must be stored lower-cased: both lookups lower-case the queried path with ascii_lower,
    // so a key with capitals is never found.
    std::map<std::string, Info> by_path;  // lower-cased paths

    win::WinResult<std::unique_ptr<win::VersionResource>> version_resource(std::string_view path) const override {
        const auto it = by_path.find(ascii_lower(path));
        if (it == by_path.end()) return win::win_fail(win::codes::resource_type_not_found);
        return std::unique_ptr<win::VersionResource>(new Resource(it->second));
    }
    std::int32_t verify_trust(std::string_view path) const override {
        const auto it = by_path.find(ascii_lower(path));
        // Only a listed path marked signed reports 0; unlisted and unsigned paths both report no
        // signature.
        if (it != by_path.end() && it->second.signed_) return 0;
        return static_cast<std::int32_t>(win::codes::trust_e_nosignature);
    }

private:
    class Resource final : public win::VersionResource {
    public:
        explicit Resource(Info info) : info_(std::move(info)) {}
        std::optional<std::vector<std::uint8_t>> query_bytes(std::string_view) const override { return std::nullopt; }
        std::optional<std::u16string> query_text(std::string_view sub) const override {
            // Picks the field by the query's suffix, so any sub-block path ending in CompanyName
            // or FileDescription matches; every other query, or an unset field, yields none.
            const std::optional<std::string>* v = sub.ends_with("CompanyName")       ? &info_.company
                                                  : sub.ends_with("FileDescription") ? &info_.description
                                                                                     : nullptr;
            if (v == nullptr || !*v) return std::nullopt;
            // Widens each byte to one UTF-16 unit, which holds only for ASCII text, and appends a
            // terminating NUL unit to the returned string.
            return std::u16string((*v)->begin(), (*v)->end()) + u'\0';
        }

    private:
        Info info_;
    };
};

class StartupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<TempFolder>("aw-startup");
        base_ = folder_->path();
        sys_ = std::make_shared<DriveSystem>(base_);
        sys_->windows_dir = sys_->win("Windows");
        sys_->temp = sys_->win("Temp\\");
        sys_->environment = {{"APPDATA", sys_->win("Users\\lucas\\AppData\\Roaming")},
                             {"ProgramData", sys_->win("ProgramData")},
                             {"ProgramFiles", sys_->win("Program Files")}};
        files_ = std::make_shared<FakeFiles>();
        fs::create_directories(user_folder());
        fs::create_directories(common_folder());
        // Runs after sys_ and files_ are set, since make_context copies both pointers into ctx_.
        make_context(json::object());
    }
    void TearDown() override { folder_.reset(); }

    void make_context(json registry, bool machine_writable = true) {
        registry_ = win::make_memory_registry(std::move(registry), {machine_writable});
        ctx_.registry = registry_;
        ctx_.system = sys_;
        ctx_.files = files_;
        ctx_.walk = win::make_file_walk(sys_);
        // Captures this, so the clock reads now_ at each call; a test moves time by assigning now_
        // without rebuilding the context.
        ctx_.clock = [this] { return now_; };
    }

    fs::path user_folder() const {
        return *sys_->local_path(sys_->win("Users\\lucas\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"));
    }
    fs::path common_folder() const {
        return *sys_->local_path(sys_->win("ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"));
    }
    // Creates an (empty) file at a Windows path of the machine.
    void file(const std::string& windows_path) {
        const fs::path p = *sys_->local_path(windows_path);
        // Creates any missing parent folders, so a path at any depth under the mapped drive works.
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "MZ";
    }

    std::optional<std::vector<std::uint8_t>> approval(win::Hive hive, std::string_view subkey, std::string_view name) {
        // The value lives under the startup approved key and the given subkey joined by a
        // backslash, opened for reading only.
        auto key = registry_->open_key(hive, std::string(startup::kStartupApprovedKey) + "\\" + std::string(subkey),
                                       win::KeyAccess::Read);
        // A missing key and a missing value both give none, so a test cannot tell which one was
        // absent.
        if (!key) return std::nullopt;
        auto v = (*key)->query_value(name);
        if (!v) return std::nullopt;
        return v->data;
    }

    const startup::StartupEntry* find(const std::vector<startup::StartupEntry>& list, std::string_view id) {
        for (const auto& e : list)
            if (e.id == id) return &e;
        return nullptr;
    }

    std::unique_ptr<TempFolder> folder_;
    fs::path base_;
    std::shared_ptr<DriveSystem> sys_;
    std::shared_ptr<FakeFiles> files_;
    std::shared_ptr<win::Registry> registry_;
    win::FileTime now_ = 133'500'000'000'000'000;  // 2024-01-22
    startup::StartupContext ctx_;
};

}  // namespace aw::test_support
