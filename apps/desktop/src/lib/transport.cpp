// GCC 12 takes the sized operator delete of Asio's coroutine frames for a
// mismatch with their operator new; both are Asio's own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "lib/transport.hpp"

#include <utility>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <chrono>
#include <tuple>
#include <thread>
#include <vector>

#include "aw/common/text.hpp"
#include "lib/connection_limits.hpp"
#include "lib/event_hub.hpp"
#include "lib/events.hpp"
#include "lib/instance.hpp"
#include "lib/locks.hpp"
#include "lib/shell_calls.hpp"

namespace aw::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

constexpr std::size_t kMaxBody = 4 * 1024 * 1024;
constexpr std::string_view kBodyTooLargeText = "o pedido passa do limite de 4 MiB e não foi lido; nada foi alterado";
constexpr std::size_t kMaxHeader = 16 * 1024;
// A request's header (and the wait for the next one on a kept-alive
// connection) must arrive within this; the body is read only once the header
// has passed the access check.
constexpr auto kHeaderDeadline = std::chrono::seconds(10);
// The most of a refused request's body that is read (and dropped) to keep its
// connection open.
constexpr std::size_t kSmallRefusedBody = 4 * 1024;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

}  // namespace

// Owned by its handle and by the coroutine frames that serve it (the accept
// loop and each connection), so it outlives every stream and answer, even
// frames the runtime destroys suspended. It owns nothing of the shell: the
// shell owns the runtime that owns those frames, and destroys that runtime
// before the rest of itself.
struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    Impl(asio::io_context& io_, AppShell& app_, ServerOptions options_)
        : io(io_), acceptor(io_), app(app_), options(std::move(options_)) {}

    asio::io_context& io;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    AppShell& app;
    ServerOptions options;
    AccessControl access;
    std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
    // Requests read and not yet answered in full.
    HolderCount answering;  // the answers being made and written

    ConnectionLimits connections;
    RefusalLog refusals;

    void log_refusal(std::string_view path, std::string_view reason) { refusals.refused(path, reason); }

    // A connection between the steps of its session: the stream, what was
    // read ahead of the current request, and that request's parser.
    struct Connection {
        explicit Connection(std::shared_ptr<beast::tcp_stream> s) : stream(std::move(s)) {}
        std::shared_ptr<beast::tcp_stream> stream;
        beast::flat_buffer buffer;
        std::optional<http::request_parser<http::string_body>> parser;
    };
    // What the access check on a request's header decided.
    enum class Screened : std::uint8_t {
        Admitted,  // read the body and answer
        Answered,  // refused, and the connection may carry the next request
        Close,
    };

    awaitable<void> accept_loop();
    awaitable<void> session(std::shared_ptr<Impl> self, tcp::socket socket);
    // The steps of one request; each says whether the connection goes on.
    awaitable<bool> serve_request(Connection& c);
    awaitable<bool> read_header(Connection& c);
    awaitable<Screened> screen_header(Connection& c);
    awaitable<void> show_window(Connection& c);
    awaitable<bool> answer_refused(Connection& c, Response& refused);
    awaitable<bool> read_body(Connection& c);
    awaitable<bool> answer(Connection& c);
    awaitable<void> answer_and_close(Connection& c, http::status status);
    awaitable<void> answer_too_large(Connection& c);
    awaitable<void> write_and_close(Connection& c, Response res);

    awaitable<Response> handle(Request& req);
    awaitable<Answer> invoke(std::string name, Payload args, std::vector<RepeatedKey> repeated);
    awaitable<ShellReply> shell_call(std::string name, Payload args);

    std::optional<Response> refusal(const Request& req, std::string_view path);
    bool authorized(const Request& req) const;
    Response unauthorized(const Request& req, std::string_view path) const;
    Response reply(const Request& req, http::status status, std::string body, std::string_view type) const;
    Response json_reply(const Request& req, http::status status, std::string json_text) const;
    Response served_file(const Request& req, const ServedFile& f) const;
};

