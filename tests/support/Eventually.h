#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waits for something another thread, the event loop or the kernel does,
// looking again after each pause (none: the processor is only yielded). The
// bound only stops a broken test from hanging; a working one never comes
// near it.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds pause = std::chrono::milliseconds(0),
                       std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        else
            std::this_thread::yield();
    }
    return true;
}
