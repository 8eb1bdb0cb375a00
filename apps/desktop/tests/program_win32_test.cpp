// The built ardentwave.exe as a running program under Wine: it prints its URL
// line and serves, its tray's menu items (chosen the way the notification
// area's menu chooses them) send "navigate" and end the program with code 0,
// and --headless has no tray. Wine has no Edge, so the window does not open
// and the program says so and prints the URL instead; with a stand-in Edge
// installed (aw_fake_edge.exe) the window opens, comes back after it was
// closed and is closed when the program quits. Wine runs every program
// elevated, so the stand-in is installed where the elevated program looks:
// under Program Files, registered in HKLM.

#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aw/common/json.hpp"
#include "aw/test_support/environment.hpp"
#include "aw/test_support/eventually.hpp"
#include "aw/test_support/http_client.hpp"
#include "aw/test_support/process_window.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/test_support/wine_path.hpp"
#include "aw/win/win32/admin_folder.hpp"
#include "aw/win/win32/wide.hpp"
#include "lib/native/native_win32.hpp"

namespace aw::app {
namespace {

using test_support::HttpClient;
using win::narrow;
using win::widen;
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
        const std::wstring exe = test_support::wine_path(AW_PROGRAM_EXE);
        std::wstring line = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        PROCESS_INFORMATION pi{};
        started_ = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        EXPECT_TRUE(started_) << "CreateProcessW: " << GetLastError();
        CloseHandle(out_write);
        CloseHandle(err_write);
        if (started_) {
            CloseHandle(pi.hThread);
            process_ = pi.hProcess;
            pid_ = pi.dwProcessId;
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
    std::optional<std::string> stdout_line(std::chrono::milliseconds limit = test_support::kProcessWaitBound) {
        test_support::eventually(
            [&] { return !read_available(out_, out_buf_) || out_buf_.find('\n') != std::string::npos; }, limit);
        const auto nl = out_buf_.find('\n');
        if (nl == std::string::npos) return std::nullopt;
        std::string l = out_buf_.substr(0, nl);
        out_buf_.erase(0, nl + 1);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        return l;
    }

    // Standard output and error once the program has ended. Bounded: Wine
    // hands the pipes on to the processes the program starts (Edge), which
    // may outlive it.
    std::string stdout_text(std::chrono::milliseconds limit = 10s) { return read_to_end(out_, out_buf_, limit); }
    std::string stderr_text(std::chrono::milliseconds limit = 10s) { return read_to_end(err_, err_buf_, limit); }
    // What the program wrote to standard error so far, without waiting: for
    // the message of a failure while it still runs.
    std::string stderr_so_far() {
        read_available(err_, err_buf_);
        return "the program's standard error so far:\n" + err_buf_;
    }

    void terminate() {
        if (process_ != nullptr) TerminateProcess(process_, 1);
    }

    // Its id; the process is held from its start until this object ends, so
    // no later process gets the same one meanwhile.
    DWORD pid() const { return pid_; }

    std::optional<DWORD> exit_code(std::chrono::milliseconds limit = test_support::kProcessWaitBound) {
        if (process_ == nullptr || WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    std::string read_to_end(HANDLE pipe, std::string& buf, std::chrono::milliseconds limit) {
        test_support::eventually([&] { return !read_available(pipe, buf); }, limit);
        return buf;
    }

    // What the pipe holds now, without waiting (an anonymous pipe has no
    // wait that a limit can end); false once it is closed.
    static bool read_available(HANDLE pipe, std::string& buf) {
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
            if (available == 0) return true;
            char chunk[4096];
            DWORD got = 0;
            if (!ReadFile(pipe, chunk, sizeof chunk < available ? sizeof chunk : available, &got, nullptr) || got == 0)
                return false;
            buf.append(chunk, got);
        }
    }

    bool started_ = false;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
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

// The program's own shell window (the tray's), once it exists.
HWND find_shell_window(const Program& program, std::chrono::milliseconds limit = test_support::kProcessWaitBound) {
    return test_support::eventually(
        [&] { return test_support::window_of_process(program.pid(), native::win32::kShellWindowClass); }, limit);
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
    const auto end = Clock::now() + test_support::kProcessWaitBound;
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

    HWND shell = find_shell_window(program);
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
    EXPECT_EQ(test_support::window_of_process(program.pid(), native::win32::kShellWindowClass), nullptr);
}

// ---- the end of the user's session under load ------------------------------------

// What Windows does to a program at log-off, told to the window that
// watches for it: asks whether the session may end, then tells it that it
// ends.
void log_off(const Program& program) {
    constexpr UINT kWait = 5000;
    HWND watch = test_support::window_of_process(program.pid(), L"ArdentwaveSessionWatch");
    ASSERT_NE(watch, nullptr);
    DWORD_PTR may_end = 0;
    if (SendMessageTimeoutW(watch, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, kWait, &may_end) != 0) {
        EXPECT_NE(may_end, 0u) << "the program refused the log-off";
    }
    // The program ends while it handles the message: the send may fail or time out.
    SendMessageTimeoutW(watch, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, kWait, nullptr);
}

// One request of a client's round and the status it is answered with.
struct LoadRequest {
    std::string target;
    std::string body;
    unsigned status;
    bool with_token = true;
};

// The commands that only read, each with good arguments; then requests the
// server refuses: a name that is no command, bad arguments, a body that is no
// JSON, no secret.
std::vector<LoadRequest> load_round() {
    std::vector<LoadRequest> round;
    for (const char* read : {"app_status", "settings_get", "lists_get", "processes", "power_info", "games_list",
                             "boost_status", "work_profiles", "automation_get", "system_info", "startup_list"})
        round.push_back({std::string("/ipc/") + read, "{}", 200u});
    round.push_back({"/ipc/history", R"({"secs":60})", 200u});
    round.push_back({"/ipc/history_ops", R"({"limit":20})", 200u});
    round.push_back({"/ipc/history_runs", R"({"limit":20})", 200u});
    round.push_back({"/ipc/no_such_command", "{}", 404u});
    round.push_back({"/ipc/history", R"({"secs":"muito"})", 400u});
    round.push_back({"/ipc/app_status", "{", 400u});
    round.push_back({"/ipc/app_status", "{}", 401u, false});
    return round;
}

// Several clients read, open and close event streams and send bad requests
// while the user's session ends: the program answers each request it reads
// as it would at any time, and ends with 0. Under the Windows memory check
// (scripts/test --wine-heap) this is the program's own threads under Wine's
// heap checker, which fails the run on any report.
TEST(ProgramUnderWine, AtLogOffUnderAConcurrentLoadOfReadsItEndsWithZero) {
    // Only in the memory check: on a loaded machine Wine 8 has been seen to
    // leave the ended program's process hanging in its exit.
    if (!aw::test_support::in_heap_check())
        GTEST_SKIP() << "part of the Windows memory check (bash scripts/test --wine-heap)";
    Program program(L"--headless");
    const auto url = read_url(program);
    ASSERT_TRUE(url);

    constexpr int kClients = 6;
    constexpr int kRoundsBeforeLogOff = 3;
    const std::vector<LoadRequest> round = load_round();
    std::atomic<bool> stop{false}, logged_off{false};
    std::mutex mutex;
    std::condition_variable progress;
    std::vector<int> rounds(kClients, 0);
    std::vector<std::string> faults;
    auto fault = [&](std::string what) {
        std::lock_guard lock(mutex);
        faults.push_back(std::move(what));
    };

    std::vector<std::jthread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            while (!stop) {
                try {
                    HttpClient client(url->port);
                    for (std::size_t r = 0; r < round.size(); ++r) {
                        // Each client starts its round elsewhere, so that the commands overlap.
                        const LoadRequest& req = round[(r + static_cast<std::size_t>(i) * 3) % round.size()];
                        const auto reply = client.post(req.target, req.with_token ? url->secret : "", req.body);
                        if (reply.status != req.status)
                            fault(req.target + " " + req.body + ": " + std::to_string(reply.status) + " " + reply.body);
                    }
                    HttpClient events(url->port);
                    events.open_events(url->secret);
                    if (!events.events_status().starts_with("HTTP/1.1 200")) fault("/events: " + events.events_status());
                } catch (const std::exception& e) {
                    // Once the session ends the program closes what is open.
                    if (!logged_off) fault(std::string("before the log-off: ") + e.what());
                    if (logged_off) return;
                }
                {
                    std::lock_guard lock(mutex);
                    ++rounds[static_cast<std::size_t>(i)];
                }
                progress.notify_all();
            }
        });
    }

