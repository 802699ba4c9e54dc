#pragma once

#include <cstdint>

#include "cli/DeviceSession.h"
#include "mqtt/EventDetector.h"
#include "mqtt/SettingsCheck.h"
#include "support/Clock.h"

// The daemon's reads of the device's settings memory, for the events'
// thresholds and for the settings check alike: one read serves both when
// both are due. The thresholds are read once a session, the check as often
// as it says it is due (SettingsCheck::Due). A read that fails while the
// device stays (another program holding the memory lock, say) is told once a
// session and tried again: the thresholds after a pause on the daemon's
// clock, the check at the next poll.
class SettingsMemoryReads
{
public:
    // clock tells when a retry is due (tests hand a ManualClock). thresholds:
    // the detector that the memory's limits go to, null when no events are
    // told; settingsCheck null: no comparison with reference settings.
    SettingsMemoryReads(Clock& clock, EventDetector* thresholds, SettingsCheck* settingsCheck);

    // A session has opened: the device may be another, or changed while
    // away, so what it holds is read afresh.
    void DeviceFound();
    // Reads the memory when the thresholds or the check need it. A failure
    // that finds the device gone ends it as any request's does (the
    // CommandFailure goes on); any other is told and tried again later.
    void ReadWhenDue(DeviceSession& session);

private:
    Clock& m_clock;
    EventDetector* m_detector;
    SettingsCheck* m_settingsCheck;
    uint64_t m_thresholdsTryAtMs = 0; // when the thresholds may be asked for again after a failure
    bool m_thresholdsFailureTold = false;
};
