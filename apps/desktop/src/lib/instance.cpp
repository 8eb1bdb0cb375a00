#include "lib/instance.hpp"

#include <fstream>
#include <sstream>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "aw/common/json.hpp"
#include "aw/common/text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace aw::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockFile = "ardentwave.lock";
constexpr std::string_view kInstanceFile = "instance.json";

#ifdef _WIN32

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
    WindowsInstanceLock(HANDLE mutex, HANDLE file) : mutex_(mutex), file_(file) {}
    ~WindowsInstanceLock() override {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        if (mutex_ != nullptr) CloseHandle(mutex_);
    }

private:
    HANDLE mutex_;
    HANDLE file_;
};

#else

class FileInstanceLock final : public InstanceLock {
public:
    explicit FileInstanceLock(int fd) : fd_(fd) {}
    ~FileInstanceLock() override { ::close(fd_); }

private:
    int fd_;
};

#endif

}  // namespace

Result<std::unique_ptr<InstanceLock>> try_lock_instance(const fs::path& data_dir) {
    const fs::path path = data_dir / kLockFile;
#ifdef _WIN32
    // The mutex names the folder, so that two folders may each have their
    // program; the open file without sharing holds where a mutex cannot
    // (another session on the same folder).
    const auto u8 = data_dir.lexically_normal().u8string();
    const std::string key = ascii_lower(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
    const std::wstring name = L"Local\\Ardentwave-" + fs::path(fnv1a_hex(key)).wstring();
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return fail(CoreError::io(IoError::from_os(static_cast<std::int32_t>(GetLastError()))));
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return std::unique_ptr<InstanceLock>();
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        CloseHandle(mutex);
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return std::unique_ptr<InstanceLock>();
        return fail(CoreError::io(IoError::from_os(static_cast<std::int32_t>(err))));
    }
    return std::unique_ptr<InstanceLock>(new WindowsInstanceLock(mutex, file));
#else
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(CoreError::io(IoError::from_os(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
        return fail(CoreError::io(IoError::from_os(err)));
    }
    return std::unique_ptr<InstanceLock>(new FileInstanceLock(fd));
#endif
}

Result<void> publish_instance(const fs::path& data_dir, std::uint16_t port, std::string_view token) {
    const fs::path path = data_dir / kInstanceFile;
    const fs::path temp = data_dir / (std::string(kInstanceFile) + ".tmp");
    aw::json doc = {{"port", port}, {"token", std::string(token)}};
    {
#ifndef _WIN32
        // Readable by this user only, from its first byte.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return fail(CoreError::io(IoError::from_os(errno)));
        ::close(fd);
#endif
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << doc.dump();
        if (!out) return fail(CoreError::io(IoError::other("instance.json não pôde ser gravado")));
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) return fail(CoreError::io(IoError::from_error_code(ec)));
    return {};
}

bool ask_running_instance_to_show(const fs::path& data_dir) {
    std::ifstream in(data_dir / kInstanceFile, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    const auto doc = parse_json_strict(text.str());
    if (!doc || !doc->is_object()) return false;
    const auto port = doc->find("port");
    const auto token = doc->find("token");
    if (port == doc->end() || token == doc->end() || !port->is_number_unsigned() || !token->is_string()) return false;
    const auto p = port->get<std::uint64_t>();
    if (p == 0 || p > 65535) return false;
    // Asynchronous so that the whole exchange has one deadline.
    asio::io_context io;
    beast::tcp_stream stream(io);
    http::request<http::string_body> req{http::verb::post, std::string(kInstanceShowRoute), 11};
    req.set(http::field::host, fmt::format("127.0.0.1:{}", p));
    req.set(beast::string_view(kInstanceHeader.data(), kInstanceHeader.size()), token->get<std::string>());
    req.keep_alive(false);
    req.prepare_payload();
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    bool shown = false;
    stream.expires_after(std::chrono::seconds(2));
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(p));
    stream.async_connect(endpoint, [&](const boost::system::error_code& ec) {
        if (ec) return;
        http::async_write(stream, req, [&](const boost::system::error_code& wec, std::size_t) {
            if (wec) return;
            http::async_read(stream, buffer, res, [&](const boost::system::error_code& rec, std::size_t) {
                shown = !rec && res.result_int() / 100 == 2;
            });
        });
    });
    io.run_for(std::chrono::milliseconds(2500));
    return shown;
}

}  // namespace aw::app
