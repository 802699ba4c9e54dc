#pragma once

#include <cstdint>
#include <string>

#include "support/Clock.h"

class HIDDevice;

// Holds the device's memory lock while it lives: a program reads or changes
// the device's memory (a block read, a parameter store, a script block, an
// import, an export, factory defaults) only under it, so that two programs
// never do so at once; status polls and outputs need none. A lock held by
// another program is waited for, looked at again every RetryMs, up to the
// bound; then the lock is not held and Holder() names who had it, where that
// can be told. Once it holds the lock, every report the device had sent
// before has reached the connection's queue (up to InputSettleBoundMs).
class MemoryLock
{
public:
    static constexpr uint32_t WaitBoundMs = 5000;
    static constexpr uint32_t RetryMs = 100;
    // How long, once taken, the lock waits at most for reports already on their way.
    static constexpr uint32_t InputSettleBoundMs = 200;

    MemoryLock(HIDDevice& device, Clock& clock, uint32_t boundMs = WaitBoundMs);
    ~MemoryLock();
    MemoryLock(const MemoryLock&) = delete;
    MemoryLock& operator=(const MemoryLock&) = delete;

    enum class Outcome
    {
        Held,
        Busy,   // another program held it for the whole wait
        NoPort, // the device is not open: its next request finds it gone and says so
    };
    Outcome Result() const { return m_outcome; }
    bool Held() const { return m_outcome == Outcome::Held; }
    // Who held the lock when the wait gave up ("quorrelctl, process 1234"); empty when unknown.
    const std::string& Holder() const { return m_holder; }
    // For a person: the busy text, and who holds the lock where that is known.
    std::string BusyMessage() const;

private:
    HIDDevice& m_device;
    Outcome m_outcome = Outcome::NoPort;
    std::string m_holder;
};
