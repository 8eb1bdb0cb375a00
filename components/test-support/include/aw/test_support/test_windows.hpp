#pragma once
// Windows build: the small windowed program the tests start and close
// (aw_test_window.exe), each instance held open from the moment its window
// shows until the holder ends, which then ends any still running.
//
// Held, because Wine gives an ended process's id to a later process a few
// hundred process or thread starts on, and every test program of a run shares
// one Wine: an id kept past its process's end, and ended "if still there",
// can name another test program and kill it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "aw/win/processes.hpp"
#include "aw/win/shell.hpp"

namespace aw::test_support {

class TestWindows {
public:
    // `exe`: the program's host path, as the build names it.
    TestWindows(win::ProcessApi& processes, win::ShellApi& shell, std::string_view exe);
    ~TestWindows();
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

    // Starts one with `--title=<title> --close=<close>` and gives its pid once
    // its window shows; 0, and a failure of the test, when none shows. The
    // window is found by its title, so the title is the case's own (the test
    // program's pid in it): every test program of a run shares one Wine.
    std::uint32_t start(const std::string& title, const std::string& close);

private:
    win::ProcessApi& processes_;
    win::ShellApi& shell_;
    std::string exe_;
    std::vector<std::unique_ptr<win::ProcessHandle>> held_;
};

}  // namespace aw::test_support
