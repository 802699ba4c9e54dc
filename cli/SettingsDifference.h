#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/StepFields.h"
#include "transfer/SettingsFileContents.h"

// What an import of a settings file would change on the device: the device's
// settings memory against the file's, as the settings and script panels show
// them. A parameter or a step field is named where its value as shown
// differs; every other differing byte (one that no parameter holds, or one
// whose change does not show in its value) is given with its address, so
// that the copies are the same exactly when nothing is listed.

struct ParameterDifference
{
    int slot;           // in the parameter table
    std::string device; // as the settings panel shows it
    std::string file;
};

struct StepFieldDifference
{
    int step; // 1 to 60
    const StepFieldName* field;
    std::string device; // as 'script show' prints it
    std::string file;
    nlohmann::json deviceJson; // as 'script show --json' gives it
    nlohmann::json fileJson;
};

struct ByteDifference
{
    uint32_t address;
    uint8_t device;
    uint8_t file;
};

struct SettingsDifferences
{
    std::vector<ParameterDifference> parameters; // in slot order
    std::vector<StepFieldDifference> steps;      // by step, each step's fields in the panel's order
    std::vector<ByteDifference> bytes;           // by address

    bool Same() const { return parameters.empty() && steps.empty() && bytes.empty(); }
};

SettingsDifferences CompareSettings(const SettingsMemory& device, const SettingsMemory& file);
