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

namespace aw::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInstanceFile = "instance.json";

}  // namespace

Result<void> publish_instance(const fs::path& data_dir, std::uint16_t port, std::string_view token) {
    const fs::path path = data_dir / kInstanceFile;
    const fs::path temp = data_dir / (std::string(kInstanceFile) + ".tmp");
    aw::json doc = {{"port", port}, {"token", std::string(token)}};
    {
        if (auto made = create_private_file(temp); !made) return made;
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
