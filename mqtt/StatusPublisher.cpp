#include "mqtt/StatusPublisher.h"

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
} // namespace

StatusPublisher::StatusPublisher(const DaemonConfig& config, HidBus& bus, Clock& linkClock, Clock& clock,
                                 MqttConnection& connection, SettingsCheck* settingsCheck)
    : m_config(config), m_bus(bus), m_linkClock(linkClock), m_clock(clock), m_connection(connection),
      m_settingsCheck(settingsCheck)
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
        m_statusAsked = false;
        m_published.reset();
        Tell(failure.what());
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
        // The answer to the request the previous look sent, waiting in the
        // queue since; asked now only after the device came or a command.
        const StatusView status = m_statusAsked ? m_session->TakeStatus() : m_session->RequestStatus();
        m_statusAsked = false;
        SetPresent(true);
        m_told.clear();
        // The regulator steps are asked for only when the status goes out:
        // between two, a change of theirs alone waits for the interval.
        StatusReading reading{status.report, m_published ? m_published->regulatorSteps : std::nullopt};
        const uint64_t now = m_clock.NowMs();
        if (!m_published || now - m_publishedAtMs >= m_config.statusIntervalMs ||
            StatusChanged(*m_published, reading, m_config.deadBandVolts))
        {
            reading.regulatorSteps = m_session->RegulatorSteps();
            Publish(reading);
        }
        // Before the next status is asked: a memory read drops what waits.
        if (m_settingsCheck)
            m_settingsCheck->Poll(*m_session);
        // The next look's status, asked now: its answer comes while the
        // daemon sleeps, so a cycle wakes the daemon once, and the reader
        // once for the answer.
        m_session->AskStatus();
        m_statusAsked = true;
    }
    catch (const CommandFailure& failure)
    {
        const bool gone = m_session->DeviceGone();
        m_session.reset();
        m_statusAsked = false;
        m_published.reset();
        if (gone)
        {
            SetPresent(false);
            return;
        }
        // There, but it failed the request: told, and opened afresh at the next poll.
        Tell(failure.what());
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
        m_statusAsked = false; // the command's reply wait drops the asked status's answer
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
        if (m_settingsCheck)
            m_settingsCheck->DeviceFound();
    }
    catch (const CommandFailure& failure)
    {
        SetPresent(false);
        if (failure.Status() != ExitStatus::NoDevice)
            Tell(failure.what()); // there, but it cannot be opened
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
}

void StatusPublisher::Tell(const std::string& problem)
{
    if (problem == m_told)
        return;
    m_told = problem;
    LogLine(problem);
}
