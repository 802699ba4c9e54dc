#pragma once

#include <chrono>
#include <thread>

#include "sim/SimulatedHidBus.h"
#include "support/Clock.h"

// How a test's virtual clock lets real threads do their work: the waits it
// counts take no time, but the threads they wait for must still get theirs.

// Virtual time for a reader thread that still lets it run: each of its
// sleeps, and each poll of the stop that waits for it, yields the processor
// for a moment instead of spending the milliseconds.
inline void LetThreadsRun(ManualClock& clock)
{
    clock.SetSleepHook([](uint32_t) { std::this_thread::sleep_for(std::chrono::microseconds(100)); });
}

// Virtual time for waits on the test's own thread (a reply wait, a transfer's
// answer search) while a device's reader thread runs: a sleep on the thread
// that set the hook lasts until the reader has taken and handed on everything
// the device sent, so an answer already on its way is never missed for want
// of processor time, however busy the machine. Every sleep also yields for
// a moment, as LetThreadsRun does, for waits on something other than input
// (a reader thread's end, where the test's thread stops it on this clock).
inline void LetReaderCatchUp(ManualClock& clock, SimulatedHidBus& bus, int index)
{
    const std::thread::id waiter = std::this_thread::get_id();
    clock.SetSleepHook([&bus, index, waiter](uint32_t) {
        if (std::this_thread::get_id() == waiter)
            bus.AwaitReaderIdle(index);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
}
