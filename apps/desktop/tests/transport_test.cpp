// The loopback transport in process: who gets in, how the printed URL and the
// one-time tokens become a cookie, how commands and events travel.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "aw/common/log.hpp"
#include "aw/test_support/environment.hpp"
#include "aw/test_support/http_client.hpp"
#include "lib/events.hpp"
#include "lib/transport.hpp"
#include "support/shell_support.hpp"

namespace aw::app {
namespace {

namespace http = boost::beast::http;
using test_support::Headers;
using test_support::HttpClient;
using test_support::HttpReply;

std::expected<Body, aw::json> stub_ok(const Invocation& in) {
    return bind_args(in, []() -> CommandResult { return aw::ordered_json{{"ok", true}}; });
}
std::expected<Body, aw::json> stub_fails(const Invocation& in) {
    return bind_args(in, []() -> CommandResult { return fail(CoreError::busy("outra otimização está em andamento")); });
}
std::expected<Body, aw::json> stub_echo(const Invocation& in) {
    return bind_args(
        in, [](std::uint32_t n) -> CommandResult { return aw::ordered_json(n); }, Key<std::uint32_t>{"n"});
}

// A command under way until its test lets it finish.
struct HeldCommand {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool released = false;

    void run() {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    void wait_started() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return started; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};
HeldCommand* g_held = nullptr;

std::expected<Body, aw::json> stub_held(const Invocation& in) {
    return bind_args(in, []() -> CommandResult {
        g_held->run();
        return aw::ordered_json{{"ok", true}};
    });
}

const CommandSpec kStubTable[] = {
    {.name = "stub_ok_", .mode = Mode::Async, .writes_database = false, .changes = false, .uses_state = false, .prepare = stub_ok},
    {.name = "stub_held", .mode = Mode::Async, .writes_database = false, .changes = false, .uses_state = false, .prepare = stub_held},
    {.name = "stub_fails", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = false, .prepare = stub_fails},
    {.name = "stub_echo", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = false, .prepare = stub_echo},
    {.name = "stub_later", .mode = Mode::Sync, .writes_database = false, .changes = false, .uses_state = false, .prepare = nullptr},
};

class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        auto rt = std::make_unique<AsioRuntime>(1, 2);
        runtime_ = rt.get();
        app_ = std::make_shared<AppShell>(build_app_context(), make_native(), std::move(rt));
        ServerOptions options;
        options.dispatch = [](CommandRequest r) { return dispatch_with(kStubTable, std::move(r)); };
        auto server = HttpServer::start(runtime_->io(), app_, std::move(options));
        ASSERT_TRUE(server) << server.error().display();
        server_ = *server;
        app_->set_event_sink(server_->events());
        port_ = server_->port();
        secret_ = server_->access().secret();
    }
    void TearDown() override {
        if (server_) server_->stop();
        if (runtime_) runtime_->stop();
    }
    virtual std::unique_ptr<native::NativeShell> make_native() { return native::make_headless_shell(); }

