#pragma once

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

class VoltageHistory
{
public:
    static constexpr uint64_t KeptMs = 60 * 60 * 1000;

    // Adds the sample and drops every sample more than KeptMs older than it.
    // A sample older than the newest (a clock that went back) starts afresh.
    void Add(const VoltageSample& sample);
    void Clear() { m_samples.clear(); }
    const std::deque<VoltageSample>& Samples() const { return m_samples; }

private:
    std::deque<VoltageSample> m_samples;
};

// The ignition thresholds of the parameter block, in volts: above `high` the
// ignition counts as on, below `low` as off.
struct IgnitionLimits
{
    double high = 0;
    double low = 0;
};
IgnitionLimits ReadIgnitionLimits(std::span<const uint8_t, ParameterBlockSize> block);
