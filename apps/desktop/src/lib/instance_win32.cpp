// The instance lock on Windows: a named mutex and a file opened without sharing.
#include <windows.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "aw/common/text.hpp"
#include "lib/instance.hpp"

namespace aw::app {

namespace fs = std::filesystem;

namespace {

std::string fnv1a_hex(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return fmt::format("{:016x}", h);
}

class WindowsInstanceLock final : public InstanceLock {
public:
    WindowsInstanceLock(HANDLE mutex, std::unique_ptr<InstanceLock> file) : mutex_(mutex), file_(std::move(file)) {}
    ~WindowsInstanceLock() override {
        file_.reset();
        if (mutex_ != nullptr) CloseHandle(mutex_);
    }

private:
    HANDLE mutex_;
    std::unique_ptr<InstanceLock> file_;
};

}  // namespace

Result<std::unique_ptr<InstanceLock>> try_lock_instance(const DataFolder& data) {
    // The mutex names the folder, so that two folders may each have their
    // program; the open file without sharing holds where a mutex cannot
    // (another session on the same folder).
    const auto u8 = data.path.lexically_normal().u8string();
    const std::string key = ascii_lower(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
    const std::wstring name = L"Local\\Ardentwave-" + fs::path(fnv1a_hex(key)).wstring();
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return fail(CoreError::io(IoError::from_os(static_cast<std::int32_t>(GetLastError()))));
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return std::unique_ptr<InstanceLock>();
    }
    auto file = hold_lock_file(data);
    if (!file || !*file) CloseHandle(mutex);
    if (!file) return fail(std::move(file.error()));
    if (!*file) return std::unique_ptr<InstanceLock>();
    return std::unique_ptr<InstanceLock>(new WindowsInstanceLock(mutex, std::move(*file)));
}

}  // namespace aw::app
