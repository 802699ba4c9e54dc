#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/ParameterTable.h"
#include "model/StatusFieldTable.h"

// One of the device's input voltage thresholds: the parameter's name and its volts.
struct InputThreshold
{
    std::string name;
    double volts = 0;
};

// The limits the events are told against, from the device's parameter block.
struct EventThresholds
{
    double ignitionHigh = 0; // above it the ignition is on
    double ignitionLow = 0;  // below it the ignition is off; between the two it stays as it was
    std::vector<InputThreshold> input;
};

// The parameters named in the block: "Ignition HIGH limit", "Ignition LOW
// limit", and the four input voltage thresholds (startup, running, the
// highest allowed, deep discharge).
EventThresholds ReadEventThresholds(const ParameterBlock& block);

// What the detector looks at in one status reading.
struct EventInputs
{
    std::optional<double> ignitionVolts;
    std::optional<double> inputVolts;
    int mode = 0;
    std::string modeName;
};

EventInputs ReadEventInputs(const StatusReading& reading);

// ReadEventInputs for a reading taken every cycle: the fields are read (and
// formatted, as the table reads them) again only when a byte they come from
// changed, which on a quiet supply none does.
class EventInputsReader
{
public:
    const EventInputs& Read(const StatusReading& reading);

private:
    HArray m_report; // the bytes m_inputs were read from; empty before the first
    EventInputs m_inputs;
};

// Tells, from one status reading to the next, what happened to the device:
// each event a JSON object with "event" and what it says, without "time"
// and "seq" (the caller and the spool add them).
//   {"event": "device", "state": "found", ...identity}  /  {"event": "device", "state": "lost"}
//   {"event": "mode", "from": 1, "from_name": "Automotive", "to": 3, "to_name": "UPS"}
//   {"event": "ignition", "state": "on"|"off", "voltage": V, "limit": V}
//   {"event": "input_voltage", "threshold": NAME, "direction": "above"|"below", "voltage": V, "limit": V}
// The first reading after the device was found only sets where things
// stand; events are the changes after it. The threshold events wait for the
// thresholds (SetThresholds): until they are known, the voltages are not
// compared with anything, and the first reading after sets where they stand.
// An input threshold is crossed only when the voltage is more than the
// margin beyond it, so that a voltage resting on it does not flap; the
// ignition has the device's own hysteresis between its two limits.
class EventDetector
{
public:
    explicit EventDetector(double marginVolts) : m_margin(marginVolts) {}

    // The device was found (identity: what is known of it) or lost; either
    // forgets the readings and the thresholds. A loss is told only after a find.
    std::vector<nlohmann::json> Found(const nlohmann::json& identity);
    std::vector<nlohmann::json> Lost();

    void SetThresholds(const EventThresholds& thresholds);
    bool ThresholdsKnown() const { return m_thresholds.has_value(); }

    std::vector<nlohmann::json> Reading(const EventInputs& inputs);

private:
    void Forget();

    double m_margin;
    bool m_found = false;
    std::optional<EventThresholds> m_thresholds;
    std::optional<EventInputs> m_last;
    bool m_ignitionSeen = false;                   // a reading since the thresholds came
    std::optional<bool> m_ignitionOn;              // nullopt: between the limits since the first reading
    std::vector<std::optional<bool>> m_inputAbove; // per input threshold; nullopt until a reading sets it
};
