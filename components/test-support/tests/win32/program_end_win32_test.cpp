// The Windows test programs' main, seen from outside by scripts/wine-end-test:
// a program ends with its own exit code even when its process is slow to go,
// and only after the C runtime's own end (static destructors) has run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Destroyed at the C runtime's end, after every case: writes the file that
// AW_END_MARK names, which the script then reads.
struct EndMark {
    ~EndMark() {
        const char* path = std::getenv("AW_END_MARK");
        if (path == nullptr) return;
        if (std::FILE* f = std::fopen(path, "wb")) {
            std::fputs("ended\n", f);
            std::fclose(f);
        }
    }
} g_end_mark;

TEST(ProgramEnd, RunsItsCases) { SUCCEED(); }

}  // namespace