    {
        std::unique_lock lock(mutex);
        const bool loaded = progress.wait_for(lock, 600s, [&] {
            return std::all_of(rounds.begin(), rounds.end(), [](int n) { return n >= kRoundsBeforeLogOff; });
        });
        EXPECT_TRUE(loaded) << "the clients' rounds never got under way\n" << program.stderr_so_far();
    }
    logged_off = true;
    log_off(program);
    const auto code = program.exit_code(300s);
    EXPECT_EQ(code, std::optional<DWORD>(0)) << program.stderr_so_far();
    // A program that did not end is ended, so that no client waits on it.
    if (!code) program.terminate();
    stop = true;
    clients.clear();
    for (const std::string& f : faults) ADD_FAILURE() << f;
}

// ---- the window in a stand-in Edge ---------------------------------------------

namespace fs = std::filesystem;

constexpr wchar_t kAppPathsParent[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
constexpr wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
constexpr wchar_t kRecordVariable[] = L"AW_FAKE_EDGE_RECORD";
constexpr wchar_t kFakeEdgeImage[] = L"aw_fake_edge.exe";

// The registered msedge.exe under `root` for the case's length; what was there before comes back.
class AppPathOverride {
public:
    AppPathOverride(HKEY root, const std::wstring& exe) : root_(root) {
        previous_ = current(root);
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, kAppPathsParent, 0, KEY_READ, &key) == ERROR_SUCCESS) RegCloseKey(key);
        else created_parent_ = true;
        DWORD disposition = 0;
        if (RegCreateKeyExW(root, kAppPathsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, &disposition) != ERROR_SUCCESS)
            return;
        created_ = disposition == REG_CREATED_NEW_KEY;
        ok_ = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(exe.c_str()),
                             static_cast<DWORD>((exe.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~AppPathOverride() {
        if (created_) {
            RegDeleteKeyW(root_, kAppPathsKey);
            if (created_parent_) RegDeleteKeyW(root_, kAppPathsParent);
            return;
        }
        HKEY key = nullptr;
        if (RegOpenKeyExW(root_, kAppPathsKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        if (previous_)
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_->c_str()),
                           static_cast<DWORD>((previous_->size() + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(key, nullptr);
        RegCloseKey(key);
    }
    AppPathOverride(const AppPathOverride&) = delete;
    AppPathOverride& operator=(const AppPathOverride&) = delete;

    bool ok() const { return ok_; }

    static std::optional<std::wstring> current(HKEY root) {
        wchar_t buf[MAX_PATH];
        DWORD size = sizeof(buf);
        if (RegGetValueW(root, kAppPathsKey, nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(buf);
    }

private:
    HKEY root_;
    std::optional<std::wstring> previous_;
    bool created_parent_ = false;
    bool created_ = false;
    bool ok_ = false;
};

// One start of the stand-in, as it recorded it.
struct EdgeStart {
    DWORD pid = 0;
    std::vector<std::string> args;  // its command line as CommandLineToArgvW reads it
    unsigned status = 0;            // of its visit of the --app URL
    std::optional<std::string> cookie;
};

std::string image_of(DWORD pid) {
    std::wstring image;
    if (HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        wchar_t buf[MAX_PATH];
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameW(p, 0, buf, &size)) image.assign(buf, size);
        CloseHandle(p);
    }
    return narrow(image);
}

std::string known_folder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = narrow(path);
    CoTaskMemFree(path);
    return out;
}

// A copy of aw_fake_edge.exe in a folder of its own under Program Files, for
// the case's length.
class InstalledCopy {
public:
    InstalledCopy() {
        folder_ = fs::path(widen(known_folder(FOLDERID_ProgramFiles))) /
                  ("aw-fake-edge-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()));
        exe_ = folder_ / kFakeEdgeImage;
        std::error_code ec;
        ok_ = fs::create_directory(folder_, ec) &&
              fs::copy_file(fs::path(test_support::wine_path(AW_FAKE_EDGE_EXE)), exe_, ec);
    }
    ~InstalledCopy() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    InstalledCopy(const InstalledCopy&) = delete;
    InstalledCopy& operator=(const InstalledCopy&) = delete;

    bool ok() const { return ok_; }
    const fs::path& exe() const { return exe_; }

private:
    fs::path folder_, exe_;
    bool ok_ = false;
};

// aw_fake_edge.exe installed as the Edge an administrator installed (under
// Program Files, registered in HKLM), its record file named in the
// environment that ardentwave.exe (and so each fake it starts) inherits.
class FakeEdge {
public:
    FakeEdge() {
        record_ = folder_ / "starts.jsonl";
        SetEnvironmentVariableW(kRecordVariable, record_.c_str());
        if (copy_.ok()) hklm_.emplace(HKEY_LOCAL_MACHINE, copy_.exe().wstring());
    }

    ~FakeEdge() {
        // A fake that a failed case left running.
        for (const EdgeStart& start : starts()) {
            if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                       start.pid)) {
                if (WaitForSingleObject(p, 0) == WAIT_TIMEOUT && image_of(start.pid).ends_with(narrow(kFakeEdgeImage)))
                    TerminateProcess(p, 1);
                CloseHandle(p);
            }
        }
        SetEnvironmentVariableW(kRecordVariable, nullptr);
    }

    FakeEdge(const FakeEdge&) = delete;
    FakeEdge& operator=(const FakeEdge&) = delete;

    bool registered() const { return copy_.ok() && hklm_ && hklm_->ok(); }

    std::wstring exe() const { return copy_.exe().wstring(); }

    // Every start recorded so far; a line still being written is left out.
    std::vector<EdgeStart> starts() const {
        std::ifstream in(record_, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<EdgeStart> out;
        for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
            const auto j = aw::json::parse(text.substr(at, nl - at), nullptr, false);
            if (j.is_discarded() || !j.is_object()) {
                ADD_FAILURE() << "bad record line: " << text.substr(at, nl - at);
                continue;
            }
            EdgeStart s;
            s.pid = j.value("pid", 0u);
            s.status = j.value("status", 0u);
            if (j.contains("cookie") && j["cookie"].is_string()) s.cookie = j["cookie"].get<std::string>();
            int argc = 0;
            if (wchar_t** argv = CommandLineToArgvW(widen(j.value("command_line", std::string())).c_str(), &argc)) {
                for (int i = 0; i < argc; ++i) s.args.push_back(narrow(argv[i]));
                LocalFree(argv);
            }
            out.push_back(std::move(s));
        }
        return out;
    }

    // The `count`-th start (from 1), once recorded.
    std::optional<EdgeStart> wait_start(std::size_t count,
                                        std::chrono::milliseconds limit = test_support::kProcessWaitBound) const {
        return test_support::eventually(
            [&]() -> std::optional<EdgeStart> {
                auto all = starts();
                if (all.size() < count) return std::nullopt;
                return all[count - 1];
            },
            limit);
    }

private:
    test_support::TempFolder folder_{"aw-fake-edge"};
    fs::path record_;
    InstalledCopy copy_;
    std::optional<AppPathOverride> hklm_;
};

// The stand-ins that process `parent` started and that still run.
std::size_t running_fakes_of(DWORD parent) {
    std::size_t count = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof(e);
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
        if (e.th32ParentProcessID == parent && _wcsicmp(e.szExeFile, kFakeEdgeImage) == 0) ++count;
    CloseHandle(snap);
    return count;
}

// The visible top-level window of Edge's class that process `pid` shows.
HWND edge_window_of(DWORD pid, std::chrono::milliseconds limit = test_support::kProcessWaitBound) {
    return test_support::eventually([&] { return test_support::window_of_process(pid, L"Chrome_WidgetWin_1", true); },
                                    limit);
}

// The exit code of `process` once it has ended within `limit`.
std::optional<DWORD> exit_code_of(HANDLE process, std::chrono::milliseconds limit = test_support::kProcessWaitBound) {
    if (process == nullptr || WaitForSingleObject(process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

bool is_hex(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

struct AppUrl {
    std::uint16_t port = 0;
    std::string token;
};

// --app=http://127.0.0.1:<port>/?t=<token>
std::optional<AppUrl> parse_app_argument(std::string_view arg) {
    constexpr std::string_view kPrefix = "--app=http://127.0.0.1:";
    if (!arg.starts_with(kPrefix)) return std::nullopt;
    const std::size_t slash = arg.find("/?t=", kPrefix.size());
    if (slash == std::string_view::npos || slash == kPrefix.size()) return std::nullopt;
    const std::string_view port = arg.substr(kPrefix.size(), slash - kPrefix.size());
    if (port.find_first_not_of("0123456789") != std::string_view::npos || port.size() > 5) return std::nullopt;
    AppUrl url;
    url.port = static_cast<std::uint16_t>(std::stoi(std::string(port)));
    url.token = std::string(arg.substr(slash + 4));
    return url;
}

// The elevated window's profile: the user's own folder under ProgramData,
// never the data folder.
std::string expected_profile() {
    const auto sid = win::process_user_sid();
    EXPECT_TRUE(sid) << sid.error();
    return known_folder(FOLDERID_ProgramData) + "\\com.ardentwave.app\\webview\\" + sid.value_or("?");
}

// The command line Edge gets: the page in an app window of the program's own
// profile, no first-run pages, the configured size centred on the work area.
std::vector<std::string> expected_edge_args(const std::wstring& edge, const AppUrl& url) {
    constexpr int kWidth = 1360, kHeight = 860;
    RECT area{};
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    const int x = std::max<int>(area.left, area.left + ((area.right - area.left) - kWidth) / 2);
    const int y = std::max<int>(area.top, area.top + ((area.bottom - area.top) - kHeight) / 2);
    return {narrow(edge),
            "--app=http://127.0.0.1:" + std::to_string(url.port) + "/?t=" + url.token,
            "--user-data-dir=" + expected_profile(),
            "--no-first-run",
            "--no-default-browser-check",
            "--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight),
            "--window-position=" + std::to_string(x) + "," + std::to_string(y)};
}

// A start of the window: the expected command line with a fresh one-time token
// (never the secret) that the visit traded for the session cookie.
std::optional<AppUrl> check_start(const FakeEdge& edge, const EdgeStart& start) {
    const auto url = parse_app_argument(start.args.size() > 1 ? start.args[1] : "");
    EXPECT_TRUE(url) << (start.args.size() > 1 ? start.args[1] : "(no arguments)");
    if (!url) return std::nullopt;
    EXPECT_EQ(start.args, expected_edge_args(edge.exe(), *url));
    const std::string data_folder = known_folder(FOLDERID_LocalAppData) + "\\com.ardentwave.app";
    for (const std::string& arg : start.args)
        EXPECT_EQ(arg.find(data_folder), std::string::npos) << "the profile is in the data folder: " << arg;
    EXPECT_EQ(url->token.size(), 32u) << url->token;
    EXPECT_TRUE(is_hex(url->token)) << url->token;
    EXPECT_EQ(start.status, 303u);
    EXPECT_TRUE(start.cookie);
    const std::string cookie = start.cookie.value_or("");
    const std::string name = "ardentwave_" + std::to_string(url->port) + "=";
    EXPECT_TRUE(cookie.starts_with(name)) << cookie;
    const std::string secret = cookie.substr(std::min(name.size(), cookie.size()));
    EXPECT_EQ(secret.size(), 64u) << cookie;
    EXPECT_TRUE(is_hex(secret)) << cookie;
    EXPECT_NE(url->token, secret);
    return url;
}

TEST(ProgramUnderWine, OpensItsWindowInEdgeReopensItAfterItClosedAndClosesItAtQuit) {
    FakeEdge edge;
    ASSERT_TRUE(edge.registered());
    Program program(L"");

    const auto first = edge.wait_start(1);
    ASSERT_TRUE(first) << program.stderr_text();
    const auto url = check_start(edge, *first);
    ASSERT_TRUE(url);

    // The token was good for one exchange only; the cookie it brought opens the server.
    EXPECT_EQ(HttpClient(url->port).send(boost::beast::http::verb::get, "/?t=" + url->token).status, 401u);
    const auto status = HttpClient(url->port).send(boost::beast::http::verb::post, "/ipc/app_status",
                                    {{"Cookie", first->cookie.value_or("")}, {"Content-Type", "application/json"}}, "{}");
    EXPECT_EQ(status.status, 200u) << status.body;

    HWND window = edge_window_of(first->pid);
    ASSERT_NE(window, nullptr) << program.stderr_so_far();
    HWND shell = find_shell_window(program);
    ASSERT_NE(shell, nullptr) << program.stderr_so_far();

    // "Open" shows the window there is (the command runs within SendMessage,
    // so a second start would already be running).
    SendMessageW(shell, WM_COMMAND, menu_command("open"), 0);
    EXPECT_EQ(running_fakes_of(program.pid()), 1u);

    // Closed by its user, the window comes back with "open", on a new token,
    // even while that Edge process is still running and was started moments ago.
    HANDLE first_process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, first->pid);
    ASSERT_NE(first_process, nullptr);
    // Sent, not posted: the window is gone once its process has handled the close.
    SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, nullptr);
    ASSERT_FALSE(IsWindow(window));
    EXPECT_EQ(WaitForSingleObject(first_process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SendMessageW(shell, WM_COMMAND, menu_command("open"), 0);
    const auto second = edge.wait_start(2);
    ASSERT_TRUE(second) << program.stderr_so_far();
    const auto second_url = check_start(edge, *second);
    ASSERT_TRUE(second_url);
    EXPECT_EQ(second_url->port, url->port);
    EXPECT_NE(second_url->token, url->token);
    EXPECT_EQ(second->cookie, first->cookie);
    ASSERT_NE(edge_window_of(second->pid), nullptr) << program.stderr_so_far();
    EXPECT_EQ(exit_code_of(first_process), std::optional<DWORD>(0));
    CloseHandle(first_process);

    // "Quit" ends the program with 0 and closes the window with it.
    HANDLE second_process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, second->pid);
    ASSERT_NE(second_process, nullptr);
    PostMessageW(shell, WM_COMMAND, menu_command("quit"), 0);
    EXPECT_EQ(program.exit_code(), std::optional<DWORD>(0));
    EXPECT_EQ(exit_code_of(second_process), std::optional<DWORD>(0));
    CloseHandle(second_process);
    EXPECT_EQ(edge.starts().size(), 2u);

    // With its window open the program prints no URL line and no complaint.
    EXPECT_EQ(program.stdout_text(), "");
    EXPECT_EQ(program.stderr_text().find("a janela principal não abriu"), std::string::npos);
}

}  // namespace
}  // namespace aw::app
