#include "mqtt/SettingsMemoryReads.h"

#include <algorithm>
#include <optional>
#include <string>

#include "cli/ExitStatus.h"
#include "mqtt/DaemonLog.h"
#include "mqtt/DeviceSettingsRead.h"
#include "transfer/SettingsFileContents.h"

namespace
{
// How long after a failed read of the memory (another program holding the
// memory lock, say) the events' thresholds are asked for again.
constexpr uint64_t ThresholdsRetryMs = 10000;
} // namespace

SettingsMemoryReads::SettingsMemoryReads(Clock& clock, EventDetector* thresholds, SettingsCheck* settingsCheck)
    : m_clock(clock), m_detector(thresholds), m_settingsCheck(settingsCheck)
{
}

void SettingsMemoryReads::DeviceFound()
{
    m_thresholdsTryAtMs = m_clock.NowMs();
    m_thresholdsFailureTold = false;
    if (m_settingsCheck)
        m_settingsCheck->DeviceFound();
}

void SettingsMemoryReads::ReadWhenDue(DeviceSession& session)
{
    const bool thresholdsDue =
        m_detector != nullptr && !m_detector->ThresholdsKnown() && m_clock.NowMs() >= m_thresholdsTryAtMs;
    const bool checkDue = m_settingsCheck != nullptr && m_settingsCheck->Due();
    if (!thresholdsDue && !checkDue)
        return;
    // One read for both: the events' thresholds and the settings check.
    std::optional<SettingsMemory> memory;
    try
    {
        memory = ReadDeviceSettingsOnce(session);
    }
    catch (const CommandFailure& failure)
    {
        if (session.DeviceGone())
            throw; // told as any request's failure that finds the device gone
        if (thresholdsDue)
        {
            m_thresholdsTryAtMs = m_clock.NowMs() + ThresholdsRetryMs;
            if (!m_thresholdsFailureTold)
                LogLine(std::string("Cannot read the settings for the events' thresholds (asked again later): ") +
                        failure.what());
            m_thresholdsFailureTold = true;
        }
        if (checkDue)
            m_settingsCheck->ReadFailed(failure.what());
        return;
    }
    if (m_detector != nullptr && !m_detector->ThresholdsKnown())
    {
        ParameterBlock block;
        std::copy_n(memory->begin() + (ParameterBlockBase - SettingsFirstAddress), block.size(), block.begin());
        m_detector->SetThresholds(ReadEventThresholds(block));
    }
    if (m_settingsCheck != nullptr)
        m_settingsCheck->Compare(*memory);
}
