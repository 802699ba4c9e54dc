#pragma once

#include "cli/DeviceSession.h"
#include "cli/ResultOutput.h"
#include "cli/SettingsDifference.h"
#include "transfer/SettingsFileContents.h"

// The device's settings memory, 0x3C00-0x3FFF, the span an export copies,
// read block by block. Only reads are sent.
SettingsMemory ReadDeviceSettings(DeviceSession& session);

// The differences as lines of text, device first, file second (nothing at all
// when there are none), or with --json as one document that is there either way:
//   parameter NAME: device VALUE UNIT, file VALUE UNIT
//   step N FIELD: device VALUE, file VALUE
//   byte 0xADDR: device 0xNN, file 0xNN
// The differences as `diff --json` prints them: "same", then the lists of
// parameters, step fields and bytes, each entry with the device's value and
// the file's. quorrel-mqtt publishes the same document.
nlohmann::json DifferencesDocument(const SettingsDifferences& differences);

void ShowDifferences(ResultOutput& out, const SettingsDifferences& differences);
