#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mqtt/DaemonConfig.h"
#include "mqtt/EventSink.h"
#include "mqtt/MqttConnection.h"
#include "mqtt/ProblemLog.h"
#include "support/Clock.h"
#include "transfer/SettingsFileContents.h"

// Whether the power supply still holds the fleet's settings: its settings
// memory, read without writing anything (DeviceSettingsRead.h), against the
// reference file's. Read when the device is found (at the start and whenever
// it comes back) and again every settings_check_hours on the clock. The
// result goes to <prefix>/settings, retained, as the document `quorrelctl
// diff --json` prints for the same memory and file (without the line end);
// a result that is new or differs from the last one also raises a "settings"
// event: {"event":"settings","time":...,"matches":bool,"differences":N}.
// The memory is read by SettingsMemoryReads, once for the check and the
// events' thresholds alike; a busy memory lock or a failed read is told once
// in the log and tried again at the next poll.
class SettingsCheck
{
public:
    // clock tells when the hours have passed (tests hand a ManualClock).
    SettingsCheck(const DaemonConfig& config, const SettingsMemory& reference, Clock& clock, MqttConnection& connection,
                  EventSink& events);

    // The device has been found (again): its memory is due at once.
    void DeviceFound();
    // Whether the memory is to be read now: the device was found, the last
    // read failed, or the hours have passed since the last that did not.
    bool Due() const;
    // The memory as read now: compared, published, an event when new.
    void Compare(const SettingsMemory& memory);
    // The read failed (why): due again at the next poll.
    void ReadFailed(const std::string& why);

private:
    const DaemonConfig& m_config;
    const SettingsMemory m_reference;
    Clock& m_clock;
    MqttConnection& m_connection;
    EventSink& m_events;
    bool m_readNow = true;                  // found, or the last try failed
    uint64_t m_checkedAtMs = 0;             // when the last read succeeded
    std::optional<std::string> m_published; // the document last published
    ProblemLog m_problems;                  // told once, until they change or a read succeeds
};
