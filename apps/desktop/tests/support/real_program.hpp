#pragma once
// The real program (its Linux test configuration) as a child process on a
// fresh home folder and a fresh simulated machine, and the fixture that starts
// it and drives it over its loopback transport.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "aw/common/json.hpp"
#include "aw/common/util.hpp"
#include "aw/test_support/eventually.hpp"
#include "aw/test_support/http_client.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/sim/machine.hpp"
#include "lib/leak_check.hpp"
#include "support/shell_support.hpp"

namespace aw::app::testing {

namespace fs = std::filesystem;
using test_support::HttpClient;
using test_support::HttpReply;
using Clock = std::chrono::steady_clock;

// How long a start may take to print its URL line: only a bound for a start
// that hangs, as the line, or the program's end, comes first (a window's
// program under the sanitizers on a busy machine takes half a minute).
constexpr auto kStartTimeout = std::chrono::seconds(120);
// How long a program asked to quit at a test's end may take, its leak check
// included.
constexpr auto kQuitTimeout = std::chrono::seconds(30);

std::string utc_date() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One started program: its pid (also its process group), its output pipes.
class Program {
public:
    // `windowed`: keeps the display and leaves out --headless. `open_files`:
    // the soft limit of open files the program starts with (0: this one's).
    // `keep_display`: keeps the display for a program started with --headless.
    // `ignored`: signals the program is started with ignored (as under nohup).
    Program(const std::string& exe, const std::map<std::string, std::string>& env, bool windowed = false,
            rlim_t open_files = 0, bool keep_display = false, const std::vector<int>& ignored = {}) {
        int out[2], err[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        std::vector<std::string> vars;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string v(*e);
            const std::string name = v.substr(0, v.find('='));
            const bool display = name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "XAUTHORITY";
            if (env.contains(name) || (display && !windowed && !keep_display) || name == "ARDENTWAVE_MACHINE" ||
                name == "ARDENTWAVE_SIM_ELEVATED")
                continue;
            vars.push_back(v);
        }
        for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            // An aborting program must not leave a core file behind.
            rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            if (open_files != 0) {
                rlimit files{};
                ::getrlimit(RLIMIT_NOFILE, &files);
                files.rlim_cur = open_files;
                ::setrlimit(RLIMIT_NOFILE, &files);
            }
            // The signals' defaults, whatever this test was started with
            // (a background job of a script starts with SIGINT and SIGQUIT
            // ignored), then those the case ignores.
            for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                     SIGPWR, SIGXCPU, SIGXFSZ})
                ::signal(signal, SIG_DFL);
            for (const int signal : ignored) ::signal(signal, SIG_IGN);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            char* argv[] = {const_cast<char*>(exe.c_str()), windowed ? nullptr : const_cast<char*>("--headless"), nullptr};
            ::execve(exe.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }

    ~Program() {
        // In the memory check's build the program first quits as SIGTERM
        // asks, so that its leak check runs.
        if (checks_leaks_at_exit()) quit_and_check_memory();
        // The program and any copy it started. The program is reaped only
        // here, so until then its pid, and so its group's id, cannot be
        // given to another process that this kill would hit.
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(out_);
        ::close(err_);
    }

    // The next line on stdout; none when the program ends or the time runs out.
    std::optional<std::string> stdout_line(std::chrono::milliseconds timeout = kStartTimeout) {
        return line(out_, out_buf_, timeout);
    }
    // Everything on stderr so far (the program has ended).
    std::string stderr_text() {
        drain(err_, err_buf_);
        return err_buf_;
    }
    std::string stdout_rest() {
        drain(out_, out_buf_);
        return out_buf_;
    }

