// The user's folder is opened through whatever links it and named by its
// final path; each own folder below it is opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and checked on its handle. The handles stay
// open without FILE_SHARE_DELETE until the file is written, so no folder of
// the path can be renamed or replaced by a junction in between. The file is
// created with CREATE_NEW.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aw/common/win_path.hpp"
#include "aw/win/no_link_files.hpp"
#include "aw/win/win32/wide.hpp"
#include "src/held_data_folder.hpp"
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
    HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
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

}  // namespace

struct NoLinkFolder::Impl {
    std::vector<Handle> held;  // the user's folder, then each own folder; the last is the folder
    std::filesystem::path real;
};

namespace {

using OwnFolder = NoLinkFolder::Impl;

WinResult<void> write_all(Handle file, std::string_view bytes) {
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

bool is_name_surrogate(const FILE_ATTRIBUTE_TAG_INFO& info) {
    return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(info.ReparseTag);
}

// Checks on an entry opened as itself: a link or junction, or a file of
// several links, is stopped_on_symlink; a folder is access_denied.
WinResult<void> check_plain(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return win_fail(GetLastError());
    if (is_name_surrogate(tag)) return win_fail(codes::stopped_on_symlink);
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return win_fail(codes::access_denied);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return win_fail(GetLastError());
    if (info.nNumberOfLinks > 1) return win_fail(codes::stopped_on_symlink);
    return {};
}

// The entry at `path` opened as itself (a link is not followed), for
// `access`; none when nothing is there.
WinResult<Handle> open_entry(const std::filesystem::path& path, DWORD access) {
    Handle h(CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return win_fail(GetLastError());
    return h;
}

bool is_absent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Each own folder of `below` opened as itself, by its name under the real
// path reached so far, made when missing with `create`; its handle held.
WinResult<void> walk_down(OwnFolder& folder, const std::filesystem::path& below, bool create) {
    for (const auto& part : below) {
        if (part.empty() || part == ".") continue;
        folder.real /= part;
        auto next = open_component(folder.real.native());
        if (!next && next.error() == codes::path_not_found && create) {
            if (!CreateDirectoryW(folder.real.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return win_fail(GetLastError());
            next = open_component(folder.real.native());
        }
        if (!next) return win_fail(next.error());
        folder.held.push_back(std::move(*next));
    }
    return {};
}

// Checked on the last handle: the folder opened is the folder asked for.
WinResult<void> check_reached(OwnFolder& folder) {
    auto real = final_path_of(folder.held.back().get());
    if (!real) return {};  // a redirector that cannot name it
    if (!is_same_path(utf8_of(folder.real), *real)) return win_fail(codes::stopped_on_symlink);
    folder.real = std::filesystem::path(widen(*real));
    return {};
}

// The user's folder opened as the user placed it (links, junctions, subst
// and mapped drives followed) and named by its real path; each own folder
// below it then opened as itself, by its name under that real path. A place
// in the held data folder is reached from it, unless asked `by_name`.
WinResult<OwnFolder> open_folder(const std::filesystem::path& base, const std::filesystem::path& below, bool create,
                                 const RealFolderCheck& accept_base = {}, bool by_name = false) {
    if (!base.is_absolute() || below.has_root_path()) return win_fail(codes::invalid_parameter);
    for (const auto& part : below)
        if (part == "..") return win_fail(codes::invalid_parameter);
    // A place in the held data folder is reached from it: its handle (no
    // FILE_SHARE_DELETE) keeps it and the folders above it from being
    // renamed, so its real path names it still.
    const auto copy = [](const OwnFolder& held) -> WinResult<OwnFolder> {
        HANDLE dup = INVALID_HANDLE_VALUE;
        if (!DuplicateHandle(GetCurrentProcess(), held.held.back().get(), GetCurrentProcess(), &dup, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            return win_fail(GetLastError());
        OwnFolder out;
        out.held.emplace_back(dup);
        out.real = held.real;
        return out;
    };
    if (!by_name)
        if (auto held = detail::open_from_held<OwnFolder>(base, below, create, accept_base, copy, walk_down)) {
            if (*held)
                if (auto checked = check_reached(**held); !checked) return win_fail(checked.error());
            return std::move(*held);
        }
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
    OwnFolder out;
    out.real = real_text ? std::filesystem::path(widen(*real_text)) : base;
    // Asked of the folder held open (no FILE_SHARE_DELETE: it cannot be
    // renamed meanwhile); one the system cannot name is not taken on trust.
    if (accept_base) {
        if (!real_text) return win_fail(real_text.error());
        if (!accept_base(out.real)) return win_fail(codes::access_denied);
    }
    out.held.push_back(std::move(user));
    if (auto walked = walk_down(out, below, create); !walked) return win_fail(walked.error());
    if (real_text)
        if (auto checked = check_reached(out); !checked) return win_fail(checked.error());
    return out;
}

// The one way a new file is made in a folder of the program's own.
// CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT never opens what is at the
// name: any entry there, a link or junction (a dangling one too) as much as a
// file, only means the name is taken, and the next one is tried. Nothing a
// link names is ever written, and a link at a name the program could predict
// blocks nothing a plain file there would not.
WinResult<std::filesystem::path> create_new_file(const OwnFolder& folder, const FileNameFor& name_for,
                                                 std::string_view bytes) {
    for (unsigned attempt = 0;; ++attempt) {
        const std::string name = name_for ? name_for(attempt) : std::string();
        if (name.empty()) return win_fail(codes::file_exists);
        if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
        const std::filesystem::path path = folder.real / std::filesystem::path(widen(name));
        Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return win_fail(error);
        }
        if (auto written = write_all(std::move(file), bytes); !written) return win_fail(written.error());
        return path;
    }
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
    return create_new_file(*folder, name_for, bytes);
}

// ---- NoLinkFolder -------------------------------------------------------------------

NoLinkFolder::NoLinkFolder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NoLinkFolder::NoLinkFolder(NoLinkFolder&&) noexcept = default;
NoLinkFolder& NoLinkFolder::operator=(NoLinkFolder&&) noexcept = default;
NoLinkFolder::~NoLinkFolder() = default;

WinResult<NoLinkFolder> NoLinkFolder::open(const std::filesystem::path& base, const std::filesystem::path& below,
                                           bool create) {
    auto folder = open_folder(base, below, create);
    if (!folder) return win_fail(folder.error());
    return NoLinkFolder(std::make_unique<Impl>(std::move(*folder)));
}

WinResult<NoLinkFolder> NoLinkFolder::open_by_name(const std::filesystem::path& base,
                                                   const std::filesystem::path& below) {
    auto folder = open_folder(base, below, false, {}, true);
    if (!folder) return win_fail(folder.error());
    return NoLinkFolder(std::make_unique<Impl>(std::move(*folder)));
}

namespace detail {

bool same_entry_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::filesystem::path reopen_path(const NoLinkFolder& folder) { return folder.impl().real; }

}  // namespace detail

const std::filesystem::path& NoLinkFolder::real_path() const { return impl_->real; }

WinResult<std::filesystem::path> NoLinkFolder::create_file(const FileNameFor& name_for, std::string_view bytes) const {
    return create_new_file(*impl_, name_for, bytes);
}

WinResult<std::FILE*> NoLinkFolder::open_append(std::string_view name) const {
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    const std::filesystem::path path = impl_->real / std::filesystem::path(widen(name));
    // The sharing of the C runtime's own open; no FILE_SHARE_DELETE, so the
    // name cannot be swapped while the file is held.
    Handle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return win_fail(GetLastError());
    if (auto plain = check_plain(file.get()); !plain) return win_fail(plain.error());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_APPEND | _O_WRONLY | _O_BINARY);
    if (fd < 0) return win_fail(codes::io_device);
    (void)file.release();  // the descriptor owns the handle now
    std::FILE* stream = _fdopen(fd, "ab");
    if (stream == nullptr) {
        _close(fd);
        return win_fail(codes::io_device);
    }
    return stream;
}

WinResult<std::vector<std::string>> NoLinkFolder::plain_files() const {
    const std::filesystem::path pattern = impl_->real / L"*";
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
        return win_fail(error);
    }
    std::vector<std::string> out;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        auto name = narrow_strict(found.cFileName);
        if (!name) continue;
        auto entry = open_entry(impl_->real / std::filesystem::path(found.cFileName), 0);
        if (entry && check_plain(entry->get())) out.push_back(std::move(*name));
    } while (FindNextFileW(find, &found));
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES) return win_fail(error);
    return out;
}

WinResult<void> NoLinkFolder::remove_file(std::string_view name) const {
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    // Opened as itself and checked on the handle: what is deleted is the
    // entry checked, never what a link names.
    auto entry = open_entry(impl_->real / std::filesystem::path(widen(name)), DELETE);
    if (!entry) return win_fail(entry.error());
    if (auto plain = check_plain(entry->get()); !plain) return win_fail(plain.error());
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(entry->get(), FileDispositionInfo, &disposition, sizeof disposition))
        return win_fail(GetLastError());
    return {};
}

WinResult<void> NoLinkFolder::check_file(std::string_view name) const {
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    auto entry = open_entry(impl_->real / std::filesystem::path(widen(name)), 0);
    if (!entry) {
        // A dangling link is there all the same: it opens as itself.
        if (is_absent(entry.error())) return {};
        return win_fail(entry.error());
    }
    return check_plain(entry->get());
}

WinResult<std::optional<std::string>> NoLinkFolder::read_file(std::string_view name, std::size_t max_bytes) const {
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    auto entry = open_entry(impl_->real / std::filesystem::path(widen(name)), GENERIC_READ);
    if (!entry) {
        if (is_absent(entry.error())) return std::optional<std::string>();
        return win_fail(entry.error());
    }
    if (auto plain = check_plain(entry->get()); !plain) return win_fail(plain.error());
    std::string text;
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(entry->get(), buffer, sizeof buffer, &n, nullptr)) return win_fail(GetLastError());
        if (n == 0) break;
        text.append(buffer, n);
        if (text.size() > max_bytes) return win_fail(codes::invalid_data);
    }
    return std::optional<std::string>(std::move(text));
}