namespace {

std::string_view header(const Request& req, std::string_view name) {
    const auto it = req.find(beast::string_view(name.data(), name.size()));
    if (it == req.end()) return {};
    return std::string_view(it->value().data(), it->value().size());
}

bool has_header(const Request& req, std::string_view name) {
    return req.find(beast::string_view(name.data(), name.size())) != req.end();
}

// Whether an Accept-Encoding value lists gzip (or "*") without refusing it by q=0.
bool accepts_gzip(std::string_view value) {
    while (!value.empty()) {
        const std::size_t end = std::min(value.find(','), value.size());
        std::string_view item = trim(value.substr(0, end));
        value = end < value.size() ? value.substr(end + 1) : std::string_view{};
        const std::size_t semi = item.find(';');
        const std::string_view coding = trim(item.substr(0, semi));
        if (coding != "gzip" && coding != "*") continue;
        if (semi == std::string_view::npos) return true;
        std::string_view param = trim(item.substr(semi + 1));
        if (!param.starts_with("q=")) return true;
        param.remove_prefix(2);
        // q=0, q=0.0, q=0.000 refuse; any other weight accepts.
        return param.find_first_not_of("0.") != std::string_view::npos;
    }
    return false;
}

// The value of `key` in a query string.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        query = end < query.size() ? query.substr(end + 1) : std::string_view{};
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key) {
            if (eq == std::string_view::npos) return std::string();
            return percent_decode(pair.substr(eq + 1));
        }
    }
    return std::nullopt;
}

}  // namespace

Response HttpServer::Impl::reply(const Request& req, http::status status, std::string body,
                                 std::string_view type) const {
    Response res{status, req.version()};
    res.set(http::field::content_type, beast::string_view(type.data(), type.size()));
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    const std::string_view host = header(req, "Host");
    res.set("Content-Security-Policy",
            content_security_policy(app.context().csp,
                                    host_allowed(host, port) ? std::string(host) : fmt::format("127.0.0.1:{}", port)));
    res.body() = std::move(body);
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    return res;
}

// A file of the front end: compressed when the client takes gzip (it was
// compressed once, at build time), and kept by the browser for good when its
// name carries its content's hash.
Response HttpServer::Impl::served_file(const Request& req, const ServedFile& f) const {
    const bool gzip = !f.gzip.empty() && accepts_gzip(header(req, "Accept-Encoding"));
    Response res = reply(req, http::status::ok, std::string(gzip ? f.gzip : f.body), f.content_type);
    if (gzip) res.set(http::field::content_encoding, "gzip");
    if (!f.gzip.empty()) res.set(http::field::vary, "Accept-Encoding");
    if (f.immutable) res.set(http::field::cache_control, "public, max-age=31536000, immutable");
    return res;
}

Response HttpServer::Impl::json_reply(const Request& req, http::status status, std::string json_text) const {
    return reply(req, status, std::move(json_text), "application/json; charset=utf-8");
}

bool HttpServer::Impl::authorized(const Request& req) const {
    if (has_header(req, kTokenHeader)) return access.is_secret(header(req, kTokenHeader));
    if (has_header(req, "Cookie")) {
        if (auto v = cookie_value(header(req, "Cookie"), cookie_name(port))) return access.is_secret(*v);
    }
    return false;
}

// Without the secret: a command gets a JSON text, a page visit the way in.
Response HttpServer::Impl::unauthorized(const Request& req, std::string_view path) const {
    if (path.starts_with("/ipc/")) return json_reply(req, http::status::unauthorized, aw::json("acesso negado").dump());
    return reply(req, http::status::unauthorized,
                 "<!doctype html><meta charset=\"utf-8\"><title>Ardentwave</title>"
                 "<p>Abra o endereço que o Ardentwave mostrou ao iniciar.</p>\n",
                 "text/html; charset=utf-8");
}

std::optional<Response> HttpServer::Impl::refusal(const Request& req, std::string_view path) {
    auto refuse = [&](http::status status, std::string_view reason) {
        log_refusal(path, reason);
        if (path.starts_with("/ipc/")) return json_reply(req, status, aw::json("acesso negado").dump());
        return reply(req, status, "acesso negado\n", "text/plain; charset=utf-8");
    };
    // A second Host could be the one a proxy or another reader goes by.
    if (req.count(http::field::host) != 1 || !host_allowed(header(req, "Host"), port))
        return refuse(http::status::forbidden, "host");
    if (has_header(req, "Origin") && !origin_allowed(header(req, "Origin"), port))
        return refuse(http::status::forbidden, "origin");
    return std::nullopt;
}

