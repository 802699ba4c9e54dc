#pragma once

#include <string>
#include <vector>

#include "mqtt/DaemonConfig.h"

// Home Assistant's MQTT discovery: one retained configuration message per
// entity, at <discovery prefix>/<component>/<node id>/<object id>/config.
// The entities are the status fields whose kind has a row in the discovery
// table (voltages, timers, whole numbers, outputs), each reading its key from
// the <prefix>/status document, and available while both <prefix>/availability
// says online and <prefix>/device says present. With allow_control on, the
// three outputs are switches with their set topic as command topic; without,
// binary sensors. With reference settings, a "settings differ" problem
// sensor reads the <prefix>/settings document.
struct DiscoveryMessage
{
    std::string topic;
    std::string payload; // the JSON configuration
};

// The node id of a vehicle: "quorrel_" and the vehicle id with every byte
// outside [A-Za-z0-9_] written as '-' and two hex digits, so that every
// vehicle id gives a node id of its own that discovery topics accept.
std::string DiscoveryNodeId(const std::string& vehicleId);

// Every entity's message; firmware is the device's firmware version, "" while
// it is not known (the device object then has no sw_version).
std::vector<DiscoveryMessage> DiscoveryMessages(const DaemonConfig& config, const std::string& firmware);

// The outputs' configuration topics under the component not in use (the
// binary sensors with allow_control on, the switches without), and the
// settings sensor's without reference settings: cleared, so that Home
// Assistant does not keep an entity of each kind for one output after
// allow_control changed, nor a settings sensor no one updates.
std::vector<std::string> ReplacedDiscoveryTopics(const DaemonConfig& config);
