/* What a window costs to repaint: on the X display named by DISPLAY, the
 * rectangles drawn into any window over SECONDS, as repaints a second and
 * pixels a second (each repaint counts its whole rectangle: WebKitGTK and GTK
 * draw the bounds of what changed in one frame, so two small changes far apart
 * cost the rectangle between them). Used by window_footprint.sh.
 *
 *   cc -O2 window_damage.c $(pkg-config --cflags --libs x11 xdamage)
 *   DISPLAY=:1 ./window_damage 60
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 2 || atoi(argv[1]) < 1) {
        fprintf(stderr, "usage: %s SECONDS\n", argv[0]);
        return 2;
    }
    const int seconds = atoi(argv[1]);
    Display* d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(d, &event_base, &error_base)) {
        fprintf(stderr, "the display cannot report what is drawn\n");
        return 1;
    }
    XDamageCreate(d, DefaultRootWindow(d), XDamageReportRawRectangles);
    XSync(d, False);
    const int fd = ConnectionNumber(d);
    const double start = now();
    long rects = 0;
    double area = 0;
    for (double left = seconds; left > 0; left = seconds - (now() - start)) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != event_base + XDamageNotify) continue;
            const XDamageNotifyEvent* de = (const XDamageNotifyEvent*)&e;
            rects++;
            area += (double)de->area.width * de->area.height;
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        struct timeval wait = {(time_t)left, (suseconds_t)((left - (double)(time_t)left) * 1e6)};
        select(fd + 1, &set, NULL, NULL, &wait);
    }
    printf("%.2f %.0f\n", (double)rects / seconds, area / seconds);
    return 0;
}
