// The main of every test program of the Windows build, in place of
// GoogleTest's own: it runs the cases as that one does, then ends the program
// in a way that Wine 8 cannot mistake for a process that will not go.
//
// A program that returns from main ends through the C runtime's exit(), and
// under Wine 8 that first closes the program's connection to the wineserver
// and only then has the Unix process exit. From the moment the connection
// closes, the wineserver gives the process about half a second to be gone
// and then sends it SIGKILL: on a busy machine the exit can take longer, and
// a program whose every case had passed was reported "Killed". TerminateProcess
// on itself ends the program with a plain _exit while the connection is still
// open, so its end is always the exit code it gives. The C runtime's own end
// (atexit functions, static destructors) runs first, as exit() would run it.
#include <gtest/gtest.h>
#include <process.h>
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    _cexit();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
