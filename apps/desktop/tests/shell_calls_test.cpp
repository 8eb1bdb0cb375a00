// The shell's own calls over the transport: the file-open dialog is the only
// one the page gets; it answers with the chosen path, the paths, or null, and
// says when there is no window to show it in.
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "aw/test_support/http_client.hpp"
#include "lib/shell_calls.hpp"
#include "lib/transport.hpp"
#include "support/shell_support.hpp"

namespace aw::app {
namespace {

using test_support::HttpClient;
using test_support::HttpReply;

// A windowed shell whose dialog answers what the test set, at once.
class DialogShell final : public native::NativeShell {
public:
    // Reporting a display makes this shell count as windowed, as opposed to the headless shell
    // that the no-window test starts.
    bool has_display() const noexcept override { return true; }
    Result<void> create_window(native::WindowOptions) override { return {}; }
    Result<void> create_tray(native::TrayOptions) override { return {}; }
    MainWindow* main_window() noexcept override { return nullptr; }
    int run(std::function<void()>) override { return 0; }
    // Jobs run at once on the calling thread, so whatever the app posts to the shell finishes
    // before the HTTP reply is written.
    void post(Job job) override { job(); }
    void quit(int) override {}
    bool activate_tray_item(std::string_view) override { return false; }
    bool close_main_window() override { return false; }
    // The options are recorded first, and then done is called synchronously with whatever answer
    // holds at that moment. A test can therefore change answer between calls, and each call sees
    // its own value.
    void open_file_dialog(native::FileDialogOptions options, native::FileDialogDone done) override {
        seen.push_back(std::move(options));
        done(answer);
    }

    // Holds either an optional list of paths or an error, as the assignment from fail(...) in the
    // first test shows. The default is an empty optional, meaning nothing was picked, which the
    // page receives as null.
    native::FileDialogResult answer = std::optional<std::vector<std::filesystem::path>>{};
    // Every options record the dialog received, in call order. An empty vector proves that a call
    // never reached the shell.
    std::vector<native::FileDialogOptions> seen;
};

class ShellCalls : public ::testing::Test {
protected:
    // The runtime's raw pointer is kept before ownership passes to AppShell, so TearDown can still
    // stop the runtime. The app is shared with the server, which serves it on that runtime's io.
    void start(std::unique_ptr<native::NativeShell> native, ServerOptions options = {}) {
        auto rt = std::make_unique<AsioRuntime>(1, 2);
        runtime_ = rt.get();
        app_ = std::make_shared<AppShell>(build_app_context(), std::move(native), std::move(rt));
        auto server = HttpServer::start(runtime_->io(), app_, std::move(options));
        ASSERT_TRUE(server) << server.error().display();
        server_ = *server;
    }
    // Either pointer is unset when start was never called or the server failed to start. The
    // server is stopped before the runtime whose io it runs on.
    void TearDown() override {
        if (server_) server_->stop();
        if (runtime_) runtime_->stop();
    }
    // The name is appended unchanged, so a percent-encoded name reaches the server exactly as the
    // page would send it. The server's own secret is sent, so these calls pass the access check.
    HttpReply call(std::string_view name, const std::string& body = "{}") {
        return HttpClient(server_->port()).post("/ipc/" + std::string(name), server_->access().secret(), body);
    }
    // The raw pointer stays valid for the whole test because app_ owns the shell until the fixture
    // is destroyed.
    DialogShell* windowed() {
        auto shell = std::make_unique<DialogShell>();
        DialogShell* raw = shell.get();
        start(std::move(shell));
        return raw;
    }

    AsioRuntime* runtime_ = nullptr;
    std::shared_ptr<AppShell> app_;
    std::shared_ptr<HttpServer> server_;
};

constexpr const char* kExeDialog =
    R"({"options":{"multiple":false,"directory":false,"filters":[{"name":"Executável","extensions":["exe"]}]}})";

// Four answers are walked through one shell: one path becomes a JSON string, an empty optional
// becomes null, two paths become an array, and an error becomes a 400.
TEST_F(ShellCalls, TheDialogGetsThePagesFilterAndAnswersThePathOrNull) {
    DialogShell* shell = windowed();
    shell->answer = std::optional<std::vector<std::filesystem::path>>{{"/jogos/voo.exe"}};
    // The page sends the name percent-encoded.
    HttpReply r = call("plugin%3Adialog%7Copen", kExeDialog);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"("/jogos/voo.exe")");
    ASSERT_EQ(shell->seen.size(), 1u);
    EXPECT_FALSE(shell->seen[0].multiple);
    EXPECT_FALSE(shell->seen[0].directory);
    ASSERT_EQ(shell->seen[0].filters.size(), 1u);
    EXPECT_EQ(shell->seen[0].filters[0].name, "Executável");
    EXPECT_EQ(shell->seen[0].filters[0].extensions, std::vector<std::string>{"exe"});

