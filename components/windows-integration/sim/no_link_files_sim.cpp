// The program's own files live on the host, so the walk is the host's: the
// user's folder opened as it is placed, each own folder below it relative to
// the one before it with O_NOFOLLOW, the file created relative to the last
// with O_EXCL.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "aw/common/text.hpp"

#include "aw/win/no_link_files.hpp"
#include "src/held_data_folder.hpp"

namespace aw::win {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }
    // The close's own failure matters for a file just written.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

WinCode code_of(int error) {
    switch (error) {
        case ENOENT: return codes::path_not_found;
        case EEXIST: return codes::file_exists;
        case ELOOP: return codes::stopped_on_symlink;
        case ENOTDIR: return codes::directory_invalid;
        case EACCES:
        case EPERM:
        case EROFS: return codes::access_denied;
        case ENOSPC:
        case EDQUOT: return codes::disk_full;
        default: return codes::io_device;
    }
}

// O_PATH needs no read right on the folders above ours, only the right to
// pass through them; with O_NOFOLLOW it opens a link itself, which the
// fstat then tells apart from a file.
WinResult<Fd> open_component(int parent, const char* name) {
    Fd fd(::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return win_fail(code_of(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return win_fail(code_of(errno));
    if (S_ISLNK(st.st_mode)) return win_fail(codes::stopped_on_symlink);
    if (!S_ISDIR(st.st_mode)) return win_fail(codes::directory_invalid);
    return fd;
}

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The real path of an open folder: what the kernel names it now.
std::filesystem::path real_path_of(int fd, const std::filesystem::path& fallback) {
    std::error_code ec;
    auto named = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (!ec && named.is_absolute()) return named;
    auto canonical = std::filesystem::canonical(fallback, ec);
    return ec ? fallback : canonical;
}

}  // namespace

struct NoLinkFolder::Impl {
    Fd dir;
    std::filesystem::path real;
};

namespace {

using OwnFolder = NoLinkFolder::Impl;

// Writes all of `bytes`, then closes: the close's failure counts.
WinResult<void> write_all(Fd file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return win_fail(n < 0 ? code_of(errno) : codes::io_device);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (file.close() != 0) return win_fail(code_of(errno));
    return {};
}

// What is at `name` in the folder, the name itself not followed: absent,
// or a plain file of one link (success); a link, or a file of several links
// (stopped_on_symlink); anything else (access_denied).
WinResult<bool> plain_file_at(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        return win_fail(code_of(errno));
    }
    if (S_ISLNK(st.st_mode)) return win_fail(codes::stopped_on_symlink);
    if (!S_ISREG(st.st_mode)) return win_fail(codes::access_denied);
    if (st.st_nlink > 1) return win_fail(codes::stopped_on_symlink);
    return true;
}

// Each folder of `below` opened relative to the one before it with
// O_NOFOLLOW, from `folder`, made when missing with `create`.
WinResult<void> walk_down(OwnFolder& folder, const std::filesystem::path& below, bool create) {
    for (const auto& part : below) {
        const std::string& name = part.native();
        if (name.empty() || name == ".") continue;
        auto next = open_component(folder.dir.get(), name.c_str());
        if (!next && next.error() == codes::path_not_found && create) {
            if (::mkdirat(folder.dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                return win_fail(code_of(errno));
            next = open_component(folder.dir.get(), name.c_str());
        }
        if (!next) return win_fail(next.error());
        folder.dir = std::move(*next);
        folder.real /= part;
    }
    return {};
}

// `base` opened as the user placed it (links followed), then each folder of
// `below` relative to the one before it with O_NOFOLLOW. A place in the held
// data folder is reached from it, unless asked `by_name`.
WinResult<OwnFolder> open_folder(const std::filesystem::path& base, const std::filesystem::path& below, bool create,
                                 const RealFolderCheck& accept_base = {}, bool by_name = false) {
    if (base.empty() || below.has_root_path()) return win_fail(codes::invalid_parameter);
    for (const auto& part : below)
        if (part == "..") return win_fail(codes::invalid_parameter);
    // A place in the held data folder is reached from it: its name and the
    // folders above it are not read again.
    const auto copy = [](const OwnFolder& held) -> WinResult<OwnFolder> {
        Fd dir(::fcntl(held.dir.get(), F_DUPFD_CLOEXEC, 0));
        if (!dir) return win_fail(code_of(errno));
        return OwnFolder{std::move(dir), held.real};
    };
    if (!by_name)
        if (auto held = detail::open_from_held<OwnFolder>(base, below, create, accept_base, copy, walk_down))
            return std::move(*held);
    if (create && !accept_base) {
        std::error_code ec;
        std::filesystem::create_directories(base, ec);  // a failure shows at the open
    }
    Fd dir(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return win_fail(code_of(errno));
    std::filesystem::path real = real_path_of(dir.get(), base);
    OwnFolder out{std::move(dir), std::move(real)};
    // Asked of the folder held open: what is made below it is made in it.
    if (accept_base && !accept_base(out.real)) return win_fail(codes::access_denied);
    if (auto walked = walk_down(out, below, create); !walked) return win_fail(walked.error());
    return out;
}

// The one way a new file is made in a folder of the program's own. O_EXCL
// with O_NOFOLLOW never opens what is at the name: any entry there, a link
// (a dangling one too) as much as a file, only means the name is taken, and
// the next one is tried. Nothing a link names is ever written, and a link at
// a name the program could predict blocks nothing a plain file there would
// not.
WinResult<std::filesystem::path> create_new_file(const OwnFolder& folder, const FileNameFor& name_for,
                                                 std::string_view bytes) {
    for (unsigned attempt = 0;; ++attempt) {
        const std::string name = name_for ? name_for(attempt) : std::string();
        if (name.empty()) return win_fail(codes::file_exists);
        if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
        Fd file(::openat(folder.dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file) {
            if (errno == EEXIST) continue;
            return win_fail(code_of(errno));
        }
        if (auto written = write_all(std::move(file), bytes); !written) return win_fail(written.error());
        return folder.real / name;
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

bool same_entry_name(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }

std::filesystem::path reopen_path(const NoLinkFolder& folder) {
    return "/proc/self/fd/" + std::to_string(folder.impl().dir.get());
}

}  // namespace detail

const std::filesystem::path& NoLinkFolder::real_path() const { return impl_->real; }

WinResult<std::filesystem::path> NoLinkFolder::create_file(const FileNameFor& name_for, std::string_view bytes) const {
    return create_new_file(*impl_, name_for, bytes);
}

WinResult<std::FILE*> NoLinkFolder::open_append(std::string_view name_view) const {
    const std::string name(name_view);
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    // O_NONBLOCK: a FIFO planted at the name would hold the open forever.
    Fd fd(::openat(impl_->dir.get(), name.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) return win_fail(errno == ENXIO ? codes::access_denied : code_of(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return win_fail(code_of(errno));
    if (!S_ISREG(st.st_mode)) return win_fail(codes::access_denied);
    if (st.st_nlink > 1) return win_fail(codes::stopped_on_symlink);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return win_fail(code_of(errno));
    std::FILE* file = ::fdopen(fd.get(), "ae");
    if (file == nullptr) return win_fail(code_of(errno));
    (void)fd.release();
    return file;
}

WinResult<std::vector<std::string>> NoLinkFolder::plain_files() const {
    const int listing = ::openat(impl_->dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return win_fail(code_of(errno));
    DIR* d = ::fdopendir(listing);
    if (d == nullptr) {
        const int error = errno;
        ::close(listing);
        return win_fail(code_of(error));
    }
    std::vector<std::string> out;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !aw::valid_utf8(name)) continue;
        auto plain = plain_file_at(impl_->dir.get(), name);
        if (plain && *plain) out.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(d);
    if (error != 0) return win_fail(code_of(error));
    return out;
}

WinResult<void> NoLinkFolder::remove_file(std::string_view name_view) const {
    const std::string name(name_view);
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    auto plain = plain_file_at(impl_->dir.get(), name);
    if (!plain) return win_fail(plain.error());
    if (!*plain) return win_fail(codes::file_not_found);
    // unlinkat takes the name away and never follows it: a link put there
    // meanwhile is removed itself, its target untouched.
    if (::unlinkat(impl_->dir.get(), name.c_str(), 0) != 0) return win_fail(code_of(errno));
    return {};
}

WinResult<void> NoLinkFolder::check_file(std::string_view name_view) const {
    const std::string name(name_view);
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    auto plain = plain_file_at(impl_->dir.get(), name);
    if (!plain) return win_fail(plain.error());
    return {};
}

WinResult<std::optional<std::string>> NoLinkFolder::read_file(std::string_view name_view, std::size_t max_bytes) const {
    const std::string name(name_view);
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    // O_NONBLOCK: a FIFO planted at the name would hold the open forever.
    Fd fd(::openat(impl_->dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::optional<std::string>();
        return win_fail(errno == ENXIO ? codes::access_denied : code_of(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return win_fail(code_of(errno));
    if (!S_ISREG(st.st_mode)) return win_fail(codes::access_denied);
    if (st.st_nlink > 1) return win_fail(codes::stopped_on_symlink);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return win_fail(code_of(errno));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > max_bytes) return win_fail(codes::invalid_data);
    }
    return std::optional<std::string>(std::move(text));
}

WinResult<void> NoLinkFolder::remove_entry(std::string_view name_view) const {
    const std::string name(name_view);
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    // unlinkat never follows the name: a link goes itself.
    if (::unlinkat(impl_->dir.get(), name.c_str(), 0) != 0) {
        if (errno == ENOENT) return {};
        return win_fail(errno == EISDIR ? codes::access_denied : code_of(errno));
    }
    return {};
}

WinResult<void> NoLinkFolder::replace_file(std::string_view name_view, std::string_view bytes) const {
    const std::string name(name_view);
    const std::string temp = name + ".tmp";
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    const int dir = impl_->dir.get();
    for (const std::string* at : {&name, &temp})
        if (auto plain = plain_file_at(dir, *at); !plain) return win_fail(plain.error());
    // A leftover of a write that did not end. unlinkat never follows the
    // name, and O_EXCL then refuses whatever was put there meanwhile.
    if (::unlinkat(dir, temp.c_str(), 0) != 0 && errno != ENOENT) return win_fail(code_of(errno));
    Fd file(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return win_fail(errno == EEXIST ? codes::stopped_on_symlink : code_of(errno));
    if (auto written = write_all(std::move(file), bytes); !written) {
        (void)::unlinkat(dir, temp.c_str(), 0);
        return win_fail(written.error());
    }
    // A rename replaces the entry at `name` itself, a link put there meanwhile
    // included, and writes nothing where it pointed.
    if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        const int error = errno;
        (void)::unlinkat(dir, temp.c_str(), 0);
        return win_fail(code_of(error));
    }
    return {};
}

namespace {

class FlockedFile final : public NoLinkFolder::HeldFile {
public:
    explicit FlockedFile(Fd fd) : fd_(std::move(fd)) {}

private:
    Fd fd_;
};

}  // namespace

WinResult<std::unique_ptr<NoLinkFolder::HeldFile>> NoLinkFolder::hold_file(std::string_view name_view) const {
    const std::string name(name_view);
    if (!is_plain_name(name)) return win_fail(codes::invalid_parameter);
    // O_NOFOLLOW: a dangling link is not given a target. O_NONBLOCK: a FIFO
    // planted at the name would hold the open forever.
    Fd fd(::openat(impl_->dir.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                   0600));
    if (!fd) return win_fail(errno == ENXIO ? codes::access_denied : code_of(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return win_fail(code_of(errno));
    if (!S_ISREG(st.st_mode)) return win_fail(codes::access_denied);
    if (st.st_nlink > 1) return win_fail(codes::stopped_on_symlink);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::unique_ptr<HeldFile>();
        return win_fail(code_of(errno));
    }
    return std::unique_ptr<HeldFile>(new FlockedFile(std::move(fd)));
}

}  // namespace aw::win
