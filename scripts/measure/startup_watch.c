// Runs a program on the X display and prints, in milliseconds after its exec,
// when its first top-level window is mapped and when the centre pixel of that
// window first turns from black. Then ends the program.
//   startup_watch PROGRAM [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Reads the monotonic clock, which changes of the wall clock don't disturb; only the difference of
// two readings means anything.
static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Stands in for Xlib's default handler, which would end this process on a protocol error, for
// instance when the watched window vanishes before its pixel is read.
static int ignoreErrors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: startup_watch PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "startup_watch: no display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    // Makes sure the server has the event selection before the fork, so that even a very fast
    // program's MapNotify is seen.
    XSync(d, False);
    double t0 = nowMs();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        // Leaves without running the exit handlers or flushing the stdio buffers copied from the
        // parent.
        _exit(127);
    }
    Window win = 0;
    double mapped = -1, frame = -1;
    while (!win && nowMs() - t0 < 20000) {
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 1);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && e.xmap.event == root && !e.xmap.override_redirect && !win) {
                win = e.xmap.window;
                mapped = nowMs() - t0;
            }
        }
        // A program that ends before its window appears gives status 1 and no figures.
        if (waitpid(pid, NULL, WNOHANG) == pid) return 1;
    }
    while (win && nowMs() - t0 < 20000) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, win, &a) && a.map_state == IsViewable) {
            XImage* img = XGetImage(d, win, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
            if (img) {
                // Keeps the low 24 bits, so a set top byte doesn't count: 0xFF000000 is still
                // black.
                unsigned long pixel = XGetPixel(img, 0, 0) & 0xFFFFFF;
                XDestroyImage(img);
                if (pixel != 0) {
                    frame = nowMs() - t0;
                    break;
                }
            }
        }
        usleep(1000);
    }
    // A figure of -1 means that the event didn't come within 20 seconds of t0.
    printf("window_ms=%.0f\nfirst_frame_ms=%.0f\n", mapped, frame);
    kill(pid, SIGTERM);
    waitpid(pid, NULL, 0);
    return 0;
}