awaitable<Answer> HttpServer::Impl::invoke(std::string name, Payload args, std::vector<RepeatedKey> repeated) {
    auto ex = co_await asio::this_coro::executor;
    // Everything the initiation needs sits behind shared pointers: GCC 12
    // mishandles objects with owning members inside a co_await expression.
    auto parts = std::make_shared<std::tuple<std::string, Payload, std::vector<RepeatedKey>>>(
        std::move(name), std::move(args), std::move(repeated));
    auto self = shared_from_this();
    auto initiation = [self, ex, parts](auto handler) {
        Responder responder([h = std::move(handler), ex](Answer a) mutable {
            asio::post(ex, [h = std::move(h), a = std::move(a)]() mutable { std::move(h)(std::move(a)); });
        });
        CommandRequest request{std::move(std::get<0>(*parts)), std::move(std::get<1>(*parts)),
                               self->app.shared_from_this(), std::move(responder), std::move(std::get<2>(*parts))};
        if (self->options.dispatch) self->options.dispatch(std::move(request));
        else dispatch_command(std::move(request));
    };
    Answer answer = co_await asio::async_initiate<decltype(use_awaitable), void(Answer)>(initiation, use_awaitable);
    co_return answer;
}

awaitable<ShellReply> HttpServer::Impl::shell_call(std::string name, Payload args) {
    auto ex = co_await asio::this_coro::executor;
    auto parts = std::make_shared<std::pair<std::string, Payload>>(std::move(name), std::move(args));
    auto self = shared_from_this();
    auto initiation = [self, ex, parts](auto handler) {
        answer_shell_call(self->app, parts->first, parts->second, self->options.queued_dialog_answer,
                          [h = std::move(handler), ex](ShellReply r) mutable {
                              asio::post(ex, [h = std::move(h), r = std::move(r)]() mutable { std::move(h)(std::move(r)); });
                          });
    };
    ShellReply reply = co_await asio::async_initiate<decltype(use_awaitable), void(ShellReply)>(initiation, use_awaitable);
    co_return reply;
}

