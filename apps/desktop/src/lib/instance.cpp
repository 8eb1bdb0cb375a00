/*
 * Holds the data folder's lock file, writes instance.json with the running program's port and
 * token, and lets a later launch use that file to reach the running program over loopback HTTP.
 * hold_lock_file and publish_instance both open the folder through open_data_folder and turn a
 * failed file step into a CoreError through refusal, which logs the path only when the step
 * stopped at a link. ask_running_instance_to_show reads instance.json by its plain path, checks
 * the port and token fields, then runs a connect, write and read chain on its own io_context under
 * one deadline. The lock lasts as long as the returned HeldLockFile keeps its held file.
 */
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
#include "aw/common/log.hpp"
#include "aw/win/no_link_files.hpp"
#include "lib/data_folder.hpp"
#include "lib/folders.hpp"

namespace aw::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInstanceFile = "instance.json";
constexpr std::string_view kLockFile = "ardentwave.lock";
constexpr std::string_view kTarget = "ardentwave_lib";

// The text of a refusal at `name` in the data folder; a link is logged with
// where it is.
CoreError refusal(const win::NoLinkFolder& folder, std::string_view name, win::WinCode code, std::string_view what) {
    // Names the file under the folder's real path, turned into UTF-8 text for both the message and
    // the log line.
    const std::string where = path_text(folder.real_path() / path_from_utf8(std::string(name)));
    // Any code other than a stop at a link gives the system's error text; only a link is logged
    // and worded with `what`.
    if (code != win::codes::stopped_on_symlink)
        return CoreError::io(IoError::other(fmt::format("{}: {}", where, win::os_error_text(code))));
    log::error(kTarget, "link na pasta de dados recusado", {{"arquivo", where}});
    return CoreError::io(IoError::other(fmt::format("{} é um link que leva a outro lugar; {}", where, what)));
}

// Holds the held file and nothing else, so the lock lasts exactly as long as this object.
class HeldLockFile final : public InstanceLock {
public:
    explicit HeldLockFile(std::unique_ptr<win::NoLinkFolder::HeldFile> file) : file_(std::move(file)) {}

private:
    std::unique_ptr<win::NoLinkFolder::HeldFile> file_;
};

}  // namespace

Result<std::unique_ptr<InstanceLock>> hold_lock_file(const DataFolder& data) {
    auto folder = open_data_folder(data, false);
    if (!folder) return fail(std::move(folder.error()));
    auto held = folder->hold_file(kLockFile);
    if (!held) return fail(refusal(*folder, kLockFile, held.error(), "a pasta de dados não foi travada"));
    // An empty held file means another program has the lock; this is passed on as a null lock, not
    // as an error.
    if (!*held) return std::unique_ptr<InstanceLock>();
    return std::unique_ptr<InstanceLock>(new HeldLockFile(std::move(*held)));
}

Result<void> publish_instance(const DataFolder& data, std::uint16_t port, std::string_view token) {
    const aw::json doc = {{"port", port}, {"token", std::string(token)}};
    auto folder = open_data_folder(data, false);
    if (!folder) return fail(std::move(folder.error()));
    auto replaced = folder->replace_file(kInstanceFile, doc.dump());
    if (replaced) return {};
    // Which of the two names holds the link.
    std::string name(kInstanceFile);
    // When check_file accepts instance.json itself, the refusal is reported against
    // instance.json.tmp instead.
    if (folder->check_file(name)) name += ".tmp";
    return fail(refusal(*folder, name, replaced.error(), "instance.json não foi gravado"));
}

bool ask_running_instance_to_show(const fs::path& data_dir) {
    std::ifstream in(data_dir / kInstanceFile, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    const auto doc = parse_json_strict(text.str());
    // A missing, unreadable or malformed file, or a port outside 1..65535, means there is no
    // instance to ask, so the result is false.
    if (!doc || !doc->is_object()) return false;
    const auto port = doc->find("port");
    const auto token = doc->find("token");
    if (port == doc->end() || token == doc->end() || !port->is_number_unsigned() || !token->is_string()) return false;
    const auto p = port->get<std::uint64_t>();
    if (p == 0 || p > 65535) return false;
    // Asynchronous so that the whole exchange has one deadline.
    asio::io_context io;
    beast::tcp_stream stream(io);
    // Version 11 is HTTP/1.1; keep_alive(false) asks the server to close the connection after its
    // answer.
    http::request<http::string_body> req{http::verb::post, std::string(kInstanceShowRoute), 11};
    req.set(http::field::host, fmt::format("127.0.0.1:{}", p));
    req.set(beast::string_view(kInstanceHeader.data(), kInstanceHeader.size()), token->get<std::string>());
    req.keep_alive(false);
    req.prepare_payload();
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    bool shown = false;
    // The one two-second expiry covers connect, write and read together; each step starts only
    // when the one before succeeded, so any failure leaves shown false.
    stream.expires_after(std::chrono::seconds(2));
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(p));
    stream.async_connect(endpoint, [&](const boost::system::error_code& ec) {
        if (ec) return;
        http::async_write(stream, req, [&](const boost::system::error_code& wec, std::size_t) {
            if (wec) return;
            http::async_read(stream, buffer, res, [&](const boost::system::error_code& rec, std::size_t) {
                // Only a 2xx status counts: 204 / 100 is 2 and gives true, while 401 / 100 is 4
                // and gives false.
                shown = !rec && res.result_int() / 100 == 2;
            });
        });
    });
    // Runs the chain for at most 2.5 s, which leaves the stream's 2 s expiry time to end a stalled
    // step before the loop stops.
    io.run_for(std::chrono::milliseconds(2500));
    return shown;
}

}  // namespace aw::app
