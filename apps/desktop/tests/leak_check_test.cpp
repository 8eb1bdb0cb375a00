// The memory check itself (built only in the sanitizer build): memory that
// the project drops inside what the GTK loop runs for it is reported at the
// end, as the program ends, while the window's libraries' own leaks are not.
// Each case runs in a child process that opens the window and the tray, runs
// one job on the loop and ends through the program's own leak check; ctest
// gives it the memory check's environment (suppressions and options).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "aw/test_support/temp_folder.hpp"
#include "lib/leak_check.hpp"
#include "lib/native/native_shell.hpp"
#include "lib/tray_menu.hpp"

namespace aw::app::native {
namespace {

constexpr const char* kPage =
    "data:text/html,<!doctype html><title>t</title><body style='background:%2314213d'>Ardentwave</body>";

// What a job drops: written here and cleared at once, so that nothing points
// at the block any more.
struct Dropped {
    std::array<char, 64> bytes{};
};
Dropped* volatile g_object = nullptr;
gchar* volatile g_text = nullptr;
gpointer volatile g_widget = nullptr;

struct LeakCase {
    const char* name;
    void (*job)();  // runs on the loop, dispatched by GLib as an idle source
    bool leaks;
};

void PrintTo(const LeakCase& c, std::ostream* os) { *os << c.name; }

const LeakCase kCases[] = {
    {"AProjectObject",
     [] {
         g_object = new Dropped();
         g_object = nullptr;
     },
     true},
    {"AGlibStringTheProjectMade",
     [] {
         g_text = g_strdup("dropped");
         g_text = nullptr;
     },
     true},
    {"AWidgetTheProjectMade",
     [] {
         g_widget = g_object_ref_sink(gtk_label_new("dropped"));
         g_widget = nullptr;
     },
     true},
    {"NothingWithTheWindowAndTrayOpen", [] {}, false},
};

struct Outcome {
    int status = -1;
    std::string stderr_text;
};

// The child: the window and the tray on the GTK shell, `job` run by the loop,
// the loop ended, then the end of the program's run (its leak check).
[[noreturn]] void run_child(const LeakCase& c, const std::filesystem::path& dir) {
    std::string why;
    std::unique_ptr<NativeShell> shell = make_desktop_shell(&why);
    if (!shell) {
        std::fprintf(stderr, "no window shell: %s\n", why.c_str());
        std::_Exit(2);
    }
    WindowOptions window;
    window.title = "Ardentwave";
    window.width = 1360;
    window.height = 860;
    window.url = [] { return std::string(kPage); };
    window.on_event = [](WindowEventKind) { return true; };
    TrayOptions tray;
    tray.id = "com.ardentwave.test";
    tray.tooltip = std::string(kTrayTooltip);
    tray.menu = tray_menu_entries();
    tray.icon = default_icon(64);
    // The icon's file, written where the indicator host reads it.
    tray.write_icon = [dir](std::string_view file_name, std::string_view bytes) -> Result<std::filesystem::path> {
        const std::filesystem::path folder = dir / "icons";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / std::string(file_name), std::ios::binary) << bytes;
        return folder;
    };
    tray.on_menu = [](std::string_view) {};
    if (!shell->create_window(std::move(window)) || !shell->create_tray(std::move(tray))) std::_Exit(3);
    shell->post([&c] { c.job(); });
    shell->post([&shell] { shell->quit(0); });
    const int code = shell->run(nullptr);
    shell.reset();
    std::fflush(nullptr);
    std::_Exit(exit_code_after_leak_check(code));
}

Outcome run_case(const LeakCase& c, const std::filesystem::path& dir) {
    int err[2];
    if (::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], 2);
        ::close(err[0]);
        ::close(err[1]);
        run_child(c, dir);
    }
    ::close(err[1]);
    Outcome out;
    std::array<char, 4096> chunk;
    for (ssize_t n; (n = ::read(err[0], chunk.data(), chunk.size())) > 0;)
        out.stderr_text.append(chunk.data(), static_cast<std::size_t>(n));
    ::close(err[0]);
    ::waitpid(pid, &out.status, 0);
    return out;
}

class LeakCheck : public ::testing::TestWithParam<LeakCase> {};

TEST_P(LeakCheck, ReportsWhatTheProjectDropsInsideTheLoopAndNothingOfTheLibraries) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no display";
    const char* options = std::getenv("LSAN_OPTIONS");
    if (options == nullptr || std::string(options).find("suppressions=") == std::string::npos)
        GTEST_SKIP() << "run through ctest --preset linux-asan, which sets the memory check's options";

    test_support::TempFolder dir("aw-leak");
    const LeakCase& c = GetParam();
    const Outcome out = run_case(c, dir.path());
    ASSERT_TRUE(WIFEXITED(out.status)) << out.status << "\n" << out.stderr_text;
    if (c.leaks) {
        EXPECT_EQ(WEXITSTATUS(out.status), kLeakExitCode) << out.stderr_text;
        // The block's stack runs through the job, under GLib's dispatch.
        EXPECT_NE(out.stderr_text.find("ERROR: LeakSanitizer"), std::string::npos) << out.stderr_text;
        EXPECT_NE(out.stderr_text.find("leak_check_test.cpp"), std::string::npos) << out.stderr_text;
        EXPECT_NE(out.stderr_text.find("g_main_context_dispatch"), std::string::npos) << out.stderr_text;
    } else {
        EXPECT_EQ(WEXITSTATUS(out.status), 0) << out.stderr_text;
        EXPECT_EQ(out.stderr_text.find("ERROR: LeakSanitizer"), std::string::npos) << out.stderr_text;
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, LeakCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LeakCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aw::app::native
