#include "device/hid/linux/HidrawPort.h"

#include "device/hid/linux/LockHolder.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

HidrawPort::HidrawPort(int fd, bool numberedReports)
    : m_fd(fd), m_cancelFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_interruptFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_numbered(numberedReports)
{
}

std::unique_ptr<HidrawPort> HidrawPort::Adopt(int fd, bool numberedReports)
{
    auto port = std::make_unique<HidrawPort>(fd, numberedReports);
    if (port->m_cancelFd < 0 || port->m_interruptFd < 0)
        return nullptr; // its destructor closes fd
    return port;
}

HidrawPort::~HidrawPort()
{
    if (m_cancelFd >= 0)
        close(m_cancelFd);
    if (m_interruptFd >= 0)
        close(m_interruptFd);
    if (m_fd >= 0)
        close(m_fd);
}

bool HidrawPort::MeansDeviceGone(int error)
{
    // hidraw answers ENODEV once the device is unbound, and the USB stack
    // ESHUTDOWN while it goes. EPIPE (a stall), EPROTO and EIO are transfer
    // errors a noisy vehicle supply can cause with the device still there.
    return error == ENODEV || error == ESHUTDOWN;
}

bool HidrawPort::IsGone() const
{
    pollfd watched = {m_fd, 0, 0};
    for (;;)
    {
        const int ready = poll(&watched, 1, 0);
        if (ready >= 0)
            return ready > 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (errno != EINTR)
            return false;
    }
}

HidWriteResult HidrawPort::Write(std::span<const uint8_t> report)
{
    for (;;)
    {
        const ssize_t written = write(m_fd, report.data(), report.size());
        if (written == static_cast<ssize_t>(report.size()))
            return HidWriteResult::Ok;
        if (written >= 0)
        {
            errno = EIO; // a report goes whole or not at all
            return HidWriteResult::Failed;
        }
        if (errno == EINTR)
            continue;
        return Gone(errno) ? HidWriteResult::DeviceGone : HidWriteResult::Failed;
    }
}

HidReadResult HidrawPort::Read(std::span<uint8_t> buffer, size_t& count)
{
    count = 0;
    const size_t offset = m_numbered ? 0 : 1;
    if (buffer.size() <= offset)
        return HidReadResult::Failed;
    for (;;)
    {
        pollfd watched[3] = {{m_fd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}, {m_interruptFd, POLLIN, 0}};
        if (poll(watched, 3, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return HidReadResult::Failed;
        }
        if (watched[1].revents & POLLIN)
            return HidReadResult::Cancelled;
        uint64_t interrupts = 0;
        if ((watched[2].revents & POLLIN) && read(m_interruptFd, &interrupts, sizeof interrupts) > 0)
            return HidReadResult::Interrupted; // the counter is back at 0: the next read blocks
        if (watched[0].revents & POLLIN)
        {
            const ssize_t got = read(m_fd, buffer.data() + offset, buffer.size() - offset);
            if (got > 0)
            {
                if (offset != 0)
                    buffer[0] = 0;
                // One read is one report, however short: handed on whole.
                std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(offset) + got, buffer.end(), uint8_t{0});
                count = buffer.size();
                return HidReadResult::Data;
            }
            if (got == 0)
                return HidReadResult::DeviceGone;
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return Gone(errno) ? HidReadResult::DeviceGone : HidReadResult::Failed;
        }
        if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return HidReadResult::DeviceGone;
    }
}

void HidrawPort::CancelRead()
{
    // The counter stays non-zero: every later read returns at once too.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(m_cancelFd, &one, sizeof one);
}

void HidrawPort::InterruptRead()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(m_interruptFd, &one, sizeof one);
}

bool HidrawPort::HasPendingInput() const
{
    pollfd watched = {m_fd, POLLIN, 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN) != 0;
}

HidLockResult HidrawPort::TryLockMemory()
{
    for (;;)
    {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return HidLockResult::Taken;
        if (errno == EWOULDBLOCK)
            return HidLockResult::Busy;
        if (errno != EINTR)
            return HidLockResult::Failed;
    }
}

void HidrawPort::UnlockMemory()
{
    if (::flock(m_fd, LOCK_UN) != 0)
    {
        // Only an invalid descriptor fails here, and its lock went with it.
    }
}

std::string HidrawPort::MemoryLockHolder() const
{
    struct stat node = {};
    if (::fstat(m_fd, &node) != 0)
        return {};
    return LockHolder(node.st_dev, node.st_ino);
}
