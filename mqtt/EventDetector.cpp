/*
 * Turns successive status readings of the power supply into JSON events by comparing each with the
 * state kept from the one before. EventInputsReader picks the few values needed out of a reading;
 * EventDetector keeps the last of them, the ignition state and one flag per input threshold. After
 * Found, SetThresholds has to come before Reading can judge voltages, while mode changes are told
 * without it.
 */
#include "mqtt/EventDetector.h"

#include <cmath>

#include "model/ValueCodecs.h"

namespace
{
constexpr const char* IgnitionHighName = "Ignition HIGH limit";
constexpr const char* IgnitionLowName = "Ignition LOW limit";
constexpr const char* InputThresholdNames[] = {
    "Min. VIN voltage at startup",
    "Min. VIN voltage while running",
    "Max. allowed VIN voltage",
    "Min. VIN voltage deep discharge",
};

// Formats the parameter as the table does and reads the number back from that text. A name the
// table lacks, or a text that gives no number, counts as 0 volts.
double ParameterVolts(const ParameterBlock& block, const char* name)
{
    const std::optional<int> slot = FindParameterSlot(name);
    if (!slot)
        return 0;
    return ReadNumber(FormatParameter(block, *slot)).value_or(0);
}

// Volts as the status shows them: two decimals.
double Shown(double volts)
{
    return std::round(volts * 100) / 100;
}
} // namespace

EventThresholds ReadEventThresholds(const ParameterBlock& block)
{
    EventThresholds thresholds;
    thresholds.ignitionHigh = ParameterVolts(block, IgnitionHighName);
    thresholds.ignitionLow = ParameterVolts(block, IgnitionLowName);
    for (const char* name : InputThresholdNames)
        thresholds.input.push_back({name, ParameterVolts(block, name)});
    return thresholds;
}

EventInputs ReadEventInputs(const StatusReading& reading)
{
    EventInputs inputs;
    inputs.ignitionVolts = ReadStatusField("ignition", reading).number;
    inputs.inputVolts = ReadStatusField("voltage_in", reading).number;
    inputs.mode = static_cast<int>(ReadStatusField("mode", reading).number.value_or(0));
    inputs.modeName = ReadStatusField("mode_name", reading).text;
    return inputs;
}

const EventInputs& EventInputsReader::Read(const StatusReading& reading)
{
    // These keys must match the fields ReadEventInputs reads: one read there but left out here
    // would keep its old value when only its own bytes change.
    static const ReportBytes InputBytes = [] {
        ReportBytes bytes;
        for (const char* key : {"ignition", "voltage_in", "mode", "mode_name"})
            bytes = bytes.With(FindStatusField(key)->bytes);
        return bytes;
    }();
    // m_report is replaced only together with m_inputs, so the comparison is with the bytes those
    // values came from, not simply with the previous reading.
    if (m_report.Length() == 0 || ReportBytes::Differing(m_report, reading.report).Shares(InputBytes))
    {
        m_inputs = ReadEventInputs(reading);
        m_report = reading.report;
    }
    return m_inputs;
}

void EventDetector::Forget()
{
    // m_found is left alone, because Lost still has to know after this whether there was a find to
    // answer.
    m_thresholds.reset();
    m_last.reset();
    m_ignitionOn.reset();
    m_ignitionSeen = false;
    m_inputAbove.clear();
}

std::vector<nlohmann::json> EventDetector::Found(const nlohmann::json& identity)
{
    Forget();
    m_found = true;
    nlohmann::json event = {{"event", "device"}, {"state", "found"}};
    event.update(identity);
    return {event};
}

std::vector<nlohmann::json> EventDetector::Lost()
{
    Forget();
    if (!m_found)
        return {};
    m_found = false;
    return {{{"event", "device"}, {"state", "lost"}}};
}

void EventDetector::SetThresholds(const EventThresholds& thresholds)
{
    m_thresholds = thresholds;
    m_ignitionOn.reset();
    m_ignitionSeen = false;
    // One flag per threshold, in the same order: Reading uses one index for both lists.
    m_inputAbove.assign(thresholds.input.size(), std::nullopt);
}

std::vector<nlohmann::json> EventDetector::Reading(const EventInputs& inputs)
{
    std::vector<nlohmann::json> events;
    if (m_last && m_last->mode != inputs.mode)
        events.push_back({{"event", "mode"},
                          {"from", m_last->mode},
                          {"from_name", m_last->modeName},
                          {"to", inputs.mode},
                          {"to_name", inputs.modeName}});
    // Stored before the return below, so that mode changes are followed even while the thresholds
    // are unknown.
    m_last = inputs;
    if (!m_thresholds)
        return events;

    if (inputs.ignitionVolts)
    {
        const double volts = *inputs.ignitionVolts;
        // Starts from the state before, which a voltage between the limits keeps. With limits 12
        // and 10, the readings 11, 13, 11, 9 give nothing, "on", nothing, "off".
        std::optional<bool> on = m_ignitionOn;
        if (volts > m_thresholds->ignitionHigh)
            on = true;
        else if (volts < m_thresholds->ignitionLow)
            on = false;
        // The first reading only sets where it stands (between the limits:
        // not known until it leaves them).
        const bool first = !m_ignitionSeen;
        m_ignitionSeen = true;
        if (!first && on && on != m_ignitionOn)
            events.push_back({{"event", "ignition"},
                              {"state", *on ? "on" : "off"},
                              {"voltage", Shown(volts)},
                              {"limit", *on ? m_thresholds->ignitionHigh : m_thresholds->ignitionLow}});
        m_ignitionOn = on;
    }

    if (inputs.inputVolts)
    {
        const double volts = *inputs.inputVolts;
        for (size_t i = 0; i < m_thresholds->input.size(); ++i)
        {
            const InputThreshold& threshold = m_thresholds->input[i];
            std::optional<bool>& above = m_inputAbove[i];
            if (!above)
            {
                above = volts >= threshold.volts;
                continue;
            }
            // The margin widens the threshold on the side away from the present state. With 11 V
            // and a margin of 0.2, "below" is told under 10.8 and "above" again only over 11.2;
            // 10.9 changes nothing either way.
            const bool crossed = *above ? volts < threshold.volts - m_margin : volts > threshold.volts + m_margin;
            if (!crossed)
                continue;
            above = !*above;
            events.push_back({{"event", "input_voltage"},
                              {"threshold", threshold.name},
                              {"direction", *above ? "above" : "below"},
                              {"voltage", Shown(volts)},
                              {"limit", threshold.volts}});
        }
    }
    return events;
}