    shell->answer = std::optional<std::vector<std::filesystem::path>>{};
    EXPECT_EQ(call("plugin:dialog|open", kExeDialog).body, "null");

    shell->answer = std::optional<std::vector<std::filesystem::path>>{{"/a.exe", "/b.exe"}};
    EXPECT_EQ(call("plugin:dialog|open", R"({"options":{"multiple":true}})").body, R"(["/a.exe","/b.exe"])");

    // A failure from the dialog reaches the page as a 400 whose body is the error's text as a JSON
    // string.
    shell->answer = fail(CoreError::win("o diálogo de arquivos falhou (código 0x3003)"));
    r = call("plugin:dialog|open", kExeDialog);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"x("o diálogo de arquivos falhou (código 0x3003)")x");
}

TEST_F(ShellCalls, EveryOtherShellCallIsRefusedWithoutReachingTheShell) {
    DialogShell* shell = windowed();
    // The percent-encoded save and the near-name open2 are also refused, so only the exact decoded
    // name plugin:dialog|open is let through.
    for (const char* name : {"plugin:dialog|save", "plugin:dialog|message", "plugin:shell|open", "core:window|close",
                             "plugin%3Adialog%7Csave", "plugin:dialog|open2"}) {
        const HttpReply r = call(name, "{}");
        EXPECT_EQ(r.status, 403u) << name;
        EXPECT_TRUE(r.body.starts_with(R"("não permitido: )")) << r.body;
    }
    EXPECT_TRUE(shell->seen.empty());
    // Like every command, only with the secret.
    EXPECT_EQ(HttpClient(server_->port()).post("/ipc/plugin:dialog|open", "", kExeDialog).status, 401u);
    EXPECT_TRUE(shell->seen.empty());
}

TEST_F(ShellCalls, OptionsOfTheWrongShapeAreRefused) {
    DialogShell* shell = windowed();
    // The bodies are, in order: options that is not an object, multiple that is not a boolean,
    // filters that is not an array, a filter without extensions, a filter name that is not text,
    // and a body that is an array.
    for (const char* body : {R"({"options":[]})", R"({"options":{"multiple":"yes"}})",
                             R"({"options":{"filters":{"name":"x"}}})", R"({"options":{"filters":[{"name":"x"}]}})",
                             R"({"options":{"filters":[{"name":1,"extensions":["exe"]}]}})", R"([1])"}) {
        const HttpReply r = call("plugin:dialog|open", body);
        EXPECT_EQ(r.status, 400u) << body;
    }
    EXPECT_TRUE(shell->seen.empty());
    // No options at all is the toolkit's plain dialog.
    EXPECT_EQ(call("plugin:dialog|open", "").status, 200u);
    ASSERT_EQ(shell->seen.size(), 1u);
    EXPECT_TRUE(shell->seen[0].filters.empty());
}

TEST_F(ShellCalls, WithoutAWindowThePageIsToldSo) {
    start(native::make_headless_shell());
    const HttpReply r = call("plugin:dialog|open", kExeDialog);
    EXPECT_EQ(r.status, 400u);
    // The body is the kNoDialogWindow text encoded as a JSON string.
    EXPECT_EQ(r.body, aw::json(native::kNoDialogWindow).dump());
}

TEST_F(ShellCalls, AQueuedAnswerStandsForThePersonPickingAFile) {
    // The first queued answer stands for a picked path, and the second for a cancelled dialog.
    auto queue = std::make_shared<std::deque<aw::json>>(std::deque<aw::json>{"C:\\Jogos\\Voo\\voo.exe", nullptr});
    ServerOptions options;
    // Returning nullopt once the queue is empty hands the call back to the shell. Here that shell
    // is headless, so the third call gets the no-window 400.
    options.queued_dialog_answer = [queue]() -> std::optional<aw::json> {
        if (queue->empty()) return std::nullopt;
        aw::json next = queue->front();
        queue->pop_front();
        return next;
    };
    start(native::make_headless_shell(), std::move(options));
    EXPECT_EQ(call("plugin:dialog|open", kExeDialog).body, R"("C:\\Jogos\\Voo\\voo.exe")");
    EXPECT_EQ(call("plugin:dialog|open", kExeDialog).body, "null");
    EXPECT_EQ(call("plugin:dialog|open", kExeDialog).status, 400u);
    // A queued answer never opens a refused call.
    queue->push_back("x");
    EXPECT_EQ(call("plugin:dialog|save", "{}").status, 403u);
    // The refused save left the pushed "x" in the queue, so the answer hook was never consulted.
    EXPECT_EQ(queue->size(), 1u);
}

}  // namespace
}  // namespace aw::app
