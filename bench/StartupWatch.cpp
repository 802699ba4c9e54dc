// Starts a program on the X server of $DISPLAY and tells when, counted from
// its start, the X server mapped its first top-level window whose name starts
// with MAP_PREFIX, and when a top-level window's name first started with
// TITLE_PREFIX (none asked for when it is empty); then ends the program.
//
//   startup_watch MAP_PREFIX TITLE_PREFIX PROGRAM [ARGS...]
//
// Prints "MAP_MS TITLE_MS" (TITLE_MS "-" when none was asked for) and exits
// 0, or exits 1 when either did not come within 30 s. The events come from
// the server itself (the root window's structure, each new window's
// properties), so nothing polls and the program is not slowed down.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using SteadyClock = std::chrono::steady_clock;
constexpr int BoundMs = 30000;

// The window's name as the window manager reads it: _NET_WM_NAME (UTF-8),
// else WM_NAME.
std::string WindowName(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && type == utf8)
        name.assign(reinterpret_cast<char*>(data), count);
    if (data != nullptr)
        XFree(data);
    if (name.empty())
    {
        char* plain = nullptr;
        if (XFetchName(display, window, &plain) && plain != nullptr)
        {
            name = plain;
            XFree(plain);
        }
    }
    return name;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A window that went away between its event and the question about it is
// no error of ours.
int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: startup_watch MAP_PREFIX TITLE_PREFIX PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string mapPrefix = argv[1];
    const std::string titlePrefix = argv[2];
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        std::fprintf(stderr, "startup_watch: no X server at $DISPLAY\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);

    const SteadyClock::time_point start = SteadyClock::now();
    const pid_t program = fork();
    if (program == 0)
    {
        // What the program prints is no figure of ours.
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    auto sinceStart = [&] { return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(); };

    std::optional<double> mapped, titled;
    auto titleSeen = [&](Window window) {
        if (!titled && !titlePrefix.empty() && StartsWith(WindowName(display, window), titlePrefix))
            titled = sinceStart();
    };
    const bool wantTitle = !titlePrefix.empty();
    while ((!mapped || (wantTitle && !titled)) && sinceStart() < BoundMs)
    {
        if (XPending(display) == 0)
        {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type)
        {
        case CreateNotify:
            if (event.xcreatewindow.parent == root && !event.xcreatewindow.override_redirect)
            {
                // Its later names are told; the one it may have by now is read.
                XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask);
                titleSeen(event.xcreatewindow.window);
            }
            break;
        case MapNotify:
            if (!mapped && event.xmap.event == root && !event.xmap.override_redirect &&
                StartsWith(WindowName(display, event.xmap.window), mapPrefix))
                mapped = sinceStart();
            break;
        case PropertyNotify:
            if (event.xproperty.atom == netName || event.xproperty.atom == XA_WM_NAME)
                titleSeen(event.xproperty.window);
            break;
        default:
            break;
        }
    }
    kill(program, SIGTERM);
    waitpid(program, nullptr, 0);
    XCloseDisplay(display);
    if (!mapped || (wantTitle && !titled))
    {
        std::fprintf(stderr, "startup_watch: %s did not come within %d ms\n", mapped ? "the title" : "the window",
                     BoundMs);
        return 1;
    }
    if (wantTitle)
        std::printf("%.1f %.1f\n", *mapped, *titled);
    else
        std::printf("%.1f -\n", *mapped);
    return 0;
}