WinResult<void> NoLinkFolder::remove_entry(std::string_view name) const {
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    // Opened as itself: a link's own entry is deleted, never what it names.
    auto entry = open_entry(impl_->real / std::filesystem::path(widen(name)), DELETE);
    if (!entry) {
        if (is_absent(entry.error())) return {};
        return win_fail(entry.error());
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(entry->get(), FileAttributeTagInfo, &tag, sizeof tag)) return win_fail(GetLastError());
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_name_surrogate(tag))
        return win_fail(codes::access_denied);
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(entry->get(), FileDispositionInfo, &disposition, sizeof disposition))
        return win_fail(GetLastError());
    return {};
}

WinResult<void> NoLinkFolder::replace_file(std::string_view name, std::string_view bytes) const {
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    const std::filesystem::path path = impl_->real / std::filesystem::path(widen(name));
    const std::filesystem::path temp = impl_->real / std::filesystem::path(widen(std::string(name) + ".tmp"));
    for (const std::filesystem::path* at : {&path, &temp}) {
        auto entry = open_entry(*at, 0);
        if (!entry) {
            if (is_absent(entry.error())) continue;
            return win_fail(entry.error());
        }
        if (auto plain = check_plain(entry->get()); !plain) return win_fail(plain.error());
    }
    // A leftover of a write that did not end, deleted as itself.
    if (auto leftover = open_entry(temp, DELETE)) {
        if (auto plain = check_plain(leftover->get()); !plain) return win_fail(plain.error());
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (!SetFileInformationByHandle(leftover->get(), FileDispositionInfo, &disposition, sizeof disposition))
            return win_fail(GetLastError());
    }
    // CREATE_NEW refuses whatever was put at the name meanwhile.
    Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return win_fail(error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? codes::stopped_on_symlink
                                                                                    : error);
    }
    if (auto written = write_all(std::move(file), bytes); !written) {
        DeleteFileW(temp.c_str());
        return win_fail(written.error());
    }
    // The rename replaces the entry at `path` itself, never what it names.
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        DeleteFileW(temp.c_str());
        return win_fail(error);
    }
    return {};
}

namespace {

class UnsharedFile final : public NoLinkFolder::HeldFile {
public:
    explicit UnsharedFile(Handle h) : h_(std::move(h)) {}

private:
    Handle h_;
};

}  // namespace

WinResult<std::unique_ptr<NoLinkFolder::HeldFile>> NoLinkFolder::hold_file(std::string_view name) const {
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    const std::filesystem::path path = impl_->real / std::filesystem::path(widen(name));
    // A junction at the name would fail the open below as "access denied":
    // told apart first.
    if (auto entry = open_entry(path, 0)) {
        if (auto plain = check_plain(entry->get()); !plain) return win_fail(plain.error());
    } else if (!is_absent(entry.error())) {
        if (entry.error() == ERROR_SHARING_VIOLATION) return std::unique_ptr<HeldFile>();
        return win_fail(entry.error());
    }
    Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return std::unique_ptr<HeldFile>();
        return win_fail(error);
    }
    if (auto plain = check_plain(file.get()); !plain) return win_fail(plain.error());
    return std::unique_ptr<HeldFile>(new UnsharedFile(std::move(file)));
}

}  // namespace aw::win
