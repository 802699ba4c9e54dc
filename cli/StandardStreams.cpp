#include "cli/StandardStreams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void ReserveClosedStandardStreams()
{
    const struct
    {
        int fd;
        int unusableMode; // the direction the stream is never used in
    } streams[] = {{STDIN_FILENO, O_WRONLY}, {STDOUT_FILENO, O_RDONLY}, {STDERR_FILENO, O_RDONLY}};
    for (const auto& stream : streams)
    {
        if (::fcntl(stream.fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free number: this one, as the lower ones are open by now.
        const int fd = ::open("/dev/null", stream.unusableMode | O_CLOEXEC);
        if (fd != stream.fd && fd >= 0)
            ::close(fd);
    }
}
