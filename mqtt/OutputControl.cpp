/*
 * Builds the set topics to subscribe to, and turns a received message into a command or the reason
 * it is ignored. Both functions form topics with config.SetTopic over OutputSwitches(), so a topic
 * from the first is recognised by the second.
 */
#include "mqtt/OutputControl.h"

std::vector<std::string> ControlTopics(const DaemonConfig& config)
{
    std::vector<std::string> topics;
    for (const OutputSwitch& output : OutputSwitches())
        topics.push_back(config.SetTopic(output.statusKey));
    return topics;
}

std::variant<OutputCommand, std::string> ReadOutputCommand(const DaemonConfig& config, const ControlMessage& message)
{
    const OutputSwitch* output = nullptr;
    for (const OutputSwitch& candidate : OutputSwitches())
        if (message.topic == config.SetTopic(candidate.statusKey))
            output = &candidate;
    if (output == nullptr)
        return std::string("not an output's set topic");
    // A retained command would switch the output again at every connection.
    if (message.retained)
        return std::string("a retained command is not acted on");
    // Holds for cut payloads too: they keep 17 bytes, one over the limit of 16.
    if (message.payload.size() > LongestControlPayload)
        return "the payload is longer than " + std::to_string(LongestControlPayload) + " bytes";
    if (message.payload == "ON")
        return OutputCommand{output, true};
    if (message.payload == "OFF")
        return OutputCommand{output, false};
    return std::string("the payload is neither ON nor OFF");
}
