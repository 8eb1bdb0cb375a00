#pragma once
// A small Windows machine for the library's tests: drive X: is the folder
// <root>/drive_x, the environment is a map, the registry a memory registry.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "aw/common/text.hpp"
#include "aw/common/util.hpp"
#include "aw/test_support/temp_folder.hpp"

#include "aw/common/json.hpp"
#include "aw/win/memory_registry.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/system.hpp"

namespace aw::gaming::testing {

namespace fs = std::filesystem;

inline constexpr const char* kUninstall = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr const char* kUninstallWow =
    "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr const char* kUninstallUser = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

class FixtureSystem final : public win::SystemApi {
public:
    explicit FixtureSystem(fs::path root) : root_(std::move(root)) {}

    std::map<std::string, std::string> vars;
    // Names the file system resolves to others (a short name, a share of the
    // machine's own drive, a link): the start of a path and the folder it
    // names, as final_name spells them out for an entry that exists.
    std::map<std::string, std::string> final_names;
    // Known folders the machine reports; any other is not found.
    std::map<win::KnownFolder, std::string> folders;

    win::WinResult<bool> token_elevated() const override { return false; }
    win::WinResult<std::string> known_folder(win::KnownFolder f) const override {
        const auto it = folders.find(f);
        if (it == folders.end()) return win::win_fail(2);
        return it->second;
    }
    win::WinResult<std::string> windows_directory() const override { return std::string("C:\\Windows"); }
    win::WinResult<std::string> temp_path() const override { return win::win_fail(3); }
    std::optional<std::string> env(std::string_view name) const override {
        const auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
    win::WinResult<std::string> user_name() const override { return std::string("lucas"); }

    std::optional<fs::path> local_path(std::string_view w) const override {
        if (w.size() < 2 || w[1] != ':') return std::nullopt;
        fs::path out = root_ / (std::string("drive_") + static_cast<char>(w[0] | 0x20));
        std::string rest(w.substr(2));
        std::string part;
        for (char c : rest + "\\") {
            if (c == '\\' || c == '/') {
                if (!part.empty()) out /= matching_case(out, part);
                part.clear();
            } else {
                part += c;
            }
        }
        return out;
    }
    std::optional<std::string> final_name(std::string_view w) const override {
        for (const auto& [from, to] : final_names) {
            if (w.size() < from.size() || !aw::iequals_ascii(w.substr(0, from.size()), from)) continue;
            if (w.size() > from.size() && w[from.size()] != '\\') continue;
            std::string real = to + std::string(w.substr(from.size()));
            std::error_code ec;
            const auto local = local_path(real);
            if (!local || !fs::exists(*local, ec)) return std::nullopt;
            return real;
        }
        return std::nullopt;
    }
    std::optional<std::string> windows_path(const fs::path& local) const override {
        const fs::path rel = local.lexically_relative(root_);
        if (rel.empty() || *rel.begin() == "..") return std::nullopt;
        const std::string drive = rel.begin()->string();
        std::string out(1, static_cast<char>(drive.back() - 'a' + 'A'));
        out += ":";
        bool first = true;
        for (const auto& part : rel) {
            if (first) {
                first = false;
                continue;
            }
            out += '\\';
            out += part.string();
        }
        if (out.size() == 2) out += "\\";
        return out;
    }

private:
    // Windows names ignore letter case: an existing entry's spelling wins.
    static std::string matching_case(const fs::path& dir, const std::string& part) {
        std::error_code ec;
        if (part == "." || part == ".." || fs::exists(dir / part, ec)) return part;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (aw::ascii_lower(it->path().filename().string()) == aw::ascii_lower(part))
                return it->path().filename().string();
        return part;
    }

    fs::path root_;
};

class LibraryMachine : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "drive_c");
        system_ = std::make_shared<FixtureSystem>(root_);
        system_->vars = {{"SystemRoot", "C:\\Windows"},          {"ProgramFiles", "C:\\Program Files"},
                         {"ProgramFiles(x86)", "C:\\Program Files (x86)"}, {"ProgramData", "C:\\ProgramData"},
                         {"USERPROFILE", "C:\\Users\\lucas"},     {"LOCALAPPDATA", "C:\\Users\\lucas\\AppData\\Local"},
                         {"APPDATA", "C:\\Users\\lucas\\AppData\\Roaming"}, {"PUBLIC", "C:\\Users\\Public"}};
        for (const auto& [_, v] : system_->vars) dir(v);
        registry_doc_ = json::object();
    }
    // The programs of another kind that sit beside games, with their
    // uninstall entries as their installers write them: a chat program in its
    // version folder (the user's own), the Steam client and a browser.
    void other_programs() {
        file("C:\\Users\\lucas\\AppData\\Local\\Discord\\Update.exe");
        file("C:\\Users\\lucas\\AppData\\Local\\Discord\\app-1.0.9175\\Discord.exe");
        const std::string discord = std::string(kUninstallUser) + "Discord";
        reg(discord, "DisplayName", "Discord");
        reg(discord, "InstallLocation", "C:\\Users\\lucas\\AppData\\Local\\Discord");
        reg(discord, "UninstallString", "\"C:\\Users\\lucas\\AppData\\Local\\Discord\\Update.exe\" --uninstall");
        file("C:\\Program Files (x86)\\Steam\\steam.exe");
        const std::string steam = std::string(kUninstallWow) + "Steam";
        reg(steam, "DisplayName", "Steam");
        reg(steam, "DisplayIcon", "C:\\Program Files (x86)\\Steam\\steam.exe");
        reg(steam, "UninstallString", "C:\\Program Files (x86)\\Steam\\uninstall.exe");
        file("C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe");
        const std::string chrome = std::string(kUninstall) + "Google Chrome";
        reg(chrome, "DisplayName", "Google Chrome");
        reg(chrome, "InstallLocation", "C:\\Program Files\\Google\\Chrome\\Application");
        reg(chrome, "DisplayIcon", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe,0");
    }
    // A folder or a file (with its text) at a Windows path.
    void dir(std::string_view w) { fs::create_directories(*system_->local_path(w)); }
    void file(std::string_view w, std::string_view text = "MZ") {
        const fs::path p = *system_->local_path(w);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // One registry value, [name, type, data] as the memory registry reads it.
    void reg(const std::string& key, const std::string& name, const std::string& text) {
        registry_doc_[key].push_back(json::array({name, "REG_SZ", text}));
    }

    win::Platform platform() {
        win::Platform p;
        p.system = system_;
        p.registry = win::make_memory_registry(registry_doc_);
        return p;
    }

    test_support::TempFolder folder_{"aw-games"};
    fs::path root_ = folder_.path();
    std::shared_ptr<FixtureSystem> system_;
    json registry_doc_;
};

}  // namespace aw::gaming::testing
