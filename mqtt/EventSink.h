#pragma once

#include <nlohmann/json.hpp>

// Where the daemon's events go: each is one JSON object with at least
// "event" (its kind: "ignition", "input_voltage", "device", "mode",
// "settings") and "time" (UtcTimeNow, as quorrelctl's watch prints it),
// published on <prefix>/events with QoS 1, in the order raised. A sink keeps
// an event until the broker has acknowledged it, on disk, so that neither a
// lost broker nor a power cut loses one.
class EventSink
{
public:
    virtual ~EventSink() = default;
    virtual void Raise(const nlohmann::json& event) = 0;
};
