#pragma once

#include "device/hid/HidBus.h"

// One opened hidraw node. A single O_RDWR descriptor serves both directions
// (every open of a hidraw node gets its own report queue, so a second one
// would only lose reports); an eventfd lets CancelRead end a blocked read,
// and another one lets InterruptRead end one read.
// hidraw hands each input report over at its own declared size, one per
// read; the port hands it on at the full buffer length, zero-filled, as the
// link expects every report.
class HidrawPort final : public HidPort
{
public:
    // Takes ownership of fd. For a device that does not number its reports,
    // reads get a 0 in front so that byte 0 is always the report-id position.
    HidrawPort(int fd, bool numberedReports);
    ~HidrawPort() override;
    HidrawPort(const HidrawPort&) = delete;
    HidrawPort& operator=(const HidrawPort&) = delete;

    // Null when the cancel event cannot be made (the descriptor is closed).
    static std::unique_ptr<HidrawPort> Adopt(int fd, bool numberedReports);

    HidWriteResult Write(std::span<const uint8_t> report) override;
    HidReadResult Read(std::span<uint8_t> buffer, size_t& count) override;
    void CancelRead() override;
    void InterruptRead() override;
    // hidraw marks a removed node hung up before it tells udev of the removal.
    bool IsGone() const override;
    // An advisory lock (flock) on the node: every open of the node, by any
    // user allowed to open it, meets the same lock, and the kernel lets it go
    // with the last descriptor of its holder.
    HidLockResult TryLockMemory() override;
    bool HasPendingInput() const override;
    void UnlockMemory() override;
    std::string MemoryLockHolder() const override; // read from /proc/locks

    // Errors that by themselves mean the device is no longer there.
    static bool MeansDeviceGone(int error);

private:
    // After any other error: whether the node has gone all the same (hidraw
    // then polls POLLHUP | POLLERR). A stall or a transfer error leaves it be.
    bool Gone(int error) const { return MeansDeviceGone(error) || IsGone(); }

    int m_fd;
    int m_cancelFd;
    int m_interruptFd;
    bool m_numbered;
};
