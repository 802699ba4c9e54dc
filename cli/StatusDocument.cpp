/*
 * Takes a status reading from the session and turns it into JSON by walking the field table, where
 * each field's kind decides the JSON type of its value.
 */
#include "cli/StatusDocument.h"

#include <chrono>
#include <cmath>
#include <ctime>

StatusReading ReadStatusFields(DeviceSession& session)
{
    const StatusView status = session.RequestStatus();
    return StatusReading{status.report, session.RegulatorSteps()};
}

nlohmann::json StatusJsonValue(const StatusField& field, const StatusValue& value)
{
    switch (field.kind)
    {
    case StatusFieldKind::Volts:
        return value.number ? nlohmann::json(*value.number) : nlohmann::json(nullptr);
    case StatusFieldKind::Number:
        // Rounded to a JSON integer, halves away from zero: 2.5 gives 3. A missing number stays
        // null, so it cannot be mistaken for 0.
        return value.number ? nlohmann::json(std::llround(*value.number)) : nlohmann::json(nullptr);
    case StatusFieldKind::OnOff:
        // Unlike the numeric kinds, a missing number here gives false, not null.
        return value.number.value_or(0) != 0;
    case StatusFieldKind::Duration:
    case StatusFieldKind::Flags:
    case StatusFieldKind::Text:
        break;
    }
    return value.text;
}

nlohmann::json StatusDocument(const StatusReading& reading, const std::string& time)
{
    nlohmann::json document = nlohmann::json::object();
    document["time"] = time;
    for (const StatusField& field : StatusFieldTable())
        document[field.key] = StatusJsonValue(field, field.read(reading));
    return document;
}

std::string UtcTimeNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Whole seconds in UTC take 20 characters with a four-digit year, plus the terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}
