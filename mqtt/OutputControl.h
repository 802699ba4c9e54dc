#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "cli/OutputSwitch.h"
#include "mqtt/DaemonConfig.h"

// Switching the outputs over MQTT, the one write the daemon offers, and only
// with allow_control on: <prefix>/set/<status key of the output>, payload ON
// or OFF.

// Longer payloads are not looked at; the connection keeps no more than one
// byte beyond this of what it receives.
constexpr size_t LongestControlPayload = 16;

struct ControlMessage
{
    std::string topic;
    std::string payload; // cut at LongestControlPayload + 1 bytes
    bool retained;
};

struct OutputCommand
{
    const OutputSwitch* output;
    bool on;
};

// The set topics, one per output.
std::vector<std::string> ControlTopics(const DaemonConfig& config);

// The command a message holds, or why it is ignored.
std::variant<OutputCommand, std::string> ReadOutputCommand(const DaemonConfig& config, const ControlMessage& message);