    HttpReply get(const std::string& target, const Headers& headers = {}) {
        HttpClient c(port_);
        return c.send(http::verb::get, target, headers);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    AsioRuntime* runtime_ = nullptr;
    std::shared_ptr<AppShell> app_;
    std::shared_ptr<HttpServer> server_;
    std::uint16_t port_ = 0;
    std::string secret_;
};

TEST_F(Transport, TheSecretIsLongAndTheUrlCarriesIt) {
    EXPECT_EQ(secret_.size(), 64u);  // 256 bits in hex
    EXPECT_EQ(server_->url(), "http://127.0.0.1:" + std::to_string(port_) + "/?t=" + secret_);
    EXPECT_NE(secret_, AccessControl().secret());
}

// ---- access ------------------------------------------------------------------------------

struct AccessCase {
    std::string label;
    std::string method;  // "GET /" or "POST /ipc/stub_ok_"
    Headers headers;     // "{secret}" and "{port}" are filled in
    unsigned status;
};
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.label; }

class Access : public Transport, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(Access, OnlyThisServersOwnPagesAndScriptsWithTheSecretGetIn) {
    const auto& c = GetParam();
    Headers headers;
    for (auto [k, v] : c.headers) {
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"{secret}", secret_},
                                       std::pair<std::string, std::string>{"{port}", std::to_string(port_)}}) {
            for (auto at = v.find(from); at != std::string::npos; at = v.find(from)) v.replace(at, from.size(), to);
        }
        headers.emplace_back(k, v);
    }
    HttpClient client(port_);
    const bool post = c.method.starts_with("POST");
    const HttpReply r = client.send(post ? http::verb::post : http::verb::get, c.method.substr(c.method.find(' ') + 1),
                                    headers, post ? "{}" : "");
    EXPECT_EQ(r.status, c.status) << r.body;
    // Never any CORS header, whatever the answer.
    for (const auto& f : r.headers) EXPECT_FALSE(std::string(f.name_string()).starts_with("Access-Control")) << f.name_string();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Access,
    ::testing::Values(
        AccessCase{"no_secret", "POST /ipc/stub_ok_", {}, 401},
        AccessCase{"wrong_secret", "POST /ipc/stub_ok_", {{"X-Ardentwave-Token", "0123"}}, 401},
        AccessCase{"header_secret", "POST /ipc/stub_ok_", {{"X-Ardentwave-Token", "{secret}"}}, 200},
        AccessCase{"cookie_secret", "POST /ipc/stub_ok_", {{"Cookie", "a=b; ardentwave_{port}={secret}"}}, 200},
        AccessCase{"cookie_of_another_port", "POST /ipc/stub_ok_", {{"Cookie", "ardentwave_1={secret}"}}, 401},
        AccessCase{"cookie_wrong_value", "POST /ipc/stub_ok_", {{"Cookie", "ardentwave_{port}=x"}}, 401},
        AccessCase{"localhost_host", "POST /ipc/stub_ok_", {{"X-Ardentwave-Token", "{secret}"}, {"Host", "LocalHost:{port}"}}, 200},
        AccessCase{"foreign_host", "POST /ipc/stub_ok_", {{"X-Ardentwave-Token", "{secret}"}, {"Host", "evil.example:{port}"}}, 403},
        AccessCase{"rebinding_host", "GET /", {{"X-Ardentwave-Token", "{secret}"}, {"Host", "127.0.0.1.evil.example:{port}"}}, 403},
        AccessCase{"other_port_host", "GET /", {{"X-Ardentwave-Token", "{secret}"}, {"Host", "127.0.0.1:1"}}, 403},
        AccessCase{"no_host", "GET /", {{"X-Ardentwave-Token", "{secret}"}, {"Host", ""}}, 403},
        AccessCase{"own_origin", "POST /ipc/stub_ok_", {{"X-Ardentwave-Token", "{secret}"}, {"Origin", "http://127.0.0.1:{port}"}}, 200},
        AccessCase{"foreign_origin", "POST /ipc/stub_ok_", {{"X-Ardentwave-Token", "{secret}"}, {"Origin", "http://evil.example"}}, 403},
        AccessCase{"null_origin", "POST /ipc/stub_ok_", {{"Cookie", "ardentwave_{port}={secret}"}, {"Origin", "null"}}, 403},
        AccessCase{"https_origin", "POST /ipc/stub_ok_", {{"X-Ardentwave-Token", "{secret}"}, {"Origin", "https://127.0.0.1:{port}"}}, 403},
        AccessCase{"page_without_secret", "GET /", {}, 401},
        AccessCase{"page_with_secret", "GET /", {{"X-Ardentwave-Token", "{secret}"}}, 200},
        AccessCase{"preflight_is_not_answered", "GET /ipc/stub_ok_", {{"X-Ardentwave-Token", "{secret}"}}, 405}),
    [](const auto& info) { return info.param.label; });