awaitable<Response> HttpServer::Impl::handle(Request& req) {
    const std::string_view target(req.target().data(), req.target().size());
    const std::size_t q = target.find('?');
    const std::string_view path = target.substr(0, q);
    const std::string_view query = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);

    // The printed URL and the one-time tokens: trade the token for the cookie,
    // then send the browser on without it in the address.
    if (req.method() == http::verb::get && path == "/" && !query.empty()) {
        if (auto token = query_value(query, "t")) {
            if (!access.redeem(*token)) {
                log_refusal(path, "token");
                co_return reply(req, http::status::unauthorized, "acesso negado\n", "text/plain; charset=utf-8");
            }
            Response res = reply(req, http::status::see_other, "", "text/plain; charset=utf-8");
            res.set(http::field::location, "/");
            res.set(http::field::set_cookie,
                    fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", cookie_name(port), access.secret()));
            co_return res;
        }
    }

    if (!authorized(req)) {
        log_refusal(path, "token");
        co_return unauthorized(req, path);
    }

    if (path.starts_with("/ipc/")) {
        if (req.method() != http::verb::post) co_return reply(req, http::status::method_not_allowed, "", "text/plain");
        auto name = percent_decode(path.substr(5));
        if (!name) co_return reply(req, http::status::not_found, "", "text/plain");
        if (*name == kPageVisibilityRoute) {
            auto visible = page_visibility_of(req.body());
            if (!visible) co_return json_reply(req, http::status::bad_request, aw::json("visible: booleano esperado").dump());
            app.on_page_visibility(*visible);
            co_return json_reply(req, http::status::ok, "null");
        }
        Payload args;
        std::vector<RepeatedKey> repeated;
        const std::string_view type = header(req, "Content-Type");
        if (type.starts_with("application/octet-stream")) {
            args = RawBytes{std::move(req.body())};
        } else if (trim(req.body()).empty()) {
            args = aw::json::object();
        } else {
            // A repeated key keeps its later value and is told to the
            // dispatcher, which refuses it only in an argument the command
            // reads: an undeclared argument never fails a call.
            auto parsed = parse_json_later_wins(req.body(), repeated);
            if (!parsed)
                co_return json_reply(req, http::status::bad_request,
                                     aw::json("corpo da requisição não é JSON válido: " + parsed.error())
                                         .dump(-1, ' ', false, aw::json::error_handler_t::replace));
            args = std::move(*parsed);
        }
        if (is_shell_call(*name)) {
            // The window's own calls read every argument they are given.
            if (!repeated.empty())
                co_return json_reply(req, http::status::bad_request,
                                     aw::json(invalid_args_text(*name, repeated.front().top,
                                                                fmt::format("duplicate field `{}`", repeated.front().key)))
                                         .dump(-1, ' ', false, aw::json::error_handler_t::replace));
            auto shell = shell_call(std::move(*name), std::move(args));
            ShellReply r = co_await std::move(shell);
            co_return json_reply(req, static_cast<http::status>(r.status), std::move(r.json));
        }
        auto call = invoke(std::move(*name), std::move(args), std::move(repeated));
        Answer answer = co_await std::move(call);
        switch (answer.kind) {
            case Answer::Kind::Success: co_return json_reply(req, http::status::ok, std::move(answer.json));
            case Answer::Kind::Failure: co_return json_reply(req, http::status::bad_request, std::move(answer.json));
            case Answer::Kind::Unanswered: co_return reply(req, http::status::not_found, "", "text/plain");
        }
    }

    if (!options.extra_prefix.empty() && path.starts_with(options.extra_prefix) && options.extra) {
        if (req.method() != http::verb::post) co_return reply(req, http::status::method_not_allowed, "", "text/plain");
        aw::json body = aw::json::object();
        if (!trim(req.body()).empty()) {
            auto parsed = parse_json_strict(req.body());
            if (!parsed) co_return json_reply(req, http::status::bad_request, aw::json(parsed.error()).dump());
            body = std::move(*parsed);
        }
        RouteReply r = options.extra(app, path.substr(options.extra_prefix.size()), body);
        co_return json_reply(req, static_cast<http::status>(r.status), aw::to_compact(r.body));
    }

    if (req.method() == http::verb::get) {
        for (const ServedFile& f : app.context().files)
            if (f.path == path) co_return served_file(req, f);
    }
    co_return reply(req, http::status::not_found, "", "text/plain");
}

// `self` is this server, kept by the connection's frame for as long as it lives.
awaitable<void> HttpServer::Impl::session([[maybe_unused]] std::shared_ptr<Impl> self, tcp::socket socket) {
    Connection c{std::make_shared<beast::tcp_stream>(std::move(socket))};
    if (!connections.admit(c.stream)) {
        boost::system::error_code ignored;
        c.stream->socket().close(ignored);
        co_return;
    }
    struct Closed {
        Impl& impl;
        std::shared_ptr<beast::tcp_stream> stream;
        ~Closed() { impl.connections.closed(stream); }
    } closed_guard{*this, c.stream};

    for (;;) {
        const bool again = co_await serve_request(c);
        if (!again) break;
    }
    boost::system::error_code ec;
    c.stream->socket().shutdown(tcp::socket::shutdown_send, ec);
}

awaitable<bool> HttpServer::Impl::serve_request(Connection& c) {
    const bool header_read = co_await read_header(c);
    if (!header_read) co_return false;
    const Screened screened = co_await screen_header(c);
    if (screened != Screened::Admitted) co_return screened == Screened::Answered;
    connections.proven(c.stream);
    const bool body_read = co_await read_body(c);
    if (!body_read) co_return false;
    const bool keep = co_await answer(c);
    co_return keep;
}

