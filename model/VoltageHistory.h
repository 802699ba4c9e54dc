#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "model/MemoryMap.h"

// The voltages of the status reports of the last hour, oldest first, for the
// window's chart. Nothing is asked of the device for it: every status report
// the window receives anyway adds one sample.
struct VoltageSample
{
    uint64_t timeMs = 0; // on the clock the window runs on; only differences count
    double input = 0;
    double ignition = 0;
    double output = 0;
};

// The samples fall into stretches: a break (the device went away) ends one,
// and the next sample begins the next, so that the chart leaves the time the
// device was away empty instead of joining the two by a straight line.
class VoltageHistory
{
public:
    static constexpr uint64_t KeptMs = 60 * 60 * 1000;

    // Adds the sample and drops every sample more than KeptMs older than it.
    // A sample older than the newest (a clock that went back) starts afresh.
    void Add(const VoltageSample& sample);
    // The device has gone: the next sample begins a new stretch. A break
    // before the first sample, or a second one, changes nothing.
    void Break() { m_broken = !m_samples.empty(); }
    void Clear();
    const std::deque<VoltageSample>& Samples() const { return m_samples; }
    // Whether Samples()[index] begins a stretch after a break; the oldest
    // sample kept never does.
    bool BeginsStretch(size_t index) const { return index > 0 && m_beginsStretch.at(index); }

private:
    std::deque<VoltageSample> m_samples;
    std::deque<bool> m_beginsStretch; // one for each sample
    bool m_broken = false;            // the next sample begins a stretch
};

// The ignition thresholds of the parameter block, in volts: above `high` the
// ignition counts as on, below `low` as off.
struct IgnitionLimits
{
    double high = 0;
    double low = 0;
};
IgnitionLimits ReadIgnitionLimits(std::span<const uint8_t, ParameterBlockSize> block);
