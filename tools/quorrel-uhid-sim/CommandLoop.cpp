/*
 * Serves one presented device and a stream of text commands from a single poll loop. Each wakeup
 * lets the device handle its events first, then takes at most one chunk of input and runs the
 * complete lines in it. Leaving by quit or at end of input goes through Unplug, whose result
 * becomes the exit status.
 */
#include "CommandLoop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int RunCommandLoop(PresentedDevice& device, const char* program)
{
    if (!device.Plug())
    {
        std::fprintf(stderr, "%s: cannot plug the device in: %s\n", program, std::strerror(errno));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    // Standard input is read directly (not through a buffered stream) so that
    // poll sees every line that has not been handled yet.
    std::string pending;
    for (;;)
    {
        // Asked anew on each pass, because plugging and waiting answers can change the descriptor
        // and its events; poll skips an entry whose fd is -1.
        pollfd watched[2] = {device.Watch(), {STDIN_FILENO, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (watched[0].revents != 0 && !device.OnReady(watched[0].revents))
            return 1;
        if (!(watched[1].revents & (POLLIN | POLLHUP)))
            continue;
        char chunk[256];
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0)
            return device.Unplug() ? 0 : 1; // end of input
        pending.append(chunk, static_cast<size_t>(got));
        // A chunk may hold several commands or part of one: "plug\nqu" runs plug and keeps "qu"
        // until more input arrives.
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        {
            const std::string line = pending.substr(0, end);
            if (line == "quit")
                return device.Unplug() ? 0 : 1;
            // A failed Unplug falls through to the shared failure branch below, which prints
            // errno.
            if (line == "unplug" && device.Unplug())
                std::printf("unplugged\n");
            else if (line == "plug" && device.Plug())
                std::printf("plugged\n");
            else if (line == "unplug" || line == "plug")
                std::printf("%s failed: %s\n", line.c_str(), std::strerror(errno));
            else
                std::printf("unknown command: %s\n", line.c_str());
            std::fflush(stdout);
        }
    }
}
