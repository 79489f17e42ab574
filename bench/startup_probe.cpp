// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a program on the X display and reports, as one line of numbers, the
// milliseconds until its first top-level window is mapped, the milliseconds
// until the first frame is drawn into it, and its resident memory (kB) half
// a second after that; then ends it and waits for it.
// Usage: startup_probe PROGRAM [ARGS...]
//
// It fails (exit status 1, the reason on stderr) when the program ends
// before its first frame, or draws none within the deadline: 60 seconds, or
// OZONE_PROBE_DEADLINE seconds when that is set.
//
// The frame is seen with the X Damage extension: every top-level window the
// program creates is watched from its creation on, before it is mapped, and
// the first damage to the mapped one is its first frame.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Windows that cannot be watched are passed over: wine creates input-only
// windows, which the Damage extension refuses (BadMatch), and a window may be
// gone before it is watched (BadWindow).
int passOver(Display*, XErrorEvent* error) {
    if (error->error_code == BadMatch || error->error_code == BadWindow) {
        return 0;
    }
    std::fprintf(stderr, "X error %d on request %d\n", error->error_code, error->request_code);
    std::_Exit(3);
}

std::chrono::milliseconds deadline() {
    const char* seconds = std::getenv("OZONE_PROBE_DEADLINE");
    if (seconds && *seconds) {
        return std::chrono::milliseconds(std::lround(std::strtod(seconds, nullptr) * 1000));
    }
    return std::chrono::seconds(60);
}

// Says how the child ended, if it has.
bool ended(pid_t child, std::string& how) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) != child) {
        return false;
    }
    how = WIFEXITED(status) ? "with exit status " + std::to_string(WEXITSTATUS(status))
                            : "by signal " + std::to_string(WTERMSIG(status));
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    int damageEvent = 0;
    int damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "the X server has no Damage extension\n");
        return 2;
    }
    XSetErrorHandler(passOver);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    using Clock = std::chrono::steady_clock;
    const auto since = [start = Clock::now()] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    double mapped = -1;
    double drawn = -1;
    std::set<Window> shown;
    const auto until = Clock::now() + deadline();
    // Waits for X events a tenth of a second at a time, so that a program
    // that ends, or never draws, is noticed.
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (drawn < 0) {
        std::string how;
        if (ended(child, how)) {
            std::fprintf(stderr, "%s ended %s before it drew a frame\n", argv[1], how.c_str());
            return 1;
        }
        if (Clock::now() >= until) {
            std::fprintf(stderr, "%s drew no frame within %.0f s; ended it\n", argv[1],
                         std::chrono::duration<double>(deadline()).count());
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return 1;
        }
        if (XPending(display) == 0) {
            poll(&connection, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify) {
            // Watched before it can be drawn into; the server keeps the
            // damage object until the window goes.
            XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
            XFlush(display);
        } else if (event.type == MapNotify) {
            if (mapped < 0) {
                mapped = since();
            }
            shown.insert(event.xmap.window);
        } else if (event.type == damageEvent + XDamageNotify) {
            // The first frame drawn into a mapped window: wine maps helper
            // windows of its own too, and draws the program's into another.
            const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
            if (shown.contains(damage->drawable)) {
                drawn = since();
            }
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long rss = residentKb(child);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    std::printf("%.2f %.2f %ld\n", mapped, drawn, rss);
    XCloseDisplay(display);
    return 0;
}
