#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/DeviceSession.h"
#include "device/hid/HidBus.h"
#include "model/StatusFieldTable.h"
#include "mqtt/DaemonConfig.h"
#include "mqtt/EventDetector.h"
#include "mqtt/EventSink.h"
#include "mqtt/MqttConnection.h"
#include "mqtt/ProblemLog.h"
#include "mqtt/SettingsCheck.h"
#include "mqtt/SettingsMemoryReads.h"
#include "support/Clock.h"
#include "transfer/SettingsFileContents.h"

// The device's side of the daemon: at every poll it asks the power supply for
// its status, found on the bus as quorrelctl finds it, and hands the
// connection what is to be published, retained (below). A poll takes the
// answer to the request the previous poll sent and sends the next, so that
// the daemon sleeps between polls with nothing to wait for; the regulator
// steps are asked for only when the status goes out (for the interval, with
// the status the poll before).
// What is published:
// - <prefix>/status, the status document exactly as `quorrelctl status
//   --json` prints it (without the line end): at the first report after the
//   device came, when the status interval has passed since the last, and at
//   once when the status changed (see StatusChanged);
// - <prefix>/device, "present" or "absent", when that changes;
// - with ha_discovery on, Home Assistant's discovery messages (HaDiscovery.h)
//   from the start, and again with the firmware version once it is known.
// - with allow_control on, the commands the connection received on the set
//   topics (OutputControl.h) are carried out first, each output switched as
//   quorrelctl output does, and the status goes out at once after one.
// - with an event sink, the events EventDetector tells (the device found or
//   lost, the mode, the ignition and the input voltage crossing the limits
//   of the device's own parameter block, read when the device is found);
// - with a settings check (reference_settings given), the same read of the
//   memory, then every settings_check_hours, compared with the reference.
// A device that goes, cannot be opened or fails a request never ends it: it
// says so in the log once, and looks for the device again at the next poll.
class StatusPublisher
{
public:
    // bus and linkClock are the device link's; clock tells when the interval
    // has passed (tests hand a ManualClock and move it).
    // events: where the events go; none are told without one. settingsCheck
    // may be null: no comparison with reference settings.
    StatusPublisher(const DaemonConfig& config, HidBus& bus, Clock& linkClock, Clock& clock, MqttConnection& connection,
                    EventSink* events = nullptr, SettingsCheck* settingsCheck = nullptr);
    ~StatusPublisher();
    StatusPublisher(const StatusPublisher&) = delete;
    StatusPublisher& operator=(const StatusPublisher&) = delete;

    // One look at the device; never throws.
    void Poll();
    // A status of the device present has gone out and waits for no change.
    bool Publishing() const { return m_published.has_value(); }

private:
    void Look();
    void CarryOutCommands();
    void Open();
    void Publish(const StatusReading& reading);
    void SetPresent(bool present);
    void SetDiscovery(const std::string& firmware);
    void Raise(std::vector<nlohmann::json> events);
    // The status interval has passed since the last publication at timeMs.
    bool IntervalDueAt(uint64_t timeMs) const { return timeMs >= m_publishedAtMs + m_config.statusIntervalMs; }

    const DaemonConfig& m_config;
    HidBus& m_bus;
    Clock& m_linkClock;
    Clock& m_clock;
    MqttConnection& m_connection;
    std::unique_ptr<DeviceSession> m_session;
    std::optional<bool> m_present;            // as last published
    std::optional<StatusReading> m_published; // the reading last published, while the device stays
    StatusReading m_reading;                  // the look's reading
    uint64_t m_publishedAtMs = 0;
    ProblemLog m_problems;                          // the device's: told once, until they change or the status comes
    std::optional<std::string> m_discoveryFirmware; // as last published in the discovery messages
    EventSink* m_events;
    EventDetector m_detector;
    EventInputsReader m_eventInputs;
    SettingsMemoryReads m_memoryReads; // the detector's thresholds and the settings check
};
