/* The floor of the idle figure: a C program that reads, once a second, the
 * /proc files the idle core's monitor reads in a tick (each once, with plain
 * read() into one buffer) and sums their digits so that the reading is not
 * optimised away. Built and run by idle_footprint.sh next to the core. */
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

static char buf[1 << 16];

static unsigned long digest(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    unsigned long sum = 0;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] >= '0' && buf[i] <= '9') sum += (unsigned long)(buf[i] - '0');
    close(fd);
    return sum;
}

int main(void) {
    static const char* const every_tick[] = {"/proc/stat", "/proc/meminfo", "/proc/vmstat", "/proc/diskstats",
                                             "/proc/net/dev", "/proc/self/statm"};
    static const char* const every_other_tick[] = {"/proc/self/stat", "/proc/self/status"};
    unsigned long total = 0;
    for (unsigned long tick = 0;; ++tick) {
        for (size_t i = 0; i < sizeof every_tick / sizeof *every_tick; ++i) total += digest(every_tick[i]);
        if (tick % 2 == 1)
            for (size_t i = 0; i < sizeof every_other_tick / sizeof *every_other_tick; ++i)
                total += digest(every_other_tick[i]);
        if (tick % 5 == 0) total += digest("/proc/cpuinfo");
        const struct timespec second = {1, 0};
        nanosleep(&second, NULL);
        if (total == 1) puts("");  /* keeps the sum alive */
    }
}
