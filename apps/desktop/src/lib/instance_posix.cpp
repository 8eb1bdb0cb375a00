// The instance lock where files lock with flock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/instance.hpp"

namespace aw::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockFile = "ardentwave.lock";

class FileInstanceLock final : public InstanceLock {
public:
    explicit FileInstanceLock(int fd) : fd_(fd) {}
    ~FileInstanceLock() override { ::close(fd_); }

private:
    int fd_;
};

}  // namespace

Result<std::unique_ptr<InstanceLock>> try_lock_instance(const fs::path& data_dir) {
    const fs::path path = data_dir / kLockFile;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(CoreError::io(IoError::from_os(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
        return fail(CoreError::io(IoError::from_os(err)));
    }
    return std::unique_ptr<InstanceLock>(new FileInstanceLock(fd));
}

Result<void> create_private_file(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(CoreError::io(IoError::from_os(errno)));
    ::close(fd);
    return {};
}

}  // namespace aw::app