awaitable<bool> HttpServer::Impl::read_header(Connection& c) {
    auto& parser = c.parser.emplace();
    parser.header_limit(kMaxHeader);
    parser.body_limit(kMaxBody);
    c.stream->expires_after(kHeaderDeadline);
    boost::system::error_code ec;
    co_await http::async_read_header(*c.stream, c.buffer, parser, asio::redirect_error(use_awaitable, ec));
    if (!ec) co_return true;
    // A header too large or malformed (a bare CR, a bad field) gets its answer.
    std::optional<http::status> status;
    if (ec == http::error::header_limit) status = http::status::request_header_fields_too_large;
    else if (ec == http::error::body_limit) {
        // An announced length over the limit: refused before any of it is read.
        co_await answer_too_large(c);
        co_return false;
    } else if (ec.category() == boost::system::error_code(http::error::bad_target).category() &&
             ec != http::error::end_of_stream &&
             ec != http::error::partial_message)
        status = http::status::bad_request;
    if (status) {
        c.stream->expires_after(kHeaderDeadline);
        co_await answer_and_close(c, *status);
    }
    co_return false;
}

// The access check on the header alone: nothing of a body is read for a
// request that is refused.
awaitable<HttpServer::Impl::Screened> HttpServer::Impl::screen_header(Connection& c) {
    const Request& head = c.parser->get();
    const std::string_view target(head.target().data(), head.target().size());
    const std::size_t q = target.find('?');
    const std::string_view path = target.substr(0, q);
    std::optional<Response> refused = refusal(head, path);
    if (!refused && path == kInstanceShowRoute && head.method() == http::verb::post &&
        has_header(head, kInstanceHeader) && access.is_instance_token(header(head, kInstanceHeader))) {
        co_await show_window(c);
        co_return Screened::Close;
    }
    const bool redeeming = head.method() == http::verb::get && path == "/" && q != std::string_view::npos;
    if (!refused && !authorized(head) && !redeeming) {
        log_refusal(path, "token");
        refused = unauthorized(head, path);
    }
    if (refused) {
        const bool keep = co_await answer_refused(c, *refused);
        co_return keep ? Screened::Answered : Screened::Close;
    }
    // A visit that trades a token carries no body.
    if (redeeming && !authorized(head)) c.parser->body_limit(0);
    co_return Screened::Admitted;
}

// A later launch of the program on this data folder.
awaitable<void> HttpServer::Impl::show_window(Connection& c) {
    app.post([weak = app.weak_from_this()] {
        if (auto a = weak.lock()) show_main_window(*a);
    });
    Response shown = reply(c.parser->get(), http::status::no_content, "", "text/plain");
    shown.keep_alive(false);
    boost::system::error_code ec;
    co_await http::async_write(*c.stream, shown, asio::redirect_error(use_awaitable, ec));
}

// A small body is read and dropped so that the connection can serve the next
// request; a larger one is never read at all.
awaitable<bool> HttpServer::Impl::answer_refused(Connection& c, Response& refused) {
    auto& parser = *c.parser;
    const auto length = parser.content_length();
    bool keep = parser.get().keep_alive() && !parser.chunked() && (!length || *length <= kSmallRefusedBody);
    boost::system::error_code ec;
    if (keep && !parser.is_done()) {
        parser.body_limit(kSmallRefusedBody);
        c.stream->expires_after(kHeaderDeadline);
        co_await http::async_read(*c.stream, c.buffer, parser, asio::redirect_error(use_awaitable, ec));
        keep = !ec;
    }
    refused.keep_alive(keep);
    c.stream->expires_after(kHeaderDeadline);
    co_await http::async_write(*c.stream, refused, asio::redirect_error(use_awaitable, ec));
    co_return !ec && keep;
}

awaitable<bool> HttpServer::Impl::read_body(Connection& c) {
    // The secret buys no more time for the body than anyone gets for a header.
    c.stream->expires_after(kHeaderDeadline);
    boost::system::error_code ec;
    co_await http::async_read(*c.stream, c.buffer, *c.parser, asio::redirect_error(use_awaitable, ec));
    connections.body_read(c.stream);
    if (ec == http::error::body_limit) {
        co_await answer_too_large(c);
        co_return false;
    }
    co_return !ec;
}

