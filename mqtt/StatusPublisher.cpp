#include "mqtt/StatusPublisher.h"

#include <cstdio>
#include <exception>
#include <variant>

#include "cli/ExitStatus.h"
#include "cli/ResultOutput.h"
#include "cli/StatusDocument.h"
#include "mqtt/DaemonLog.h"
#include "mqtt/HaDiscovery.h"
#include "mqtt/OutputControl.h"
#include "mqtt/StatusChange.h"
#include "support/Diagnostics.h"

namespace
{
constexpr const char* Present = "present";
constexpr const char* Absent = "absent";

std::string HexId(uint16_t id)
{
    char text[7];
    std::snprintf(text, sizeof text, "0x%04x", id);
    return text;
}

// What the found event says of the device: where it is, who it is, its firmware.
nlohmann::json Identity(DeviceSession& session, const StatusReading& reading)
{
    nlohmann::json identity;
    if (const HIDDescriptor* descriptor = session.Descriptor())
    {
        identity["path"] = descriptor->m_path;
        identity["manufacturer"] = descriptor->m_manufacturer;
        identity["product"] = descriptor->m_product;
        identity["vendor_id"] = HexId(descriptor->m_vendorId);
        identity["product_id"] = HexId(descriptor->m_productId);
    }
    identity["firmware"] = ReadStatusField("firmware", reading).text;
    return identity;
}
} // namespace

StatusPublisher::StatusPublisher(const DaemonConfig& config, HidBus& bus, Clock& linkClock, Clock& clock,
                                 MqttConnection& connection, EventSink* events, SettingsCheck* settingsCheck)
    : m_config(config), m_bus(bus), m_linkClock(linkClock), m_clock(clock), m_connection(connection), m_events(events),
      m_detector(config.deadBandVolts), m_memoryReads(clock, events ? &m_detector : nullptr, settingsCheck)
{
    SetDiscovery("");
}

StatusPublisher::~StatusPublisher() = default;

void StatusPublisher::Poll()
{
    try
    {
        CarryOutCommands();
        Look();
    }
    catch (const std::exception& failure)
    {
        // Whatever else failed, the next poll starts from a fresh look.
        m_session.reset();
        m_published.reset();
        m_problems.Tell(failure.what());
    }
}

void StatusPublisher::Look()
{
    if (!m_session)
    {
        Open();
        if (!m_session)
            return;
    }
    try
    {
        // The answer to the request the previous look sent, waiting since;
        // the session asks now only after the device came or a command. It
        // is taken into the same buffer every look, so that a quiet look
        // allocates nothing for it.
        StatusReading& reading = m_reading;
        reading.report = m_session->TakeStatusReport();
        const bool found = m_present != true;
        SetPresent(true);
        m_problems.Gone();
        // The regulator steps are asked for only when the status goes out:
        // between two, a change of theirs alone waits for the interval.
        reading.regulatorSteps = m_published ? m_published->regulatorSteps : std::nullopt;
        if (found)
            Raise(m_detector.Found(Identity(*m_session, reading)));
        m_memoryReads.ReadWhenDue(*m_session);
        Raise(m_detector.Reading(m_eventInputs.Read(reading)));
        if (!m_published || IntervalDueAt(m_clock.NowMs()) ||
            StatusChanged(*m_published, reading, m_config.deadBandVolts))
        {
            reading.regulatorSteps = m_session->RegulatorSteps();
            Publish(reading);
        }
        // The next look's status, asked last (a memory read or any other
        // request drops what waits in the queue): its answer waits in the
        // port while the daemon sleeps, with the device's reader resting, and
        // the next look reads it itself, so a cycle wakes the daemon once.
        // When that look's status goes out for the interval, the regulator
        // steps are asked with it, and their answer waits beside it.
        if (IntervalDueAt(m_clock.NowMs() + m_config.pollIntervalMs))
            m_session->AskStatusAndStepsQuietly();
        else
            m_session->AskStatusQuietly();
    }
    catch (const CommandFailure& failure)
    {
        const bool gone = m_session->DeviceGone();
        m_session.reset();
        m_published.reset();
        if (gone)
        {
            SetPresent(false);
            return;
        }
        // There, but it failed the request: told, and opened afresh at the next poll.
        m_problems.Tell(failure.what());
    }
}

void StatusPublisher::CarryOutCommands()
{
    for (const ControlMessage& message : m_connection.TakeControlMessages())
    {
        const auto command = ReadOutputCommand(m_config, message);
        if (const auto* why = std::get_if<std::string>(&command))
        {
            LogLine("Ignored a command on " + message.topic + ": " + *why);
            continue;
        }
        if (!m_session)
            Open();
        if (!m_session)
        {
            LogLine("Ignored a command on " + message.topic + ": the power supply is absent");
            continue;
        }
        const OutputCommand& output = std::get<OutputCommand>(command);
        try
        {
            SwitchOutput(*m_session, *output.output, output.on);
        }
        catch (const CommandFailure& failure)
        {
            LogLine("Cannot switch " + std::string(output.output->statusKey) + ": " + failure.what());
            m_session.reset(); // opened afresh, as after a failed status request
            m_published.reset();
            continue;
        }
        LogLine(std::string("Switched ") + output.output->statusKey + (output.on ? " on" : " off"));
        m_published.reset(); // the state topic follows at once
    }
}

void StatusPublisher::Open()
{
    // Discovery's diagnostics would repeat at every poll while the device is
    // away; what matters is told once here.
    const QuietDiagnostics quiet;
    try
    {
        m_session = std::make_unique<DeviceSession>(m_bus, m_linkClock, m_config.devicePath);
        // Read afresh with every session: the device may be another, or
        // changed while away.
        m_memoryReads.DeviceFound();
    }
    catch (const CommandFailure& failure)
    {
        SetPresent(false);
        if (failure.Status() != ExitStatus::NoDevice)
            m_problems.Tell(failure.what()); // there, but it cannot be opened
    }
}

void StatusPublisher::Publish(const StatusReading& reading)
{
    m_connection.SetRetained(m_config.StatusTopic(), DocumentText(StatusDocument(reading, UtcTimeNow())));
    m_published = reading;
    m_publishedAtMs = m_clock.NowMs();
    SetDiscovery(ReadStatusField("firmware", reading).text);
}

void StatusPublisher::SetDiscovery(const std::string& firmware)
{
    if (!m_config.haDiscovery || m_discoveryFirmware == firmware)
        return;
    m_discoveryFirmware = firmware;
    for (const std::string& topic : ReplacedDiscoveryTopics(m_config))
        m_connection.SetRetained(topic, "");
    for (const DiscoveryMessage& message : DiscoveryMessages(m_config, firmware))
        m_connection.SetRetained(message.topic, message.payload);
}

void StatusPublisher::SetPresent(bool present)
{
    if (m_present == present)
        return;
    m_present = present;
    m_connection.SetRetained(m_config.DeviceTopic(), present ? Present : Absent);
    LogLine(present ? "The power supply is present" : "The power supply is absent");
    if (!present)
        Raise(m_detector.Lost());
}

void StatusPublisher::Raise(std::vector<nlohmann::json> events)
{
    if (m_events == nullptr)
        return;
    for (nlohmann::json& event : events)
    {
        event["time"] = UtcTimeNow();
        m_events->Raise(event);
    }
}
