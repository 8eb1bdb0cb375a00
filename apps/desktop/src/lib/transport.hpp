#pragma once
// The loopback transport that the window, a browser and tests all use: an
// HTTP server on 127.0.0.1 (a free port) that serves the front end's files,
// takes commands as POST /ipc/<command> (JSON arguments in, the JSON result
// or the error text as a JSON string out) and pushes events as Server-Sent
// Events on GET /events.
//
// Access: a random secret made at start. The printed URL (/?t=<secret>) sets
// an HttpOnly SameSite=Strict cookie and sends the browser on to /, dropping
// the token from the address; a window in another process gets a token that
// is good for one such exchange only; scripts send the secret in the header
// X-Ardentwave-Token. Every other request needs the cookie or the header, and
// the Host and Origin headers must name this server: without that any web
// page or local program could end the user's processes. No CORS headers are
// ever sent, and the secret is never logged.
//
// The pieces: access.hpp (the secret, tokens and header checks),
// event_hub.hpp (the event stream), connection_limits.hpp (how many
// connections stay open); the server itself is here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "lib/access.hpp"
#include "lib/dispatch.hpp"
#include "lib/shell.hpp"

namespace boost::asio {
class io_context;
}

namespace aw::app {

// Answer of an extra route: a status and a JSON body.
struct RouteReply {
    unsigned status = 200;
    aw::ordered_json body;
};
// Extra POST routes under a path prefix (the test configuration's hooks).
using ExtraRoute = std::function<RouteReply(AppShell& app, std::string_view name, const aw::json& body)>;

struct ServerOptions {
    // Handles each command request; dispatch_command by default.
    std::function<bool(CommandRequest)> dispatch;
    std::string extra_prefix;  // e.g. "/test/"
    ExtraRoute extra;
    // The test configuration prints the URL line even when the window opens,
    // since its tests drive the program over the transport. The program
    // itself never does: a desktop session's output may end up in a log.
    bool print_url_with_window = false;
    // The test configuration's queued answers of the file-open dialog.
    std::function<std::optional<aw::json>()> queued_dialog_answer;
    // The test configuration's pause points (AppState::pause_point).
    std::function<void(AppState& state, std::string_view point)> pause_point;
};

class HttpServer {
public:
    // Listens on 127.0.0.1 on a port the system chooses and serves on `io`.
    static Result<std::shared_ptr<HttpServer>> start(boost::asio::io_context& io, std::shared_ptr<AppShell> app,
                                                     ServerOptions options = {});
    ~HttpServer();

    std::uint16_t port() const noexcept;
    // http://127.0.0.1:<port>/?t=<secret>
    std::string url() const;
    // The same with a fresh one-time token in place of the secret.
    std::string one_time_url();
    AccessControl& access() noexcept;
    // The event stream as the shell's event sink.
    std::shared_ptr<EventSink> events() const;
    // Stops taking connections. What is open ends when the shell's runtime
    // stops; the server itself is freed once its handle and its last
    // connection are gone (at the latest with that runtime).
    void stop();
    // Waits, at most `limit`, until every request read so far has been
    // answered in full (open event streams aside): the program ends right
    // after, and a command that asked for the exit still gets its answer.
    // False when some answer was still unwritten at the limit.
    bool finish_answers(std::chrono::milliseconds limit);

    struct Impl;

private:
    HttpServer(std::shared_ptr<AppShell> app, std::shared_ptr<Impl> impl) : app_(std::move(app)), impl_(std::move(impl)) {}
    // The server lives on its shell's runtime: the handle keeps the shell, so
    // that the server it holds never outlives that runtime. Nothing the
    // runtime runs holds the handle.
    std::shared_ptr<AppShell> app_;
    std::shared_ptr<Impl> impl_;
};

// The page's report of its document's visibility, POST /ipc/window_visibility
// {"visible": bool}: the shell's own message, not a command of the dispatcher.
inline constexpr std::string_view kPageVisibilityRoute = "window_visibility";
// The report's value; none for any other body.
std::optional<bool> page_visibility_of(std::string_view body);

// The configured policy with "{origin}" replaced by this server's origin as
// the request named it (a Host already checked by host_allowed).
std::string content_security_policy(std::string_view configured, std::string_view host);

}  // namespace aw::app
