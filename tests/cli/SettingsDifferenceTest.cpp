// What diff finds, in-process: the comparison of two copies of the settings
// memory, and the device's copy read through a session.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "cli/DeviceSession.h"
#include "cli/DiffCommand.h"
#include "cli/SettingsDifference.h"
#include "device/QuorrelProtocol.h"
#include "model/ParameterTable.h"
#include "sim/SimulatedHidBus.h"
#include "sim/SimulatedPowerSupply.h"
#include "support/Clock.h"

namespace
{
// Copies at most one settings memory's worth of bytes. A shorter vector leaves the tail zero,
// because the array starts zeroed, and a longer one is cut rather than written past the end.
SettingsMemory ToSettingsMemory(const std::vector<uint8_t>& bytes)
{
    SettingsMemory memory{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), memory.size()), memory.begin());
    return memory;
}

// Each call builds a new simulated supply and reads its memory before anything writes to it, so a
// change made in one test can't reach another.
SettingsMemory FactoryMemory()
{
    SimulatedPowerSupply supply(Clock::System());
    return ToSettingsMemory(supply.ReadMemory(SettingsFirstAddress, SettingsMemorySize));
}

// Index of the parameter block within a SettingsMemory, which counts from SettingsFirstAddress.
// Indexes below it belong to script steps.
constexpr size_t ParameterBlockAt = ParameterBlockBase - SettingsFirstAddress;

// The parameter whose bytes hold the one at offset of the block, if any.
std::optional<int> ParameterHolding(size_t offset)
{
    for (int slot : ParameterSlots())
    {
        const ParameterDef& row = ParameterAt(slot);
        // The range is half-open: a row at offset 4 with size 2 holds 4 and 5 but not 6. The casts
        // keep the comparison with the unsigned offset unsigned on both sides.
        if (offset >= static_cast<size_t>(row.offset) && offset < static_cast<size_t>(row.offset + row.size))
            return slot;
    }
    return std::nullopt;
}
} // namespace

TEST(SettingsDifference, TheSameMemoryHasNoDifferences)
{
    const SettingsMemory factory = FactoryMemory();
    const SettingsDifferences differences = CompareSettings(factory, factory);
    EXPECT_TRUE(differences.Same());
    // Same() and the three lists are checked separately, so neither can disagree with the other
    // unnoticed.
    EXPECT_TRUE(differences.parameters.empty() && differences.steps.empty() && differences.bytes.empty());
}

// Every one of the 1024 bytes changed on its own: the change is named, and
// named where it is: the parameter that holds it, the step field that holds
// it, or else the byte itself.
TEST(SettingsDifference, EveryChangedByteIsNamedWhereItIs)
{
    const SettingsMemory device = FactoryMemory();
    for (size_t at = 0; at < SettingsMemorySize; ++at)
    {
        SCOPED_TRACE(MemoryAddressText(static_cast<uint32_t>(SettingsFirstAddress + at)));
        // A new copy on each pass keeps exactly one byte different from the device's.
        SettingsMemory file = device;
        // Flipping all eight bits guarantees a change whatever the byte held, and changes every
        // field that shares the byte.
        file[at] ^= 0xFF;

        const SettingsDifferences differences = CompareSettings(device, file);

        ASSERT_FALSE(differences.Same());
        if (at < ParameterBlockAt)
        {
            EXPECT_TRUE(differences.parameters.empty());
            EXPECT_TRUE(differences.bytes.empty()) << "every byte of a step belongs to a field";
            // One byte may yield several field differences, so the list must not be empty but its
            // length is left open.
            ASSERT_FALSE(differences.steps.empty());
            for (const StepFieldDifference& difference : differences.steps)
            {
                // Steps are numbered from 1: with 16-byte steps, index 0x011 (17) gives 17 / 16 +
                // 1 = step 2, and the remainder 1 is the offset the field must hold.
                EXPECT_EQ(difference.step, static_cast<int>(at / ScriptStepSize) + 1);
                EXPECT_TRUE(difference.field->Holds(static_cast<int>(at % ScriptStepSize))) << difference.field->name;
                EXPECT_NE(difference.device, difference.file);
            }
            continue;
        }
        EXPECT_TRUE(differences.steps.empty());
        const std::optional<int> slot = ParameterHolding(at - ParameterBlockAt);
        if (!slot)
        {
            EXPECT_TRUE(differences.parameters.empty());
            // An ASSERT, since the lines after it index the first element.
            ASSERT_EQ(differences.bytes.size(), 1u);
            EXPECT_EQ(differences.bytes[0].address, SettingsFirstAddress + at);
            EXPECT_EQ(differences.bytes[0].device, device[at]);
            EXPECT_EQ(differences.bytes[0].file, file[at]);
            continue;
        }
        EXPECT_TRUE(differences.bytes.empty());
        ASSERT_EQ(differences.parameters.size(), 1u);
        EXPECT_EQ(differences.parameters[0].slot, *slot);
        // Views of the two blocks, not copies. The expected texts are formatted from the whole
        // block because a parameter's value can span more bytes than the changed one.
        std::span<const uint8_t, ParameterBlockSize> deviceBlock(device.data() + ParameterBlockAt, ParameterBlockSize);
        std::span<const uint8_t, ParameterBlockSize> fileBlock(file.data() + ParameterBlockAt, ParameterBlockSize);
        EXPECT_EQ(differences.parameters[0].device, FormatParameter(deviceBlock, *slot));
        EXPECT_EQ(differences.parameters[0].file, FormatParameter(fileBlock, *slot));
    }
}