awaitable<bool> HttpServer::Impl::answer(Connection& c) {
    Request req = c.parser->release();
    c.stream->expires_never();
    const std::string_view target(req.target().data(), req.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    if (path == "/events" && req.method() == http::verb::get && authorized(req)) {
        // An open stream is not an answer the exit waits for.
        co_await hub->serve(c.stream);
        co_return false;
    }
    // Counted from here until written, however the frame ends.
    struct Answering {
        explicit Answering(HolderCount& count) : n(count) { n.enter(); }
        Answering(const Answering&) = delete;
        Answering& operator=(const Answering&) = delete;
        ~Answering() { n.leave(); }
        HolderCount& n;
    } answering_now{answering};

    std::optional<Response> res;
    res = co_await handle(req);
    boost::system::error_code ec;
    co_await http::async_write(*c.stream, *res, asio::redirect_error(use_awaitable, ec));
    co_return !ec && res->keep_alive();
}

// A bare answer to a request that could not be read; the connection closes.
awaitable<void> HttpServer::Impl::answer_and_close(Connection& c, http::status status) {
    Request dummy;
    co_await write_and_close(c, reply(dummy, status, "", "text/plain"));
}

// A body over the limit is an error of the request, answered as any other
// with its text; the rest of it is never read.
awaitable<void> HttpServer::Impl::answer_too_large(Connection& c) {
    Request dummy;
    co_await write_and_close(c, json_reply(dummy, http::status::bad_request, aw::json(kBodyTooLargeText).dump()));
}

awaitable<void> HttpServer::Impl::write_and_close(Connection& c, Response res) {
    res.keep_alive(false);
    boost::system::error_code ec;
    co_await http::async_write(*c.stream, res, asio::redirect_error(use_awaitable, ec));
}

awaitable<void> HttpServer::Impl::accept_loop() {
    auto self = shared_from_this();
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket(asio::make_strand(io));
        co_await acceptor.async_accept(socket, asio::redirect_error(use_awaitable, ec));
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        if (ec) {
            // Out of descriptors and the like: try again a moment later.
            asio::steady_timer pause(io, std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
            continue;
        }
        auto ex = socket.get_executor();
        asio::co_spawn(ex, session(self, std::move(socket)), asio::detached);
    }
}

Result<std::shared_ptr<HttpServer>> HttpServer::start(asio::io_context& io, std::shared_ptr<AppShell> app,
                                                      ServerOptions options) {
    auto impl = std::make_shared<Impl>(io, *app, std::move(options));
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(CoreError::io(IoError::from_error_code(std::error_code(ec.value(), std::system_category()))));
    impl->port = impl->acceptor.local_endpoint().port();
    asio::co_spawn(impl->acceptor.get_executor(), impl->accept_loop(), asio::detached);
    return std::shared_ptr<HttpServer>(new HttpServer(std::move(app), std::move(impl)));
}

HttpServer::~HttpServer() = default;

std::uint16_t HttpServer::port() const noexcept { return impl_->port; }

std::string content_security_policy(std::string_view configured, std::string_view host) {
    constexpr std::string_view kOrigin = "{origin}";
    const std::string origin = "http://" + ascii_lower(host);
    std::string out(configured);
    for (std::size_t at = out.find(kOrigin); at != std::string::npos; at = out.find(kOrigin, at + origin.size()))
        out.replace(at, kOrigin.size(), origin);
    return out;
}

std::optional<bool> page_visibility_of(std::string_view body) {
    auto parsed = parse_json_strict(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto it = parsed->find("visible");
    if (it == parsed->end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::string HttpServer::one_time_url() {
    return fmt::format("http://127.0.0.1:{}/?t={}", impl_->port, impl_->access.issue_one_time_token());
}

std::string HttpServer::url() const { return fmt::format("http://127.0.0.1:{}/?t={}", impl_->port, impl_->access.secret()); }

AccessControl& HttpServer::access() noexcept { return impl_->access; }

std::shared_ptr<EventSink> HttpServer::events() const { return impl_->hub; }

bool HttpServer::finish_answers(std::chrono::milliseconds limit) { return impl_->answering.wait_none(limit); }

void HttpServer::stop() {
    asio::post(impl_->io, [impl = impl_] {
        boost::system::error_code ec;
        impl->acceptor.close(ec);
    });
}

}  // namespace aw::app