TEST_F(Transport, ThePrintedUrlTradesTheTokenForACookieAndDropsItFromTheAddress) {
    const HttpReply r = get("/?t=" + secret_);
    EXPECT_EQ(r.status, 303u);
    EXPECT_EQ(r.header("Location"), "/");
    const std::string cookie = r.header("Set-Cookie");
    EXPECT_EQ(cookie, "ardentwave_" + std::to_string(port_) + "=" + secret_ + "; HttpOnly; SameSite=Strict; Path=/");
    // The printed URL keeps working (a second browser, a reload).
    EXPECT_EQ(get("/?t=" + secret_).status, 303u);
    EXPECT_EQ(get("/?t=" + secret_.substr(1)).status, 401u);
    const HttpReply page = get("/", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(page.header("Content-Security-Policy"),
              content_security_policy(app_->context().csp, "127.0.0.1:" + std::to_string(port_)));
    EXPECT_NE(page.body.find("Ardentwave"), std::string::npos);
}

TEST_F(Transport, AOneTimeTokenOpensThePageOnce) {
    const std::string token = server_->access().issue_one_time_token();
    EXPECT_GE(token.size(), 32u);
    const HttpReply first = get("/?t=" + token);
    EXPECT_EQ(first.status, 303u);
    // The cookie it sets holds the secret, not the spent token.
    EXPECT_NE(first.header("Set-Cookie").find(secret_), std::string::npos);
    EXPECT_EQ(get("/?t=" + token).status, 401u);
}

TEST_F(Transport, NeitherTheSecretNorATokenIsEverLogged) {
    log::CaptureSink capture;
    get("/?t=" + secret_.substr(0, 63) + "f");
    get("/?t=" + secret_);
    HttpClient(port_).post("/ipc/stub_ok_", secret_ + "x");
    get("/", {{"Origin", "http://evil.example"}, {"X-Ardentwave-Token", secret_}});
    EXPECT_GE(capture.count("acesso recusado"), 2u);
    for (const auto& r : capture.records()) {
        EXPECT_EQ(r.fields_json.find(secret_.substr(0, 16)), std::string::npos) << r.fields_json;
    }
}

// ---- commands ----------------------------------------------------------------------------

TEST_F(Transport, CommandsAnswerTheirResultTheirErrorOrNotFound) {
    HttpClient c(port_);
    HttpReply r = c.post("/ipc/stub_ok_", secret_);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");

    r = c.post("/ipc/stub_fails", secret_);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"("Ocupado: outra otimização está em andamento")");

    r = c.post("/ipc/stub_echo", secret_, R"({"n": 7, "extra": [1]})");
    EXPECT_EQ(r.body, "7");
    // Percent-encoded names are the same names.
    EXPECT_EQ(c.post("/ipc/stub%5Fecho", secret_, R"({"n": 8})").body, "8");
    r = c.post("/ipc/stub_echo", secret_, R"({"n": null})");
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"("invalid args `n` for command `stub_echo`: invalid type: null, expected u32")");
    r = c.post("/ipc/stub_echo", secret_, "");
    EXPECT_EQ(r.body, R"("command stub_echo missing required key n")");

    EXPECT_EQ(c.post("/ipc/stub_later", secret_).status, 404u);
    EXPECT_EQ(c.post("/ipc/no_such_command", secret_).status, 404u);
    EXPECT_EQ(c.post("/ipc/stub%zz", secret_).status, 404u);
}

TEST_F(Transport, ABodyThatIsNotJsonIsRefused) {
    HttpClient c(port_);
    const HttpReply cut = c.post("/ipc/stub_echo", secret_, R"({"n": 1,)");
    EXPECT_EQ(cut.status, 400u);
    EXPECT_TRUE(aw::json::parse(cut.body).get<std::string>().starts_with("corpo da requisição não é JSON válido: "));
}

TEST_F(Transport, ABytesBodyReachesTheReadersAsSuch) {
    HttpClient c(port_);
    const HttpReply r = c.send(http::verb::post, "/ipc/stub_echo",
                               {{"X-Ardentwave-Token", secret_}, {"Content-Type", "application/octet-stream"}}, "\x01");
    EXPECT_EQ(r.body, R"("command stub_echo expected a value for key n but the IPC call used a bytes payload")");
}

// ---- events ------------------------------------------------------------------------------

