/*
 * Each test gets a unique temporary folder that plays drive C:. FixtureSystem maps "C:" texts into
 * that folder, answers environment lookups and reports elevation from a public flag. FakeFiles
 * answers version strings and signature checks from a map keyed by lower-cased Windows path.
 * StartupFixture creates both Startup folders, fixes the clock and starts with an empty in-memory
 * registry. Tests call make_context again to load a registry document, which replaces registry_
 * and ctx_.
 */
#pragma once
// A small machine for startup tests: a registry document, a folder that plays
// drive C: with the Startup folders and a few executables, a system double
// for the environment and elevation, and version data and signatures by path.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <filesystem>
#include <fstream>
#include <map>

#include "aw/common/text.hpp"
#include "aw/startup/startup.hpp"
#include "aw/win/files.hpp"
#include "aw/win/memory_registry.hpp"
#include "aw/win/system.hpp"

namespace aw::startup::testing {

namespace fs = std::filesystem;

class FixtureSystem final : public win::SystemApi {
public:
    // On Windows the base folder itself is the root and its path is the root text. Elsewhere a
    // drive_c subfolder is used and paths are written as "C:".
    explicit FixtureSystem(const fs::path& base) {
#ifdef _WIN32
        drive_ = base;
        root_text_ = base.string();
#else
        drive_ = base / "drive_c";
        root_text_ = "C:";
#endif
    }
    // Off Windows, win("Windows") gives "C:\Windows".
    std::string win(std::string_view rel) const { return root_text_ + "\\" + std::string(rel); }

    bool elevated = false;
    std::map<std::string, std::string> environment;

    win::WinResult<bool> token_elevated() const override { return elevated; }
    // Always fails, so code under test must find folders through the environment.
    win::WinResult<std::string> known_folder(win::KnownFolder) const override {
        return win::win_fail(win::codes::file_not_found);
    }
    win::WinResult<std::string> windows_directory() const override { return win("Windows"); }
    win::WinResult<std::string> temp_path() const override { return win("Temp\\"); }
    // Names match case-insensitively, so "appdata" finds APPDATA.
    std::optional<std::string> env(std::string_view name) const override {
        for (const auto& [k, v] : environment)
            if (iequals_ascii(k, name)) return v;
        return std::nullopt;
    }
    win::WinResult<std::string> user_name() const override { return std::string("lucas"); }
    std::optional<fs::path> local_path(std::string_view text) const override {
#ifdef _WIN32
        return fs::path(std::string(text));
#else
        // Off Windows only C: paths map. Both slash kinds split parts and empty parts are dropped,
        // so "C:\a\\b" maps to drive_/a/b; any other drive gives nullopt.
        if (text.size() < 2 || !iequals_ascii(text.substr(0, 2), "C:")) return std::nullopt;
        fs::path out = drive_;
        std::string part;
        for (char c : text.substr(2)) {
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
    // Returns the local path text unchanged.
    std::optional<std::string> windows_path(const fs::path& local) const override { return local.string(); }

private:
    fs::path drive_;
    std::string root_text_;
};

// Version data and signatures by Windows path (ASCII texts).
class FakeFiles final : public win::FileInfoApi {
public:
    struct Info {
        std::optional<std::string> company;
        std::optional<std::string> description;
        bool signed_ = false;
    };
    // Keys must be stored lower-cased because both lookups lower-case the queried path.
    std::map<std::string, Info> by_path;  // lower-cased paths

    win::WinResult<std::unique_ptr<win::VersionResource>> version_resource(std::string_view path) const override {
        const auto it = by_path.find(ascii_lower(path));
        if (it == by_path.end()) return win::win_fail(win::codes::resource_type_not_found);
        return std::unique_ptr<win::VersionResource>(new Resource(it->second));
    }
    // Returns 0 only for entries marked signed; every other path reports no signature.
    std::int32_t verify_trust(std::string_view path) const override {
        const auto it = by_path.find(ascii_lower(path));
        if (it != by_path.end() && it->second.signed_) return 0;
        return static_cast<std::int32_t>(win::codes::trust_e_nosignature);
    }

private:
    class Resource final : public win::VersionResource {
    public:
        explicit Resource(Info info) : info_(std::move(info)) {}
        std::optional<std::vector<std::uint8_t>> query_bytes(std::string_view) const override { return std::nullopt; }
        // Chooses the field by the suffix of the queried sub-block. Each byte is widened to one
        // UTF-16 unit with a trailing NUL appended, which holds only for ASCII text.
        std::optional<std::u16string> query_text(std::string_view sub) const override {
            const std::optional<std::string>* v = sub.ends_with("CompanyName")       ? &info_.company
                                                  : sub.ends_with("FileDescription") ? &info_.description
                                                                                     : nullptr;
            if (v == nullptr || !*v) return std::nullopt;
            return std::u16string((*v)->begin(), (*v)->end()) + u'\0';
        }

    private:
        Info info_;
    };
};

class StartupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A counter plus a random number keeps folders apart within a run and across runs;
        // remove_all clears any leftovers.
        static std::atomic<int> counter{0};
        base_ = fs::temp_directory_path() /
                ("aw-startup-" + std::to_string(counter++) + "-" + std::to_string(std::random_device{}()));
        fs::remove_all(base_);
        sys_ = std::make_shared<FixtureSystem>(base_);
        // These variables point at Windows paths under the fixture root, so expansion and the
        // Startup folder lookups resolve into it.
        sys_->environment = {{"APPDATA", sys_->win("Users\\lucas\\AppData\\Roaming")},
                             {"ProgramData", sys_->win("ProgramData")},
                             {"ProgramFiles", sys_->win("Program Files")}};
        files_ = std::make_shared<FakeFiles>();
        fs::create_directories(user_folder());
        fs::create_directories(common_folder());
        make_context(json::object());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    // machine_writable is passed to the memory registry. The clock captures this, so changing now_
    // later affects every later toggle.
    void make_context(json registry, bool machine_writable = true) {
        registry_ = win::make_memory_registry(std::move(registry), {machine_writable});
        ctx_.registry = registry_;
        ctx_.system = sys_;
        ctx_.files = files_;
        ctx_.walk = win::make_file_walk(sys_);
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
        // Parent folders are created so any path can be used directly.
        const fs::path p = *sys_->local_path(windows_path);
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "MZ";
    }

    // Reads the raw stored approval bytes; nullopt means either the key or the value is missing.
    std::optional<std::vector<std::uint8_t>> approval(win::Hive hive, std::string_view subkey, std::string_view name) {
        auto key = registry_->open_key(hive, std::string(kStartupApprovedKey) + "\\" + std::string(subkey),
                                       win::KeyAccess::Read);
        if (!key) return std::nullopt;
        auto v = (*key)->query_value(name);
        if (!v) return std::nullopt;
        return v->data;
    }

    // Returns null when no entry has the id.
    const StartupEntry* find(const std::vector<StartupEntry>& list, std::string_view id) {
        for (const auto& e : list)
            if (e.id == id) return &e;
        return nullptr;
    }

    fs::path base_;
    std::shared_ptr<FixtureSystem> sys_;
    std::shared_ptr<FakeFiles> files_;
    std::shared_ptr<win::Registry> registry_;
    // A fixed FILETIME, so disable values carry known bytes.
    win::FileTime now_ = 133'500'000'000'000'000;  // 2024-01-22
    StartupContext ctx_;
};

}  // namespace aw::startup::testing
