#pragma once

#include <chrono>
#include <thread>

#include "sim/SimulatedHidBus.h"
#include "support/Clock.h"
#include "support/HThread.h"

// How a test's virtual clock lets real threads do their work: the waits it
// counts take no time, but the threads they wait for must still get theirs.

// The real time one virtual sleep on the test's own thread is given. A stop's
// poll waits for a thread to end, which only real time brings: a millisecond
// each gives a reader half a second before it would be abandoned, however busy
// the machine, and costs one millisecond where it ends at once. Every other
// sleep yields for a moment.
inline void SpendRealTime(uint32_t ms)
{
    std::this_thread::sleep_for(ms == HThread::StopPollMs ? std::chrono::microseconds(1000)
                                                          : std::chrono::microseconds(100));
}

// Virtual time for a reader thread that still lets it run: each of its
// sleeps, and each poll of the stop that waits for it, yields the processor
// for a moment instead of spending the milliseconds.
inline void LetThreadsRun(ManualClock& clock)
{
    const std::thread::id owner = std::this_thread::get_id();
    clock.SetSleepHook([owner](uint32_t ms) {
        if (std::this_thread::get_id() == owner)
            SpendRealTime(ms);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
}

// Virtual time for waits on the test's own thread (a reply wait, a transfer's
// answer search) while a device's reader thread runs: a sleep on the thread
// that set the hook lasts until the reader has taken and handed on everything
// the device sent, so an answer already on its way is never missed for want
// of processor time, however busy the machine. It then spends real time as
// SpendRealTime says, for waits on something other than input (a reader
// thread's end, where the test's thread stops it on this clock). A sleep on
// any other thread (the reader's own) yields for a moment.
inline void LetReaderCatchUp(ManualClock& clock, SimulatedHidBus& bus, int index)
{
    const std::thread::id waiter = std::this_thread::get_id();
    clock.SetSleepHook([&bus, index, waiter](uint32_t ms) {
        if (std::this_thread::get_id() != waiter)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            return;
        }
        bus.AwaitReaderIdle(index);
        SpendRealTime(ms);
    });
}
