/*
 * Keeps the samples and their stretch marks in two deques that grow and shrink in step, so one
 * index serves both, and turns the raw bytes of the ignition thresholds into volts.
 */
#include "model/VoltageHistory.h"

#include "model/ParameterTable.h"

void VoltageHistory::Add(const VoltageSample& sample)
{
    if (!m_samples.empty() && sample.timeMs < m_samples.back().timeMs)
        Clear();
    m_samples.push_back(sample);
    m_beginsStretch.push_back(m_broken);
    m_broken = false;
    // The sample just added has an age of 0, so the loop stops at it at the latest and front() is
    // not called on an empty deque.
    while (sample.timeMs - m_samples.front().timeMs > KeptMs)
    {
        m_samples.pop_front();
        m_beginsStretch.pop_front();
    }
}

void VoltageHistory::Clear()
{
    m_samples.clear();
    m_beginsStretch.clear();
    m_broken = false;
}

namespace
{
double VoltsOf(std::span<const uint8_t, ParameterBlockSize> block, const char* name)
{
    const ParameterDef& row = ParameterAt(*FindParameterSlot(name));
    return block[static_cast<size_t>(row.offset)] * row.factor;
}
} // namespace

IgnitionLimits ReadIgnitionLimits(std::span<const uint8_t, ParameterBlockSize> block)
{
    return IgnitionLimits{VoltsOf(block, "Ignition HIGH limit"), VoltsOf(block, "Ignition LOW limit")};
}
