// The reports and other files of the program itself live on the host, so the
// folders they must stay out of are the host's: its own trees, and the homes
// of other accounts. The user's home comes from the account database, not
// from HOME, which the user sets.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

#include "aw/win/system_folders.hpp"

namespace aw::win {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> existing_final(const fs::path& path) {
    std::error_code ec;
    auto resolved = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return resolved;
}

}  // namespace

SystemFolders system_folders(const SystemApi&) {
    SystemFolders out;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir == '/')
        out.own_profile = existing_final(pw->pw_dir);
    constexpr std::string_view kSystemTrees[] = {"/bin",  "/boot", "/dev",  "/etc", "/lib",  "/lib32",
                                                 "/lib64", "/libx32", "/opt", "/proc", "/root", "/run",
                                                 "/sbin", "/srv",  "/sys",  "/usr", "/var"};
    for (std::string_view tree : kSystemTrees) {
        auto folder = existing_final(fs::path(tree));
        // The superuser's home is a profile like any other when it is the user's.
        if (folder && folder != out.own_profile) out.system.push_back(std::move(*folder));
    }
    out.profiles = existing_final("/home");
    return out;
}

WinResult<bool> is_volume_root(const fs::path& folder) {
    struct stat self {};
    struct stat parent {};
    if (::stat(folder.c_str(), &self) != 0) return win_fail(codes::path_not_found);
    if (::stat((folder / "..").c_str(), &parent) != 0) return win_fail(codes::path_not_found);
    // "/" is its own parent; a mount point sits on another device than its parent.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

}  // namespace aw::win
