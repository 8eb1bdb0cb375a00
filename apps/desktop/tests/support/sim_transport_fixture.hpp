/*
 * Builds the shell on a freshly seeded simulated machine with its own database file, so tests can
 * send commands through the real loopback HTTP transport. `SetUp` wires things in a fixed order:
 * it seeds the machine and then makes the platform, opens the store, creates the monitor and runs
 * two ticks. Only after that does it hand the state to a shell on an `AsioRuntime` and start the
 * server on that runtime's io. `post` makes one blocking request over a new connection for each
 * call and parses the reply strictly. `TearDown` stops the server and then the runtime, and only
 * then releases the shell, the state and the folder.
 */
#pragma once
// The shell on the simulated default machine behind the real loopback
// transport: a fresh machine and database per test, two monitor ticks done,
// "spotify.exe" in the user's optimise list, and a client that posts commands
// with the secret.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "aw/monitor/monitor_loop.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/sim/machine.hpp"
#include "lib/runtime.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"
#include "lib/transport.hpp"

namespace aw::app::testing_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Real time whose sleeps pass at once: the pause after a close costs nothing.
class SkippingClock final : public aw::Clock {
public:
    // Both clocks move forward by the time that has been slept. For example, `sleep_ms(500)` adds
    // 500 to `wall_ms` and 500000 to `mono_us`.
    std::int64_t wall_ms() override { return aw::system_clock()->wall_ms() + skipped_; }
    std::int64_t mono_us() override { return aw::system_clock()->mono_us() + skipped_ * 1000; }
    void sleep_ms(std::int64_t ms) override { skipped_ += ms; }

private:
    std::atomic<std::int64_t> skipped_{0};
};

// `body` holds the reply parsed strictly. `text` keeps the raw reply so that a test can check the
// order of its keys.
struct Reply {
    unsigned status = 0;
    aw::json body;
    std::string text;  // as sent, keys in the sender's order
};

class SimTransportTest : public ::testing::Test {
protected:
    explicit SimTransportTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        dir_ = std::make_unique<test_support::TempFolder>(prefix_);
        root_ = dir_->path();
        ASSERT_TRUE(win::sim::seed_default_machine(root_ / "machine"));
        std::filesystem::create_directories(root_ / "logs");
        const win::Platform platform = win::make_platform({root_ / "machine"});

        state_ = std::make_shared<AppState>();
        state_->platform = platform;
        state_->own_logs_dir = root_ / "logs";
        auto store = store::open_store(root_ / "ardentwave.db");
        ASSERT_TRUE(store.has_value());
        state_->store = *store;
        state_->monitor = monitor::create_monitor(platform, std::make_shared<SkippingClock>());
        // The loop is given a pointer to `cache_`. Because `cache_` is declared before `loop_`, it
        // is destroyed after it.
        loop_ = monitor::open_monitor_loop(state_->monitor, platform, nullptr, &cache_);
        ASSERT_NE(loop_, nullptr);
        monitor::raise_process_deadline(*state_->monitor, 600000);
        // Both ticks run before the shell manages the state, so every command sees the monitor's
        // results from the start.
        monitor::run_tick(*loop_, 1000);
        monitor::run_tick(*loop_, 1000);
        state_->lists.write()->lists.optimize_names = {"spotify.exe"};

        auto runtime = std::make_unique<AsioRuntime>(1, 2);
        // The shell takes ownership of the runtime. This raw pointer is valid only while `shell_`
        // is alive.
        runtime_ = runtime.get();
        shell_ = std::make_shared<AppShell>(AppContext{}, native::make_headless_shell(), std::move(runtime));
        shell_->set_platform(platform);
        shell_->manage(state_);
        auto server = HttpServer::start(runtime_->io(), shell_);
        ASSERT_TRUE(server.has_value()) << server.error().display();
        server_ = *server;
    }
    // `TearDown` still runs when `SetUp` stopped at a failed assertion, which is why it checks for
    // null. The server stops first so that no new request reaches the shell. The folder is removed
    // last, after the state that refers to the store.
    void TearDown() override {
        if (server_) server_->stop();
        if (runtime_) runtime_->stop();
        server_.reset();
        shell_.reset();
        state_.reset();
        dir_.reset();
    }

    // Each call uses its own `io_context` and socket and blocks until the whole response has been
    // read. `11` means HTTP/1.1. A body that is not JSON adds a test failure, but the status and
    // the raw text are still returned.
    Reply post(const std::string& command, const aw::json& args) {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
        const std::string host = "127.0.0.1:" + std::to_string(server_->port());
        http::request<http::string_body> req{http::verb::post, "/ipc/" + command, 11};
        req.set(http::field::host, host);
        // The server's secret is sent under `kTokenHeader`.
        req.set(beast::string_view(kTokenHeader.data(), kTokenHeader.size()), server_->access().secret());
        req.set(http::field::content_type, "application/json");
        req.body() = args.dump();
        // This sets Content-Length from the JSON body.
        req.prepare_payload();
        http::write(socket, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(socket, buffer, res);
        Reply r;
        r.status = res.result_int();
        r.text = res.body();
        auto parsed = aw::parse_json_strict(res.body());
        EXPECT_TRUE(parsed.has_value()) << res.body();
        if (parsed) r.body = std::move(*parsed);
        return r;
    }

    std::string prefix_;
    std::unique_ptr<test_support::TempFolder> dir_;
    std::filesystem::path root_;
    process::ClassificationCache cache_;
    std::unique_ptr<monitor::MonitorLoop> loop_;
    std::shared_ptr<AppState> state_;
    AsioRuntime* runtime_ = nullptr;
    std::shared_ptr<AppShell> shell_;
    std::shared_ptr<HttpServer> server_;
};

}  // namespace aw::app::testing_support