TEST(SettingsDifference, DifferencesComeInTheirOrder)
{
    const SettingsMemory device = FactoryMemory();
    SettingsMemory file = device;
    // Indexes 0x3FF and 0x3C3 fall in parameters, 0x3C8 in none, 0x3B1 in step 60 and 0x011 in
    // step 2. Changing them in descending order doesn't affect the result, which must come out
    // ascending.
    for (size_t at : {size_t(0x3FF), size_t(0x3C8), size_t(0x3C3), size_t(0x3B1), size_t(0x011)})
        file[at] ^= 0xFF; // parameters, a byte of none and steps, from the end down
    const SettingsDifferences differences = CompareSettings(device, file);

    std::vector<int> slots;
    for (const ParameterDifference& difference : differences.parameters)
        slots.push_back(difference.slot);
    EXPECT_TRUE(std::is_sorted(slots.begin(), slots.end()));
    EXPECT_EQ(slots.size(), 2u);
    std::vector<int> steps;
    for (const StepFieldDifference& difference : differences.steps)
        steps.push_back(difference.step);
    // Equal neighbours count as sorted, so a step with several changed fields may repeat its
    // number.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.front(), 2);
    EXPECT_EQ(steps.back(), 60);
    ASSERT_EQ(differences.bytes.size(), 1u);
    // 0x3C00 + 0x3C8: bytes are reported by device address, not by index.
    EXPECT_EQ(differences.bytes[0].address, 0x3FC8u);
}

TEST(DeviceSettings, AreReadWholeWithReadsOnly)
{
    SimulatedHidBus bus;
    const int index = bus.AddPowerSupply();
    std::vector<uint8_t> pattern(SettingsMemorySize);
    // The factor 29 is odd, so 256 consecutive bytes all differ, and a chunk put in a neighbour's
    // place would show.
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i * 29 + 7);
    bus.PowerSupply(index).WriteMemory(SettingsFirstAddress, pattern);
    auto session = std::make_unique<DeviceSession>(bus, Clock::System());

    const SettingsMemory memory = ReadDeviceSettings(*session);

    EXPECT_EQ(memory, ToSettingsMemory(pattern));
    size_t reads = 0;
    for (const auto& report : bus.WrittenReports(index))
    {
        EXPECT_NE(report.at(0), CmdMemoryWrite);
        EXPECT_NE(report.at(0), CmdMemoryErase);
        // The comparison adds 1 for a read command and 0 for any other report.
        reads += report.at(0) == CmdMemoryRead;
    }
    // With the contents already matched, this count shows that no chunk was requested twice.
    EXPECT_EQ(reads, SettingsMemorySize / MemoryChunkSize);
    session.reset();
}
