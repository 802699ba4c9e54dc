/*
 * Reports how the device's settings memory differs from a settings file, without changing either.
 * AddDiffCommand registers the command; when it runs, Diff loads the file, ReadDeviceSettings puts
 * the device's memory together block by block, and CompareSettings turns the two images into one
 * SettingsDifferences. ShowDifferences prints that result as text or, through DifferencesDocument,
 * as JSON, in both cases from the same three lists: parameters, script step fields and bytes.
 */
#include "cli/DiffCommand.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/CommandRegistry.h"
#include "cli/ExitStatus.h"
#include "cli/SettingsFileArgument.h"
#include "model/ParameterTable.h"
#include "transfer/SettingsTransfer.h"

namespace
{
std::string ByteText(uint8_t value)
{
    // Four characters and the terminator: 10 gives "0x0A", and 255, the largest value, "0xFF".
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// A parameter's value with its unit, as 'params' shows it.
std::string WithUnit(const std::string& value, const ParameterDef& row)
{
    // A parameter without a unit has an empty string here, and its value then gets no trailing
    // space.
    return *row.unit == '\0' ? value : value + " " + row.unit;
}

} // namespace

nlohmann::json DifferencesDocument(const SettingsDifferences& differences)
{
    // Made an array explicitly: a default json value is null, and an empty list would then print
    // as null instead of [].
    nlohmann::json parameters = nlohmann::json::array();
    for (const ParameterDifference& difference : differences.parameters)
    {
        const ParameterDef& row = ParameterAt(difference.slot);
        parameters.push_back({{"slot", difference.slot},
                              {"name", row.name},
                              {"unit", row.unit},
                              {"device", difference.device},
                              {"file", difference.file}});
    }
    nlohmann::json steps = nlohmann::json::array();
    // The steps' JSON forms of the values go in here; the text lines use the plain device and file
    // strings of the same entry.
    for (const StepFieldDifference& difference : differences.steps)
        steps.push_back({{"step", difference.step},
                         {"field", difference.field->name},
                         {"device", difference.deviceJson},
                         {"file", difference.fileJson}});
    nlohmann::json bytes = nlohmann::json::array();
    for (const ByteDifference& difference : differences.bytes)
        bytes.push_back({{"address", MemoryAddressText(difference.address)},
                         {"device", ByteText(difference.device)},
                         {"file", ByteText(difference.file)}});
    return {{"same", differences.Same()}, {"parameters", parameters}, {"steps", steps}, {"bytes", bytes}};
}

namespace
{
void Diff(CommandContext& context, const std::string& file)
{
    // As for an import, the file is read and checked before the device is
    // looked for: a refused file reads nothing from the device.
    const SettingsFileContents contents = ReadSettingsArgument(file);
    const SettingsDifferences differences = CompareSettings(ReadDeviceSettings(context.Session()), contents.memory);
    ShowDifferences(context.Out(), differences);
    // A difference is a result and not a CommandFailure: the command ends normally with status 4,
    // its output already printed.
    if (!differences.Same())
        context.SetOutcome(ExitStatus::Differs);
}
} // namespace

SettingsMemory ReadDeviceSettings(DeviceSession& session)
{
    SettingsMemory memory;
    // The step has to match the size of a MemoryBlock, or the image would get gaps or overlaps.
    // The first read takes the session's memory lock and keeps it, so the blocks after it are read
    // under the same hold.
    for (uint32_t address = SettingsFirstAddress; address < SettingsEndAddress; address += MemoryEraseSize)
    {
        const MemoryBlock block = session.ReadMemoryBlock(address);
        // The image starts at offset 0 for SettingsFirstAddress: the block at 0x3C00 goes to
        // offset 0, one at 0x3E00 would go to 0x200.
        std::copy(block.begin(), block.end(), memory.begin() + (address - SettingsFirstAddress));
    }
    return memory;
}

void ShowDifferences(ResultOutput& out, const SettingsDifferences& differences)
{
    if (out.Json())
    {
        out.Document(DifferencesDocument(differences));
        return;
    }
    for (const ParameterDifference& difference : differences.parameters)
    {
        const ParameterDef& row = ParameterAt(difference.slot);
        out.Line(std::string("parameter ") + row.name + ": device " + WithUnit(difference.device, row) + ", file " +
                 WithUnit(difference.file, row));
    }
    for (const StepFieldDifference& difference : differences.steps)
        out.Line("step " + std::to_string(difference.step) + " " + difference.field->name + ": device " +
                 difference.device + ", file " + difference.file);
    for (const ByteDifference& difference : differences.bytes)
        out.Line("byte " + MemoryAddressText(difference.address) + ": device " + ByteText(difference.device) +
                 ", file " + ByteText(difference.file));
}

void AddDiffCommand(CLI::App& app, CommandRegistry& registry)
{
    // Shared because parsing fills the string in and the callback reads it after this function has
    // returned. Without a FILE argument it keeps the default.
    auto file = std::make_shared<std::string>(SettingsFileName);
    CLI::App* diff = app.add_subcommand(
        "diff", "What an import of a settings file would change: the parameters, script step fields and other bytes in "
                "which the device and the file differ (nothing is written)");
    diff->add_option("FILE", *file, "The settings file (default settings.ini); - reads it from standard input");
    diff->footer("Prints nothing when the device and the file agree. Exit status: 0 the same; 4 they differ; 1 failed; "
                 "2 the file is refused (the device is not read); 3 no device found.");
    registry.Add(diff, [file](CommandContext& context) { Diff(context, *file); });
}
