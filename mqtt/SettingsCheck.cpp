/*
 * Compares the settings memory handed to it with the reference and publishes the result when its
 * document changes. Due tells the caller when to read; the outcome comes back through Compare or
 * ReadFailed, which settle when the next read is due.
 */
#include "mqtt/SettingsCheck.h"

#include <exception>

#include "cli/DiffCommand.h"
#include "cli/ResultOutput.h"
#include "cli/SettingsDifference.h"
#include "cli/StatusDocument.h"
#include "mqtt/DaemonLog.h"
#include "mqtt/DeviceSettingsRead.h"

namespace
{
constexpr uint64_t MsPerHour = 3600000;
} // namespace

SettingsCheck::SettingsCheck(const DaemonConfig& config, const SettingsMemory& reference, Clock& clock,
                             MqttConnection& connection, EventSink& events)
    : m_config(config), m_reference(reference), m_clock(clock), m_connection(connection), m_events(events)
{
}

void SettingsCheck::DeviceFound()
{
    m_readNow = true;
}

bool SettingsCheck::Due() const
{
    // With settingsCheckHours at 24, the check is due 24 * 3600000 = 86400000 ms after the last
    // successful read.
    return m_readNow || m_clock.NowMs() - m_checkedAtMs >= uint64_t{m_config.settingsCheckHours} * MsPerHour;
}

void SettingsCheck::ReadFailed(const std::string& why)
{
    // Busy, or the read failed: tried again at the next poll, not hours later.
    m_readNow = true;
    m_problems.Tell("Cannot compare the settings with the reference: " + why);
}

void SettingsCheck::Compare(const SettingsMemory& memory)
{
    const SettingsDifferences differences = CompareSettings(memory, m_reference);
    // Done before the early return below, so that an unchanged result also restarts the hours.
    m_readNow = false;
    m_checkedAtMs = m_clock.NowMs();
    m_problems.Gone();
    const std::string document = DocumentText(DifferencesDocument(differences));
    // m_published is empty until the first result, which is therefore published and raises an
    // event even when everything matches.
    if (m_published == document)
        return;
    m_connection.SetRetained(m_config.SettingsTopic(), document);
    m_published = document;
    const size_t count = differences.parameters.size() + differences.steps.size() + differences.bytes.size();
    m_events.Raise(
        {{"event", "settings"}, {"time", UtcTimeNow()}, {"matches", differences.Same()}, {"differences", count}});
    LogLine(differences.Same() ? "The settings match the reference"
                               : "The settings differ from the reference (differences: " + std::to_string(count) + ")");
}
