#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cli/DeviceSession.h"
#include "model/StatusFieldTable.h"

// The status as a JSON document: what `quorrelctl status --json` prints and
// what the MQTT daemon publishes, built in one place so that the two are the
// same bytes.

// A status report and the regulator steps, as the status fields are read from them.
StatusReading ReadStatusFields(DeviceSession& session);

// A field's value in the JSON document (and so in a CSV row): volts and whole
// numbers as numbers (null where there is none), on/off as true or false,
// everything else as its text.
nlohmann::json StatusJsonValue(const StatusField& field, const StatusValue& value);

// Every field of the table under its key, with "time" (when the report was
// taken); the keys come out sorted.
nlohmann::json StatusDocument(const StatusReading& reading, const std::string& time);

// The present time of day in UTC, ISO 8601 to the second: "2026-12-12T22:47:01Z".
std::string UtcTimeNow();
