#pragma once

#include <algorithm>

#include "sim/SimulatedPowerSupply.h"
#include "transfer/SettingsFileContents.h"

// What a simulated power supply holds in the span a settings file copies.
inline SettingsMemory SettingsMemoryOf(const SimulatedPowerSupply& supply)
{
    const std::vector<uint8_t> bytes = supply.ReadMemory(SettingsFirstAddress, SettingsMemorySize);
    SettingsMemory memory{};
    std::copy(bytes.begin(), bytes.end(), memory.begin());
    return memory;
}
