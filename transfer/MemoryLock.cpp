#include "transfer/MemoryLock.h"

#include "device/HIDDevice.h"
#include "model/UserTexts.h"

MemoryLock::MemoryLock(HIDDevice& device, Clock& clock, uint32_t boundMs) : m_device(device)
{
    const uint64_t deadline = clock.NowMs() + boundMs;
    for (;;)
    {
        switch (m_device.TryLockMemory())
        {
        case HidLockResult::Taken:
            m_outcome = Outcome::Held;
            // Every program receives every report: what the previous holder's
            // requests brought may still be on its way through this program's
            // reader. Once it has all arrived, the caller can set it aside.
            m_device.AwaitInputHandedOn(clock, InputSettleBoundMs);
            return;
        case HidLockResult::Failed:
            return; // no port: the request that follows finds the device gone and says so
        case HidLockResult::Busy:
            break;
        }
        if (clock.NowMs() >= deadline)
        {
            m_outcome = Outcome::Busy;
            m_holder = m_device.MemoryLockHolder();
            return;
        }
        clock.SleepMs(RetryMs);
    }
}

MemoryLock::~MemoryLock()
{
    if (Held())
        m_device.UnlockMemory();
}

std::string MemoryLock::BusyMessage() const
{
    std::string message = DeviceBusyText;
    if (!m_holder.empty())
        message += " (" + m_holder + ")";
    return message;
}
