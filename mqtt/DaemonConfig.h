#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "transfer/SettingsFileContents.h"

// The broker's TLS settings; TLS is on when a CA file is given, and the
// broker's certificate and host name are then always verified.
struct TlsConfig
{
    std::string caFile;
    std::string certFile; // the client's certificate, with keyFile
    std::string keyFile;

    bool Enabled() const { return !caFile.empty(); }
};

// Everything the daemon runs with. As read (defaults, the configuration file,
// the command line) the empty strings and the unset port stand for "derive";
// CompleteConfig fills them in and checks the whole.
struct DaemonConfig
{
    std::string host = "localhost";
    std::optional<int> port; // unset: 1883, or 8883 with TLS
    std::string clientId;    // empty: "quorrel-" and the vehicle id
    std::string username;
    std::string passwordFile;
    TlsConfig tls;
    int keepaliveSeconds = 60;

    std::string vehicleId;   // empty: the host name
    std::string topicPrefix; // empty: "quorrel/" and the vehicle id

    uint32_t statusIntervalMs = 60000; // the status goes out at least this often
    uint32_t pollIntervalMs = 1000;    // how often the device is asked, for changes and for its presence
    double deadBandVolts = 0.1;        // a voltage that moved further goes out at once

    std::string devicePath; // empty: the first power supply found, as quorrelctl finds it
    bool simulate = false;  // the embedded simulated power supply instead of the HID bus

    // Home Assistant's MQTT discovery: the entities' configurations, retained
    // under the discovery prefix, published only when on.
    bool haDiscovery = false;
    std::string discoveryPrefix = "homeassistant";

    // Switching the outputs through <prefix>/set/<output>; without it the
    // daemon subscribes to nothing.
    bool allowControl = false;

    // The fleet's reference settings file: the device's settings memory is
    // compared with it when the device is found and every settingsCheckHours
    // after (SettingsCheck.h). Empty: no check.
    std::string referenceSettingsFile;
    uint32_t settingsCheckHours = 24;
    // Where the events wait until the broker has them (EventSpool.h); empty:
    // events.spool in $STATE_DIRECTORY (systemd's StateDirectory=), else in
    // /var/lib/quorrel-mqtt.
    std::string spoolFile;
    size_t spoolLimit = 10000; // events waiting at most; the oldest are dropped beyond

    // Filled in by CompleteConfig from passwordFile.
    std::optional<std::string> password;
    // Filled in by CompleteConfig from referenceSettingsFile, read and checked
    // as quorrelctl diff reads its file.
    std::optional<SettingsMemory> referenceSettings;

    // The daemon's topics under the prefix.
    std::string StatusTopic() const { return topicPrefix + "/status"; }
    std::string AvailabilityTopic() const { return topicPrefix + "/availability"; }
    std::string DeviceTopic() const { return topicPrefix + "/device"; }
    std::string SettingsTopic() const { return topicPrefix + "/settings"; }
    std::string EventsTopic() const { return topicPrefix + "/events"; }
    std::string SetTopic(const std::string& output) const { return topicPrefix + "/set/" + output; }
};

// The configuration made whole and checked: derived values filled in (the
// vehicle id from hostName), the password read from its file. A ConfigError
// says what is wrong; nothing is connected before this passes.
DaemonConfig CompleteConfig(DaemonConfig config, const std::string& hostName);

// This machine's host name, the default vehicle id.
std::string HostName();
