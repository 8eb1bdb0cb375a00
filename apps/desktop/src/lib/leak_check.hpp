#pragma once
// LeakSanitizer's check at the program's end. The program ends with _Exit,
// which skips the check that the sanitizer otherwise runs at exit, so the
// memory check's build (AW_LEAK_CHECK, chosen in CMake: leak_check_lsan.cpp)
// runs it here; every other build (leak_check_off.cpp) checks nothing.

namespace aw::app {

// The exit code of a program whose check found memory that nothing frees
// (LeakSanitizer's own code).
inline constexpr int kLeakExitCode = 23;

// Whether this build's program checks for leaks before it ends.
bool checks_leaks_at_exit() noexcept;

// Runs the check, whose report goes to stderr, and answers the code the
// process ends with: `code`, or kLeakExitCode when something leaked.
int exit_code_after_leak_check(int code) noexcept;

}  // namespace aw::app
