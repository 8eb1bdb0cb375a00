#pragma once
// A small blocking HTTP client for the transport's tests and benchmark: one
// keep-alive connection to 127.0.0.1, requests with any headers, and a reader
// of a Server-Sent Events stream.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace aw::test_support {

struct HttpReply {
    unsigned status = 0;
    std::string body;
    boost::beast::http::fields headers;

    std::string header(std::string_view name) const {
        auto it = headers.find(boost::beast::string_view(name.data(), name.size()));
        return it == headers.end() ? std::string() : std::string(it->value());
    }
    bool has(std::string_view name) const {
        return headers.find(boost::beast::string_view(name.data(), name.size())) != headers.end();
    }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Whether bytes (or the end of the stream) arrive on `socket` within `ms`
// milliseconds. One source file per platform.
bool socket_readable_within(boost::asio::ip::tcp::socket& socket, int ms);

class HttpClient {
public:
    explicit HttpClient(std::uint16_t port) : port_(port), socket_(io_) {
        socket_.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port_});
    }

    // Host defaults to 127.0.0.1:<port>; an empty value in `headers` removes one.
    HttpReply send(boost::beast::http::verb method, const std::string& target, const Headers& headers = {},
                   const std::string& body = {}) {
        namespace http = boost::beast::http;
        http::request<http::string_body> req{method, target, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        for (const auto& [k, v] : headers) {
            if (v.empty()) req.erase(k);
            else req.set(k, v);
        }
        req.body() = body;
        req.prepare_payload();
        http::write(socket_, req);
        http::response<http::string_body> res;
        http::read(socket_, buffer_, res);
        HttpReply out;
        out.status = res.result_int();
        out.body = res.body();
        for (const auto& f : res) out.headers.insert(f.name_string(), f.value());
        return out;
    }

    HttpReply post(const std::string& target, const std::string& token, const std::string& body = "{}") {
        return send(boost::beast::http::verb::post, target,
                    {{"X-Ardentwave-Token", token}, {"Content-Type", "application/json"}}, body);
    }

    // Opens GET /events on this connection and returns once the headers arrived.
    void open_events(const std::string& token) {
        const std::string req = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nX-Ardentwave-Token: " + token + "\r\nAccept: text/event-stream\r\n\r\n";
        boost::asio::write(socket_, boost::asio::buffer(req));
        boost::asio::read_until(socket_, stream_, "\r\n\r\n");
        std::istream in(&stream_);
        std::string line;
        std::getline(in, status_line_);
        while (std::getline(in, line) && line != "\r") head_ += line + "\n";
    }
    const std::string& events_status() const { return status_line_; }
    const std::string& events_head() const { return head_; }

    // The next event (not a comment): {name, data}.
    std::pair<std::string, std::string> next_event() {
        for (;;) {
            if (auto e = buffered_event()) {
                if (!e->first.empty()) return *e;
                continue;
            }
            read_more();
        }
    }

    // The next event within `limit`; none when nothing came in that time.
    std::optional<std::pair<std::string, std::string>> next_event_within(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto e = buffered_event()) {
                if (!e->first.empty()) return e;
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !readable_within(static_cast<int>(left))) return std::nullopt;
            read_more();
        }
    }

    // The next block of the stream as it came, comments included, without
    // the blank line that ends it.
    std::string next_block() {
        for (;;) {
            const auto data = stream_.data();
            const std::string_view text(static_cast<const char*>(data.data()), data.size());
            if (const std::size_t end = text.find("\n\n"); end != std::string_view::npos) {
                std::string block(text.substr(0, end));
                stream_.consume(end + 2);
                return block;
            }
            read_more();
        }
    }

private:
    // One whole event already read, parsed ({"", ""} for a comment); none
    // while the buffer holds no complete one.
    std::optional<std::pair<std::string, std::string>> buffered_event() {
        const auto data = stream_.data();
        const std::string_view text(static_cast<const char*>(data.data()), data.size());
        const std::size_t end = text.find("\n\n");
        if (end == std::string_view::npos) return std::nullopt;
        std::string name, value;
        std::size_t at = 0;
        while (at < end) {
            const std::size_t nl = text.find('\n', at);
            const std::string_view line = text.substr(at, nl - at);
            if (line.starts_with("event: ")) name = line.substr(7);
            else if (line.starts_with("data: ")) value = line.substr(6);
            at = nl + 1;
        }
        stream_.consume(end + 2);
        return std::pair{name, value};
    }

    // Blocks until some bytes arrive; throws at the end of the stream.
    void read_more() {
        auto space = stream_.prepare(4096);
        const std::size_t n = socket_.read_some(space);
        stream_.commit(n);
    }

    bool readable_within(int ms) { return socket_readable_within(socket_, ms); }

    std::uint16_t port_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
    boost::asio::streambuf stream_;
    std::string status_line_;
    std::string head_;
};

}  // namespace aw::test_support
