/*
 * Compares the settings memory of a device with that of a file and sorts the differences into
 * three lists: parameters, script step fields and single bytes. The first two are compared by
 * their shown values, and each difference marks its bytes in a shared Shown map. CompareSettings
 * goes through the raw bytes last, since it lists only those that differ and are not marked by
 * then. Both memories are arrays that start at SettingsFirstAddress, so device addresses are
 * turned into offsets first.
 */
#include "cli/SettingsDifference.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "model/ParameterTable.h"
#include "model/ScriptStep.h"

namespace
{
constexpr size_t ParameterBlockAt = ParameterBlockBase - SettingsFirstAddress;
constexpr size_t ScriptAt = ScriptMemoryBase - SettingsFirstAddress;

// The bytes a listed difference already stands for.
using Shown = std::array<bool, SettingsMemorySize>;

// fill_n checks no bounds: first + count must not exceed SettingsMemorySize.
void MarkShown(Shown& shown, size_t first, size_t count)
{
    std::fill_n(shown.begin() + static_cast<std::ptrdiff_t>(first), count, true);
}

ParameterBlock ParametersOf(const SettingsMemory& memory)
{
    ParameterBlock block;
    std::copy_n(memory.begin() + ParameterBlockAt, block.size(), block.begin());
    return block;
}

// Copies the whole block around the step, because DecodeScriptStep takes a block together with the
// script-wide index.
ScriptBlock StepBlockOf(const SettingsMemory& memory, int index)
{
    ScriptBlock block;
    const size_t at = ScriptAt + (ScriptBlockAddress(index) - ScriptMemoryBase);
    std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(at), block.size(), block.begin());
    return block;
}

void CompareParameters(const SettingsMemory& device, const SettingsMemory& file, SettingsDifferences& differences,
                       Shown& shown)
{
    const ParameterBlock deviceBlock = ParametersOf(device);
    const ParameterBlock fileBlock = ParametersOf(file);
    for (int slot : ParameterSlots())
    {
        std::string deviceValue = FormatParameter(deviceBlock, slot);
        std::string fileValue = FormatParameter(fileBlock, slot);
        // Bytes may differ while the shown values agree; such bytes are not marked here and are
        // left to the byte comparison.
        if (deviceValue == fileValue)
            continue;
        const ParameterDef& row = ParameterAt(slot);
        MarkShown(shown, ParameterBlockAt + static_cast<size_t>(row.offset), static_cast<size_t>(row.size));
        differences.parameters.push_back({slot, std::move(deviceValue), std::move(fileValue)});
    }
}

void CompareSteps(const SettingsMemory& device, const SettingsMemory& file, SettingsDifferences& differences,
                  Shown& shown)
{
    for (int index = 0; index < ScriptStepCount; ++index)
    {
        const size_t stepAt = ScriptAt + (ScriptStepAddress(index) - ScriptMemoryBase);
        const auto first = static_cast<std::ptrdiff_t>(stepAt);
        // Equal bytes decode equally, so an unchanged step is skipped without decoding.
        if (std::equal(device.begin() + first, device.begin() + first + ScriptStepSize, file.begin() + first))
            continue;
        const ScriptStepView deviceStep = DecodeScriptStep(StepBlockOf(device, index), index);
        const ScriptStepView fileStep = DecodeScriptStep(StepBlockOf(file, index), index);
        for (const StepFieldName& field : StepFields)
        {
            std::string deviceValue = StepFieldText(field, deviceStep);
            std::string fileValue = StepFieldText(field, fileStep);
            if (deviceValue == fileValue)
                continue;
            // Marks the whole field even when only one of its bytes differs, so that no byte of it
            // is listed a second time.
            MarkShown(shown, stepAt + static_cast<size_t>(field.offset), static_cast<size_t>(field.size));
            differences.steps.push_back({index + 1, &field, std::move(deviceValue), std::move(fileValue),
                                         StepFieldJson(field, deviceStep), StepFieldJson(field, fileStep)});
        }
    }
}
} // namespace

SettingsDifferences CompareSettings(const SettingsMemory& device, const SettingsMemory& file)
{
    SettingsDifferences differences;
    Shown shown{};
    CompareParameters(device, file, differences, shown);
    CompareSteps(device, file, differences, shown);
    // An unmarked difference at i = 3 is listed with the address SettingsFirstAddress + 3, the
    // device's byte before the file's.
    for (size_t i = 0; i < SettingsMemorySize; ++i)
        if (device[i] != file[i] && !shown[i])
            differences.bytes.push_back({static_cast<uint32_t>(SettingsFirstAddress + i), device[i], file[i]});
    return differences;
}
