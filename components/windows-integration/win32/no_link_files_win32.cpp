// Each folder of the path is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT)
// and checked on its handle; the handles stay open without FILE_SHARE_DELETE
// until the file is written, so no folder of the path can be renamed or
// replaced by a junction in between. The file is created with CREATE_NEW.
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

// Every folder from the root down, held open; the last is `folder` itself.
WinResult<std::vector<Handle>> open_folder(const std::filesystem::path& folder, bool create) {
    if (!folder.is_absolute()) return win_fail(codes::path_not_found);
    for (const auto& part : folder)
        if (part == "..") return win_fail(codes::invalid_parameter);
    std::vector<Handle> held;
    std::filesystem::path current = folder.root_path();
    for (const auto& part : folder.relative_path()) {
        if (part.empty() || part == ".") continue;
        current /= part;
        auto next = open_component(current.native());
        if (!next && next.error() == codes::path_not_found && create) {
            if (!CreateDirectoryW(current.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return win_fail(GetLastError());
            next = open_component(current.native());
        }
        if (!next) return win_fail(next.error());
        held.push_back(std::move(*next));
    }
    if (held.empty()) return win_fail(codes::invalid_parameter);
    // Checked on the handle: the folder opened is the folder asked for.
    auto real = final_path_of(held.back().get());
    if (!real) return win_fail(real.error());
    const auto asked = folder.u8string();
    if (!is_same_path(std::string(reinterpret_cast<const char*>(asked.data()), asked.size()), *real))
        return win_fail(codes::stopped_on_symlink);
    return held;
}

}  // namespace

WinResult<void> check_folder_without_links(const std::filesystem::path& folder) {
    auto held = open_folder(folder, false);
    if (!held) return win_fail(held.error());
    return {};
}

WinResult<void> create_file_without_links(const std::filesystem::path& folder, std::string_view name,
                                          std::string_view bytes) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return win_fail(codes::invalid_parameter);
    auto held = open_folder(folder, true);
    if (!held) return win_fail(held.error());
    const std::filesystem::path path = folder / std::filesystem::path(widen(name));
    // CREATE_NEW fails on any entry of that name, a link among them; with
    // FILE_FLAG_OPEN_REPARSE_POINT nothing at the name is followed.
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return win_fail(GetLastError());
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) return win_fail(GetLastError());
        if (written == 0) return win_fail(codes::io_device);
        bytes.remove_prefix(written);
    }
    if (!file.close()) return win_fail(GetLastError());
    return {};
}

}  // namespace aw::win
