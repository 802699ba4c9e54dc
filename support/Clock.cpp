/*
 * The real clock waits on the signal's condition variable, while the inherited wait polls through
 * SleepMs, which in virtual time only adds to a counter and runs the hook or yields.
 */
#include "support/Clock.h"

#include <chrono>
#include <thread>

Clock& Clock::System()
{
    static SystemClock clock;
    return clock;
}

void WaitSignal::Notify()
{
    // Through the mutex: a waiter between its look and its sleep cannot miss it.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_changed.notify_all();
}

bool Clock::WaitFor(WaitSignal&, const std::function<bool()>& done, uint32_t boundMs, uint32_t pollMs)
{
    // With boundMs 100 and pollMs 30 it looks at 0, 30, 60, 90 and 120; pollMs must be above 0 for
    // the bound to end the wait.
    for (uint32_t waited = 0;; waited += pollMs)
    {
        if (done())
            return true;
        if (waited >= boundMs)
            return false;
        SleepMs(pollMs);
    }
}

bool SystemClock::WaitFor(WaitSignal& signal, const std::function<bool()>& done, uint32_t boundMs, uint32_t)
{
    std::unique_lock<std::mutex> lock(signal.m_mutex);
    // The predicate runs with the signal's mutex held, so it must not notify the same signal.
    return signal.m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), done);
}

void SystemClock::SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint64_t SystemClock::NowMs() const
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ManualClock::SleepMs(uint32_t ms)
{
    m_nowMs += ms;
    ++m_sleeps;
    // Time has already moved, so the hook reads the new time.
    if (m_hook)
        m_hook(ms);
    else
        std::this_thread::yield();
}

uint64_t ManualClock::NowMs() const
{
    return m_nowMs;
}

void ManualClock::Advance(uint64_t ms)
{
    m_nowMs += ms;
}

uint64_t ManualClock::SleepCount() const
{
    return m_sleeps;
}

void ManualClock::SetSleepHook(SleepHook hook)
{
    m_hook = std::move(hook);
}
