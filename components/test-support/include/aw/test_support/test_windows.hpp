#pragma once
// Windows build: the small windowed program the tests start and close
// (aw_test_window.exe), each instance held from its start until the holder
// ends, which then ends any still running.
//
// Held, because Wine gives an ended process's id to a later process a few
// hundred process or thread starts on, and every test program of a run shares
// one Wine: an id kept past its process's end, and ended "if still there",
// can name another test program and kill it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace aw::test_support {

class TestWindows {
public:
    // `exe`: the program's host path, as the build names it.
    explicit TestWindows(std::string_view exe);
    ~TestWindows();
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

    // Starts one with `--title=<title> --close=<close>` and gives its pid once
    // its window shows; 0, and a failure of the test, when none shows. The
    // window is found by the process that made it (window_of_process).
    std::uint32_t start(const std::string& title, const std::string& close);

private:
    std::wstring exe_;
    std::vector<void*> held_;  // the started processes' handles
};

}  // namespace aw::test_support