TEST_F(Transport, EventsReachEveryOpenStreamInOrder) {
    HttpClient a(port_), b(port_);
    a.open_events(secret_);
    b.open_events(secret_);
    EXPECT_NE(a.events_status().find("200"), std::string::npos);
    EXPECT_NE(a.events_head().find("text/event-stream"), std::string::npos);
    app_->emit("notify", aw::ordered_json{{"title", "Limpeza"}, {"body", "1,5 GB liberados"}});
    app_->emit("navigate", aw::ordered_json{{"intent", nullptr}, {"page", "game"}});
    EXPECT_EQ(a.next_event(), (std::pair<std::string, std::string>{"notify", R"({"title":"Limpeza","body":"1,5 GB liberados"})"}));
    EXPECT_EQ(a.next_event(), (std::pair<std::string, std::string>{"navigate", R"({"intent":null,"page":"game"})"}));
    EXPECT_EQ(b.next_event().first, "notify");
}

// Far more than the sockets between them hold: the sender never waits for a
// reader that stopped reading, and once it reads again, while more come, it
// gets whole events in order, the oldest dropped first, up to the newest.
TEST_F(Transport, AReaderThatStoppedReadingGetsWholeEventsUpToTheNewest) {
    HttpClient a(port_);
    a.open_events(secret_);
    // The stream keeps the newest 512 events and the sockets between them hold
    // some more: the first half alone overflows both, so events are dropped
    // (checked below) and written in part, the paths this case is for. Under
    // the memory check, where each heap call costs as much as the heap has
    // blocks, fewer events, each ten times larger, so that the sockets hold a
    // tenth as many of them and both paths are still taken.
    const bool heap_check = aw::test_support::in_heap_check();
    const int sent = heap_check ? 1400 : 8000;
    const std::string pad(heap_check ? 40000 : 4000, 'x');
    auto emit = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            app_->emit_text("notify", R"({"n":)" + std::to_string(i) + R"(,"pad":")" + pad + "\"}");
    };
    emit(0, sent / 2);
    std::thread more(emit, sent / 2, sent);
    int last = -1;
    bool dropped = false;
    std::string fault;
    while (last < sent - 1 && fault.empty()) {
        const std::string block = a.next_block();
        if (block.starts_with(":")) continue;  // a heartbeat
        const std::string head = "event: notify\ndata: ";
        const auto data = aw::json::parse(block.substr(std::min(head.size(), block.size())), nullptr, false);
        if (!block.starts_with(head) || block.find('\n', head.size()) != std::string::npos || !data.is_object() ||
            data.value("pad", "") != pad || data.value("n", -1) <= last)
            fault = block.substr(0, 120);
        else {
            dropped = dropped || data.value("n", -1) > last + 1;
            last = data.value("n", -1);
        }
    }
    more.join();
    EXPECT_EQ(fault, "") << "a cut, mixed or repeated event";
    EXPECT_TRUE(dropped) << "no event was dropped: the stream's queue never overflowed";
}

