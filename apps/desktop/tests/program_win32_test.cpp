// The built ardentwave.exe as a running program under Wine: it prints its URL
// line and serves, its tray's menu items (chosen the way the notification
// area's menu chooses them) send "navigate" and end the program with code 0,
// and --headless has no tray. Wine has no Edge, so the window does not open
// and the program says so and prints the URL instead.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "aw/common/json.hpp"
#include "lib/native/native_win32.hpp"
#include "support/http_client.hpp"
#include "support/wine_path.hpp"

namespace aw::app {
namespace {

using testing::HttpClient;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program with its standard output and error on pipes.
class Program {
public:
    explicit Program(const std::wstring& arguments) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE out_write = nullptr, err_write = nullptr;
        EXPECT_TRUE(CreatePipe(&out_, &out_write, &inherit, 0));
        EXPECT_TRUE(CreatePipe(&err_, &err_write, &inherit, 0));
        SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = out_write;
        si.hStdError = err_write;
        const std::wstring exe = testing::wine_path(AW_PROGRAM_EXE);
        std::wstring line = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        PROCESS_INFORMATION pi{};
        started_ = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        EXPECT_TRUE(started_) << "CreateProcessW: " << GetLastError();
        CloseHandle(out_write);
        CloseHandle(err_write);
        if (started_) {
            CloseHandle(pi.hThread);
            process_ = pi.hProcess;
        }
    }

    ~Program() {
        if (process_ != nullptr) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
        }
        CloseHandle(out_);
        CloseHandle(err_);
    }

    // The next line on standard output within `limit`.
    std::optional<std::string> stdout_line(std::chrono::milliseconds limit = 60s) {
        const auto end = Clock::now() + limit;
        for (;;) {
            if (const auto nl = out_buf_.find('\n'); nl != std::string::npos) {
                std::string l = out_buf_.substr(0, nl);
                out_buf_.erase(0, nl + 1);
                if (!l.empty() && l.back() == '\r') l.pop_back();
                return l;
            }
            if (Clock::now() > end || !read_some(out_, out_buf_)) return std::nullopt;
        }
    }

    // Standard error once the program has ended.
    std::string stderr_text() {
        while (read_some(err_, err_buf_)) {
        }
        return err_buf_;
    }

    std::optional<DWORD> exit_code(std::chrono::milliseconds limit = 20s) {
        if (process_ == nullptr || WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    // Waits for bytes with a short poll, so a silent pipe never blocks past
    // the caller's limit; false once the pipe is closed.
    bool read_some(HANDLE pipe, std::string& buf) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) {
            std::this_thread::sleep_for(20ms);
            return true;
        }
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, chunk, sizeof chunk < available ? sizeof chunk : available, &got, nullptr) || got == 0)
            return false;
        buf.append(chunk, got);
        return true;
    }

    bool started_ = false;
    HANDLE process_ = nullptr;
    HANDLE out_ = nullptr, err_ = nullptr;
    std::string out_buf_, err_buf_;
};

struct Url {
    std::uint16_t port = 0;
    std::string secret;
};

std::optional<Url> parse_url(const std::string& line) {
    constexpr std::string_view kPrefix = "ARDENTWAVE_URL=http://127.0.0.1:";
    if (!line.starts_with(kPrefix)) return std::nullopt;
    const std::size_t slash = line.find("/?t=", kPrefix.size());
    if (slash == std::string::npos) return std::nullopt;
    Url url;
    url.port = static_cast<std::uint16_t>(std::stoi(line.substr(kPrefix.size(), slash - kPrefix.size())));
    url.secret = line.substr(slash + 4);
    return url.secret.size() == 64 ? std::optional(url) : std::nullopt;
}

// The URL line the program prints once it serves.
std::optional<Url> read_url(Program& program) {
    const auto line = program.stdout_line();
    EXPECT_TRUE(line) << program.stderr_text();
    auto url = parse_url(line.value_or(""));
    EXPECT_TRUE(url) << line.value_or("");
    return url;
}

HWND find_shell_window(std::chrono::milliseconds limit = 10s) {
    const auto end = Clock::now() + limit;
    for (;;) {
        if (HWND w = FindWindowW(native::win32::kShellWindowClass, nullptr)) return w;
        if (Clock::now() > end) return nullptr;
        std::this_thread::sleep_for(50ms);
    }
}

// The id the notification-area menu sends for the item `id`.
WPARAM menu_command(std::string_view id) {
    const auto entries = tray_menu_entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == id) return MAKEWPARAM(native::win32::kFirstMenuCommand + i, 0);
    ADD_FAILURE() << "no menu item " << id;
    return 0;
}

std::optional<std::pair<std::string, std::string>> next_non_metrics(HttpClient& events) {
    const auto end = Clock::now() + 15s;
    while (Clock::now() < end) {
        auto e = events.next_event_within(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
        if (!e) return std::nullopt;
        if (e->first != "metrics") return e;
    }
    return std::nullopt;
}

TEST(ProgramUnderWine, TheTrayMenuNavigatesAndItsQuitItemEndsTheProgramWithZero) {
    Program program(L"");
    const auto url = read_url(program);
    ASSERT_TRUE(url);

    HttpClient client(url->port);
    const auto status = client.post("/ipc/app_status", url->secret);
    EXPECT_EQ(status.status, 200u) << status.body;
    EXPECT_EQ(aw::json::parse(status.body)["version"], "0.1.0");

    HWND shell = find_shell_window();
    ASSERT_NE(shell, nullptr);
    HttpClient events(url->port);
    events.open_events(url->secret);

    SendMessageW(shell, WM_COMMAND, menu_command("background"), 0);
    EXPECT_EQ(next_non_metrics(events),
              (std::pair<std::string, std::string>{"navigate", R"({"intent":"background","page":"processes"})"}));
    SendMessageW(shell, WM_COMMAND, menu_command("game"), 0);
    EXPECT_EQ(next_non_metrics(events),
              (std::pair<std::string, std::string>{"navigate", R"({"intent":null,"page":"game"})"}));

    // A double click on the icon shows the window (there is none here): no event, no harm.
    SendMessageW(shell, native::win32::kTrayCallbackMessage, 0, MAKELPARAM(WM_LBUTTONDBLCLK, 0));
    EXPECT_EQ(client.post("/ipc/app_status", url->secret).status, 200u);

    PostMessageW(shell, WM_COMMAND, menu_command("quit"), 0);
    EXPECT_EQ(program.exit_code(), std::optional<DWORD>(0));
    // Without Edge the window cannot open; the program said why.
    EXPECT_NE(program.stderr_text().find("a janela principal não abriu"), std::string::npos);
}

// A GUI-subsystem program still writes its line to a redirected standard
// output, the way scripts and tests start it.
TEST(ProgramUnderWine, HeadlessHasNoTrayAndServesItsUrl) {
    Program program(L"--headless");
    const auto url = read_url(program);
    ASSERT_TRUE(url);
    EXPECT_EQ(HttpClient(url->port).post("/ipc/app_status", url->secret).status, 200u);
    EXPECT_EQ(FindWindowW(native::win32::kShellWindowClass, nullptr), nullptr);
}

}  // namespace
}  // namespace aw::app