    // The exit status (as waitpid gives it), waiting at most `timeout`. The
    // program is left unreaped (see the destructor).
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (const auto status = ended()) return status;
            // A long report on stderr must not hold the program's end.
            drain(err_, err_buf_);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    pid_t pid() const { return pid_; }

private:
    // The exit status, once the program has ended (left unreaped).
    std::optional<int> ended() const {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_)
            return std::nullopt;
        if (info.si_code == CLD_EXITED) return (info.si_status & 0xff) << 8;
        return (info.si_status & 0x7f) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
    }

    // SIGTERM to the program and any copy it started, then their sanitizer
    // reports: a leak found as the program ends (its exit code says so) or
    // any other report on stderr, which they all share, fails the test.
    void quit_and_check_memory() {
        ::kill(-pid_, SIGTERM);
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        const auto end = Clock::now() + kQuitTimeout;
        std::optional<int> status = ended();
        bool closed = false;
        // Until the program has ended and every writer of stderr is gone
        // (a copy writes its report there too), or the time runs out.
        while (!(status && closed)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) break;
            pollfd fds[2] = {{err_, POLLIN, 0}, {pidfd, POLLIN, 0}};
            const nfds_t count = status || pidfd < 0 ? 1 : 2;
            if (::poll(fds, count, static_cast<int>(left)) < 0 && errno != EINTR) break;
            if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
                char chunk[4096];
                const ssize_t n = ::read(err_, chunk, sizeof chunk);
                if (n > 0) err_buf_.append(chunk, static_cast<std::size_t>(n));
                else closed = true;
            }
            if (!status) status = ended();
        }
        if (pidfd >= 0) ::close(pidfd);
        const bool leaked = status && WIFEXITED(*status) && WEXITSTATUS(*status) == kLeakExitCode;
        const bool reported = err_buf_.find("ERROR: LeakSanitizer") != std::string::npos ||
                              err_buf_.find("ERROR: AddressSanitizer") != std::string::npos ||
                              err_buf_.find("runtime error:") != std::string::npos;
        EXPECT_FALSE(leaked || reported) << "the program's memory check reported:\n" << err_buf_;
        EXPECT_TRUE(status) << "the program did not end within " << kQuitTimeout.count()
                            << " s of SIGTERM, so its memory was not checked";
    }

    static std::optional<std::string> line(int fd, std::string& buf, std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            if (const auto nl = buf.find('\n'); nl != std::string::npos) {
                std::string l = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buf.append(chunk, static_cast<std::size_t>(n));
        }
    }
    static void drain(int fd, std::string& buf) {
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) buf.append(chunk, static_cast<std::size_t>(n));
        ::fcntl(fd, F_SETFL, flags);
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string out_buf_, err_buf_;
};

struct Url {
    std::uint16_t port = 0;
    std::string token;
};

std::optional<Url> parse_url_line(const std::string& line) {
    static const std::regex re(R"(^ARDENTWAVE_URL=http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{64})$)");
    std::smatch m;
    if (!std::regex_match(line, m, re)) return std::nullopt;
    return Url{static_cast<std::uint16_t>(std::stoi(m[1])), m[2]};
}

class RealProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::sim::seed_default_machine(machine()));
        env_ = {{"HOME", home_.path().string()},
                {"XDG_DATA_HOME", (home_.path() / ".local/share").string()},
                {"XDG_CONFIG_HOME", (home_.path() / ".config").string()},
                {"ARDENTWAVE_MACHINE", machine().string()}};
    }

    fs::path machine() const { return home_.path() / "machine"; }
    fs::path data_dir() const { return home_.path() / ".local/share/com.ardentwave.app"; }

    // Starts the program and reads its URL line.
    Url start(const std::string& exe = AW_TESTHOOKS_EXE, bool windowed = false, bool keep_display = false) {
        program_ = std::make_unique<Program>(exe, env_, windowed, 0, keep_display, ignored_signals_);
        const auto line = program_->stdout_line();
        EXPECT_TRUE(line) << "no URL line; stderr: " << program_->stderr_text();
        auto url = parse_url_line(line.value_or(""));
        EXPECT_TRUE(url) << line.value_or("");
        url_ = url.value_or(Url{});
        return url_;
    }

    HttpReply call(const std::string& command, const std::string& body = "{}") {
        HttpClient c(url_.port);
        return c.post("/ipc/" + command, url_.token, body);
    }
    aw::ordered_json ok(const std::string& command, const std::string& body = "{}") {
        const HttpReply r = call(command, body);
        EXPECT_EQ(r.status, 200u) << command << ": " << r.body;
        return aw::ordered_json::parse(r.body);
    }
    HttpReply hook(const std::string& name, const std::string& body) {
        HttpClient c(url_.port);
        return c.post("/test/" + name, url_.token, body);
    }

    // The test configuration's view of the program (the hook `state`): its
    // window, whether the quit has begun, how many statements have waited for
    // another program's lock. Null once the program no longer answers.
    aw::json program_state() {
        try {
            const HttpReply reply = hook("state", "{}");
            if (reply.status == 200u) return aw::json::parse(reply.body);
        } catch (const std::exception&) {
        }
        return nullptr;
    }
    // How many of the program's statements have met another program's lock
    // on the database and waited for it (0 once it no longer answers).
    std::uint64_t lock_waits() {
        const aw::json state = program_state();
        return state.is_object() ? state["lock_waits"].get<std::uint64_t>() : 0;
    }

    // Runs `sql` (its ?N bound to `params`) on the database file and hands
    // each row to `on_row`. The read waits for a program that holds the
    // database (the program itself, an elevated copy opening it, a test's own
    // lock), and an error fails the test instead of reading as no rows; a
    // database not made yet has no rows.
    template <class OnRow>
    void each_row(const std::string& sql, const std::vector<std::string>& params, OnRow on_row) {
        const fs::path file = data_dir() / "ardentwave.db";
        std::error_code ec;
        if (!fs::exists(file, ec)) return;
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, 30000);
        sqlite3_stmt* st = nullptr;
        if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        for (std::size_t i = 0; rc == SQLITE_OK && i < params.size(); ++i)
            rc = sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
        if (rc == SQLITE_OK)
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) on_row(st);
        if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << (db != nullptr ? sqlite3_errmsg(db) : "no connection");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    // A text column of the row `each_row` gives (empty for NULL).
    static std::string column_text(sqlite3_stmt* st, int i) {
        const auto* text = sqlite3_column_text(st, i);
        return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
    }

    // Rows of the operations journal, oldest first, read from the database file.
    std::vector<std::map<std::string, std::string>> journal() {
        std::vector<std::map<std::string, std::string>> rows;
        each_row("SELECT * FROM operations ORDER BY started_at, rowid", {}, [&](sqlite3_stmt* st) {
            std::map<std::string, std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                row[sqlite3_column_name(st, i)] = sqlite3_column_type(st, i) == SQLITE_NULL ? "<null>" : column_text(st, i);
            rows.push_back(std::move(row));
        });
        return rows;
    }

    // The monitor's first process list (built within a few ticks of start-up).
    aw::ordered_json process_rows() {
        const auto end = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < end) {
            auto rows = ok("processes");
            if (!rows.empty()) return rows;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "no process list";
        return aw::ordered_json::array();
    }
    aw::ordered_json row_of(const aw::ordered_json& rows, std::uint32_t pid) {
        for (const auto& r : rows)
            if (r["pid"] == pid) return r;
        ADD_FAILURE() << "no process " << pid;
        return {};
    }

    // Adds `count` applications of the user to the machine (before the
    // program starts), each with a window that closes `close_ms` after it is
    // asked to; answers their pids.
    std::vector<std::uint32_t> add_slow_closing_apps(int count, int close_ms) {
        const fs::path file = machine() / "processes.json";
        aw::json doc = aw::json::parse(read_file(file));
        std::vector<std::uint32_t> pids;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t pid = 20000 + 4 * static_cast<std::uint32_t>(i);
            const std::string name = "Tool" + std::to_string(i) + ".exe";
            doc["processes"].push_back({{"pid", pid},
                                        {"parent", 4460},
                                        {"name", name},
                                        {"exe", "C:\\Program Files\\Tools\\" + name},
                                        {"start_offset_s", 200},
                                        {"threads", 10},
                                        {"cpu", 0.1},
                                        {"working_set", 50'000'000},
                                        {"private", 30'000'000},
                                        {"session", 1},
                                        {"critical", false},
                                        {"access", "full"},
                                        {"windows", {{{"title", "Tool " + std::to_string(i)}, {"visible", true}}}},
                                        {"on_close", {{"action", "exit"}, {"delay_ms", close_ms}}}});
            pids.push_back(pid);
        }
        std::ofstream(file) << doc.dump(1);
        return pids;
    }
    // Whether the simulated machine was asked to close the process (the
    // program posted its window's close; a process no longer listed was
    // too), read from the machine's file.
    bool asked_to_close(std::uint32_t pid) {
        const aw::json doc = aw::json::parse(read_file(machine() / "processes.json"));
        for (const auto& e : doc["processes"])
            if (e["pid"] == pid) return e.contains("exit_at_ms");
        return true;
    }

    // SIGTERM once the machine was asked to close `pid`; the program's exit
    // status, none when it did not end. The time from the signal to its end
    // is printed with `what` and recorded, not judged.
    std::optional<int> quit_once_asked_to_close(std::uint32_t pid, const std::string& what) {
        EXPECT_TRUE(aw::test_support::eventually([&] { return asked_to_close(pid); }, std::chrono::seconds(60)))
            << "the program never closed pid " << pid;
        const auto signalled = Clock::now();
        ::kill(program_->pid(), SIGTERM);
        const auto status = program_->wait(std::chrono::seconds(40));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
        std::cout << "[quit] " << what << ": " << ms << " ms\n";
        ::testing::Test::RecordProperty("quit_ms", std::to_string(ms));
        return status;
    }

    test_support::TempFolder home_{"aw-home"};
    std::map<std::string, std::string> env_;
    // Signals the next start begins with ignored.
    std::vector<int> ignored_signals_;
    std::unique_ptr<Program> program_;
    Url url_;
};

// Counter-Strike 2 of the seeded machine's Steam library.
inline const std::string kCs2 =
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike Global Offensive\\game\\bin\\win64\\cs2.exe";

// Its process as the simulated machine lists it once the game has started.
inline aw::json cs2_process(std::uint32_t pid) {
    return {{"pid", pid},
            {"parent", 1},
            {"name", "cs2.exe"},
            {"exe", kCs2},
            {"start_ms", aw::now_ms() - 1000},
            {"threads", 60},
            {"cpu", 20},
            {"working_set", 2'000'000'000},
            {"windows", {{{"title", "Counter-Strike 2"}}}}};
}

}  // namespace aw::app::testing