// A reader that has gone is found by the next events sent to it; its stream
// then leaves the hub.
TEST_F(Transport, AReaderThatHasGoneLeavesTheHub) {
    {
        HttpClient a(port_);
        a.open_events(secret_);
        ASSERT_EQ(app_->event_listener_count(), 1u);
    }
    // A write only fails once the reader's end has answered the one before.
    while (app_->event_listener_count() > 0) {
        app_->emit_text("notify", "{}");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The end of a test fixture, or of the program: with a stream open and a
// command under way, the server stops, then the runtime, then the handles go.
// The frames the runtime destroys while they wait (the stream's, the
// command's answer) still find the hub and the server (the memory check's
// run would report it otherwise), and nothing keeps the stopped server or its
// shell alive.
TEST_F(Transport, AStoppedServerWithAStreamOpenAndACommandUnderWayIsFreedWhole) {
    HttpClient reader(port_);
    reader.open_events(secret_);
    ASSERT_EQ(app_->event_listener_count(), 1u);
    HeldCommand held;
    g_held = &held;
    std::thread caller([port = port_, secret = secret_] {
        try {
            HttpClient c(port);
            (void)c.post("/ipc/stub_held", secret);
        } catch (const std::exception&) {
            // The connection closed with the server, unanswered.
        }
    });
    held.wait_started();
    app_->emit_text("notify", "{}");

    const std::weak_ptr<AppShell> shell = app_;
    server_->stop();
    held.release();
    runtime_->stop();
    runtime_ = nullptr;
    server_.reset();
    app_.reset();
    EXPECT_TRUE(shell.expired()) << "the stopped server still holds its shell";
    caller.join();
    g_held = nullptr;
}

TEST_F(Transport, TheEventStreamNeedsTheSecretToo) {
    EXPECT_EQ(get("/events").status, 401u);
    EXPECT_EQ(get("/events", {{"X-Ardentwave-Token", secret_}, {"Origin", "http://evil.example"}}).status, 403u);
}

// ---- pieces ------------------------------------------------------------------------------

TEST(AccessPieces, CookieValuesAndPercentDecoding) {
    EXPECT_EQ(cookie_value("a=1; ardentwave_5=xyz ;c=3", "ardentwave_5"), "xyz");
    EXPECT_FALSE(cookie_value("ardentwave_50=xyz", "ardentwave_5"));
    EXPECT_EQ(percent_decode("app%5fstatus"), "app_status");
    EXPECT_FALSE(percent_decode("a%2"));
    EXPECT_FALSE(percent_decode("a%g1"));
    EXPECT_TRUE(origin_allowed("http://localhost:80", 80));
    EXPECT_FALSE(origin_allowed("http://localhost:80/", 80));
}


// ---- the page's visibility -----------------------------------------------------------------

// A shell whose page runs in another program, as Edge's app window on Windows.
class OutsidePageShell final : public native::NativeShell {
public:
    bool has_display() const noexcept override { return true; }
    Result<void> create_window(native::WindowOptions) override { return {}; }
    Result<void> create_tray(native::TrayOptions) override { return {}; }
    MainWindow* main_window() noexcept override { return nullptr; }
    int run(std::function<void()>) override { return 0; }
    void post(Job) override {}
    void quit(int) override {}
    bool activate_tray_item(std::string_view) override { return false; }
    bool close_main_window() override { return false; }
    bool page_reports_visibility() const noexcept override { return true; }
};

class OutsidePage : public Transport {
protected:
    std::unique_ptr<native::NativeShell> make_native() override { return std::make_unique<OutsidePageShell>(); }
    HttpReply report(const std::string& body) { return HttpClient(port_).post("/ipc/window_visibility", secret_, body); }
};

TEST_F(OutsidePage, ThePagesReportsMoveTheVisibilityFlag) {
    EXPECT_EQ(report(R"({"visible": false})").body, "null");
    EXPECT_FALSE(app_->main_window_visible.load());
    EXPECT_EQ(report(R"({"visible": true})").body, "null");
    EXPECT_TRUE(app_->main_window_visible.load());
    for (const char* bad : {"{}", R"({"visible": 0})", R"({"visible": null})", "[false]", R"({"visible": "false"})"}) {
        const HttpReply r = report(bad);
        EXPECT_EQ(r.status, 400u) << bad;
        EXPECT_EQ(r.body, R"("visible: booleano esperado")") << bad;
        EXPECT_TRUE(app_->main_window_visible.load()) << bad;
    }
    // Like any command, only with the secret.
    EXPECT_EQ(HttpClient(port_).post("/ipc/window_visibility", "", R"({"visible": false})").status, 401u);
    EXPECT_TRUE(app_->main_window_visible.load());
}

TEST_F(Transport, WhereTheShellSeesTheWindowThePagesReportsChangeNothing) {
    const HttpReply r = HttpClient(port_).post("/ipc/window_visibility", secret_, R"({"visible": false})");
    EXPECT_EQ(r.status, 200u);
    EXPECT_TRUE(app_->main_window_visible.load());
}

// ---- the shell's loop ----------------------------------------------------------------------

TEST(ShellLoop, AnExitRequestEndsTheLoopOnceWithTheFirstCode) {
    testing::TestShell shell;
    AppShell& app = *shell.app;
    app.post([&app] {
        app.exit(3);
        app.exit(5);
    });
    std::vector<int> handled;
    const int code = app.run([&](AppShell&, const RunEvent& e) { handled.push_back(e.code); });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(handled, std::vector<int>{3});
}

// ---- events raised by the shell ------------------------------------------------------------

class RecordingSink final : public EventSink {
public:
    std::size_t listener_count() const noexcept override { return 1; }
    void send(std::string_view event, std::string data) noexcept override { sent.emplace_back(event, std::move(data)); }
    std::vector<std::pair<std::string, std::string>> sent;
};

TEST(ShellEvents, MetricsFlowOnlyWhileTheWindowIsVisible) {
    testing::TestShell shell;
    auto sink = std::make_shared<RecordingSink>();
    shell.app->set_event_sink(sink);
    monitor::MetricSample sample;
    sample.t = 1000;
    sample.cpu = 12.5;

    emit_metrics(*shell.app, sample);
    ASSERT_EQ(sink->sent.size(), 1u);
    EXPECT_EQ(sink->sent[0].first, "metrics");
    EXPECT_EQ(aw::json::parse(sink->sent[0].second)["cpu"], 12.5);

    shell.app->main_window_visible.store(false);
    emit_metrics(*shell.app, sample);
    EXPECT_EQ(sink->sent.size(), 1u);

    // A tray item that opens a page shows the window first.
    navigate_to(*shell.app, "processes", "background");
    EXPECT_TRUE(shell.app->main_window_visible.load());
    ASSERT_EQ(sink->sent.size(), 2u);
    EXPECT_EQ(sink->sent[1], (std::pair<std::string, std::string>{"navigate", R"({"intent":"background","page":"processes"})"}));
    navigate_to(*shell.app, "game", std::nullopt);
    EXPECT_EQ(sink->sent[2].second, R"({"intent":null,"page":"game"})");
    emit_metrics(*shell.app, sample);
    EXPECT_EQ(sink->sent.size(), 4u);
}

// ---- what a local process without the secret can do -----------------------------------------

// Sends `text` as it is and reads whatever comes back until the server closes
// or `limit` passes (a bound so that a server that never answers cannot hang
// the test, not a measure of speed).
std::string raw_exchange(std::uint16_t port, const std::string& text,
                         std::chrono::seconds limit = std::chrono::seconds(8)) {
    boost::asio::io_context io;
    boost::beast::tcp_stream stream(io);
    std::string got;
    stream.expires_after(limit);
    boost::beast::flat_buffer buffer;
    std::function<void()> read_more;
    read_more = [&] {
        stream.async_read_some(buffer.prepare(4096), [&](const boost::system::error_code& ec, std::size_t n) {
            buffer.commit(n);
            got.append(static_cast<const char*>(buffer.data().data()), buffer.size());
            buffer.consume(buffer.size());
            if (!ec) read_more();
        });
    };
    stream.async_connect({boost::asio::ip::make_address_v4("127.0.0.1"), port}, [&](const boost::system::error_code& ec) {
        if (ec) return;
        boost::asio::async_write(stream, boost::asio::buffer(text),
                                 [&](const boost::system::error_code& wec, std::size_t) {
                                     if (!wec) read_more();
                                 });
    });
    io.run();
    return got;
}

TEST_F(Transport, ARequestWithoutTheSecretIsRefusedBeforeItsBodyIsRead) {
    // Announces 4 MB and sends none of it: the answer must not wait for it.
    const std::string head = "POST /ipc/stub_ok_ HTTP/1.1\r\nHost: " + host() +
                             "\r\nContent-Type: application/json\r\nContent-Length: 4000000\r\n\r\n";
    const std::string answer = raw_exchange(port_, head);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 401")) << answer.substr(0, 200);
    EXPECT_NE(answer.find("acesso negado"), std::string::npos);
}

struct MalformedCase {
    std::string label;
    std::string head;  // "{host}" filled in
    std::string status_line;
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.label; }

class MalformedHeader : public Transport, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedHeader, IsAnsweredNotDropped) {
    std::string head = GetParam().head;
    head.replace(head.find("{host}"), 6, host());
    const std::string answer = raw_exchange(port_, head);
    EXPECT_TRUE(answer.starts_with(GetParam().status_line)) << answer.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedHeader,
    ::testing::Values(
        MalformedCase{"BareCarriageReturn", "GET / HTTP/1.1\r\nHost: {host}\r\nX-A: a\rb\r\n\r\n", "HTTP/1.1 400"},
        MalformedCase{"HeaderTooLarge",
                      "GET / HTTP/1.1\r\nHost: {host}\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n",
                      "HTTP/1.1 431"}),
    [](const auto& info) { return info.param.label; });

// A body over 4 MiB is refused unread, with its text as every error has one.
TEST_F(Transport, ABodyOverTheLimitIsAnsweredWithItsText) {
    const std::string head = "POST /ipc/stub_ok_ HTTP/1.1\r\nHost: " + host() + "\r\nX-Ardentwave-Token: " + secret_ +
                             "\r\nContent-Type: application/json\r\nContent-Length: 5020041\r\n\r\n";
    const std::string answer = raw_exchange(port_, head);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer.substr(0, 200);
    const std::size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << answer;
    EXPECT_EQ(aw::json::parse(answer.substr(body + 4)),
              "o pedido passa do limite de 4 MiB e não foi lido; nada foi alterado");
}

// A second Host, right or wrong, is refused even when the first is right.
TEST_F(Transport, ARepeatedHostIsRefused) {
    for (const std::string& second : {std::string("evil.example"), host()}) {
        const std::string head = "POST /ipc/stub_ok_ HTTP/1.1\r\nHost: " + host() + "\r\nHost: " + second +
                                 "\r\nX-Ardentwave-Token: " + secret_ +
                                 "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        const std::string answer = raw_exchange(port_, head);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << second << ": " << answer.substr(0, 200);
    }
}

TEST_F(Transport, AFloodOfRefusedRequestsLeavesFewShortLogLines) {
    log::CaptureSink sink;
    const std::string long_path = "/ipc/" + std::string(2000, 'x');
    constexpr int kRequests = 300;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        // Each refusal closes its connection.
        HttpClient c(port_);
        EXPECT_EQ(c.send(http::verb::post, long_path, {}, "{}").status, 401u);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    std::size_t lines = 0;
    for (const auto& r : sink.records()) {
        if (r.message != "acesso recusado") continue;
        ++lines;
        EXPECT_LT(r.fields_json.size(), 200u) << r.fields_json;
    }
    EXPECT_GE(lines, 1u);
    // At most a few lines a second, whatever the number of requests (a run
    // touches one more calendar second than it lasts). Requests that come
    // slower than that, as on a slow machine, may each have their line.
    EXPECT_LE(lines, static_cast<std::size_t>(5 * (seconds + 2)));
}

TEST_F(Transport, SilentConnectionsDoNotKeepARealCallOut) {
    boost::asio::io_context io;
    std::vector<boost::asio::ip::tcp::socket> idle;
    for (int i = 0; i < 300; ++i) {
        idle.emplace_back(io);
        idle.back().connect({boost::asio::ip::make_address_v4("127.0.0.1"), port_});
    }
    HttpClient client(port_);
    const HttpReply r = client.post("/ipc/stub_ok_", secret_);
    EXPECT_EQ(r.status, 200u) << r.body;
}

// A repeated key would otherwise be decided silently by the parser: in an
// argument the command reads it is that argument's error; in one it does not
// declare it is ignored with the rest of that argument.
struct RepeatCase {
    std::string name;
    std::string body;
    unsigned status;
    std::string answer;
};
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class TransportRepeats : public Transport, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(TransportRepeats, FailOnlyTheArgumentThatIsRead) {
    HttpClient client(port_);
    const HttpReply r = client.post("/ipc/stub_echo", secret_, GetParam().body);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.body, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, TransportRepeats,
    ::testing::Values(
        RepeatCase{"InsideADeclaredArgument", R"({"n": {"a": 1, "a": 2}})", 400u,
                   R"("invalid args `n` for command `stub_echo`: duplicate field `a`")"},
        RepeatCase{"ADeclaredArgumentTwice", R"({"n": 1, "n": 2})", 400u,
                   R"("invalid args `n` for command `stub_echo`: duplicate field `n`")"},
        RepeatCase{"InsideAnUndeclaredArgument", R"({"n": 3, "extra": {"a": 1, "a": [2]}})", 200u, "3"},
        RepeatCase{"AnUndeclaredArgumentTwice", R"({"extra": 1, "n": 4, "extra": 2})", 200u, "4"},
        // The first argument the command reads decides.
        RepeatCase{"MissingBeforeRepeated", R"({"extra": {"a": 1, "a": 2}})", 400u,
                   R"("command stub_echo missing required key n")"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace aw::app
