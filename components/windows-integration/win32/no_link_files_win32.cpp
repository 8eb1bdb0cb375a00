// The user's folder is opened through whatever links it and named by its
// final path; each own folder below it is opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and checked on its handle. The handles stay
// open without FILE_SHARE_DELETE until the file is written, so no folder of
// the path can be renamed or replaced by a junction in between. The file is
// created with CREATE_NEW.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "aw/common/win_path.hpp"
#include "aw/win/no_link_files.hpp"
#include "aw/win/win32/wide.hpp"
#include "handle_path.hpp"

namespace aw::win {

namespace {

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
    // The close's own failure matters for a file just written.
    bool close() { return CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != FALSE; }

private:
    void reset() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }
    HANDLE h_;
};

// A folder of the path, held open. Only links and junctions (name-surrogate
// reparse points) are refused: OneDrive's and other cloud folders are
// reparse points of another kind and stay usable.
WinResult<Handle> open_component(const std::wstring& path) {
    Handle h(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        const DWORD error = GetLastError();
        return win_fail(error == codes::file_not_found ? codes::path_not_found : error);
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info))
        return win_fail(GetLastError());
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(info.ReparseTag))
        return win_fail(codes::stopped_on_symlink);
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return win_fail(codes::directory_invalid);
    return h;
}

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string utf8_of(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

struct OwnFolder {
    std::vector<Handle> held;  // the user's folder, then each own folder; the last is the folder
    std::filesystem::path real;
};

// The user's folder opened as the user placed it (links, junctions, subst
// and mapped drives followed) and named by its real path; each own folder
// below it then opened as itself, by its name under that real path.
WinResult<OwnFolder> open_folder(const std::filesystem::path& base, const std::filesystem::path& below, bool create,
                                 const RealFolderCheck& accept_base = {}) {
    if (!base.is_absolute() || below.has_root_path()) return win_fail(codes::invalid_parameter);
    for (const auto& part : below)
        if (part == "..") return win_fail(codes::invalid_parameter);
    if (create && !accept_base) {
        std::error_code ec;
        std::filesystem::create_directories(base, ec);  // a failure shows at the open
    }
    Handle user(CreateFileW(base.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr));
    if (!user) {
        const DWORD error = GetLastError();
        return win_fail(error == codes::file_not_found ? codes::path_not_found : error);
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(user.get(), FileAttributeTagInfo, &info, sizeof info))
        return win_fail(GetLastError());
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return win_fail(codes::directory_invalid);
    // A redirector that cannot name the folder leaves it as the user wrote it.
    auto real_text = final_path_of(user.get());
    std::filesystem::path current = real_text ? std::filesystem::path(widen(*real_text)) : base;
    // Asked of the folder held open (no FILE_SHARE_DELETE: it cannot be
    // renamed meanwhile); one the system cannot name is not taken on trust.
    if (accept_base) {
        if (!real_text) return win_fail(real_text.error());
        if (!accept_base(current)) return win_fail(codes::access_denied);
    }
    OwnFolder out;
    out.held.push_back(std::move(user));
    for (const auto& part : below) {
        if (part.empty() || part == ".") continue;
        current /= part;
        auto next = open_component(current.native());
        if (!next && next.error() == codes::path_not_found && create) {
            if (!CreateDirectoryW(current.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return win_fail(GetLastError());
            next = open_component(current.native());
        }
        if (!next) return win_fail(next.error());
        out.held.push_back(std::move(*next));
    }
    // Checked on the handle: the folder opened is the folder asked for.
    out.real = current;
    if (auto real = final_path_of(out.held.back().get()); real_text && real) {
        if (!is_same_path(utf8_of(current), *real)) return win_fail(codes::stopped_on_symlink);
        out.real = std::filesystem::path(widen(*real));
    }
    return out;
}

}  // namespace

WinResult<std::filesystem::path> check_folder_without_links(const std::filesystem::path& base,
                                                            const std::filesystem::path& below) {
    auto folder = open_folder(base, below, false);
    if (!folder) return win_fail(folder.error());
    return std::move(folder->real);
}

WinResult<std::filesystem::path> create_file_without_links(const std::filesystem::path& base,
                                                           const std::filesystem::path& below,
                                                           const FileNameFor& name_for, std::string_view bytes,
                                                           const RealFolderCheck& accept_base) {
    auto folder = open_folder(base, below, true, accept_base);
    if (!folder) return win_fail(folder.error());
    for (unsigned attempt = 0;; ++attempt) {
        const std::string name = name_for ? name_for(attempt) : std::string();
        if (name.empty()) return win_fail(codes::file_exists);
        if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
        const std::filesystem::path path = folder->real / std::filesystem::path(widen(name));
        // CREATE_NEW fails on any entry of that name, a link among them; with
        // FILE_FLAG_OPEN_REPARSE_POINT nothing at the name is followed.
        Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return win_fail(error);
        }
        while (!bytes.empty()) {
            const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
            DWORD written = 0;
            if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) return win_fail(GetLastError());
            if (written == 0) return win_fail(codes::io_device);
            bytes.remove_prefix(written);
        }
        if (!file.close()) return win_fail(GetLastError());
        return path;
    }
}

}  // namespace aw::win
