/*
 * Drives a simulated power supply with raw reports and checks its answers, its stored memory and
 * its visible state. Requests are built by small helpers, handed to HandleOutputReport, and the
 * answers are compared byte for byte or run through the decoders from the model headers. Time
 * comes from a manual clock, so timers and scripts move when a test advances it. Tests using the
 * fixture start with a new device and clock; some loops build their own pair per case so that no
 * state carries over. Memory requests carry addresses low byte first, while two-byte values inside
 * parameters and status reports are stored high byte first.
 */
#include "sim/SimulatedPowerSupply.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/QuorrelProtocol.h"
#include "model/ReportDecoder.h"
#include "model/ScriptStep.h"

namespace
{
using Report = SimulatedPowerSupply::Report;

// Pads with zeros to the full report length, so tests spell out just the leading bytes. The same
// helper builds expected answers, which makes an equality check also demand zeros in the whole
// tail.
Report Command(std::vector<uint8_t> bytes)
{
    bytes.resize(ReportLength, 0);
    return bytes;
}

// The five header bytes are command, address low, address high, a third address byte of zero and
// the count: 0x3C40 goes out as 0x40, 0x3C, 0x00, 0x10. The count is fixed at 16 whatever the size
// of the data, so callers pass exactly 16 bytes.
Report Write(uint32_t address, std::vector<uint8_t> data)
{
    Report report = {CmdMemoryWrite, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0, 16};
    report.insert(report.end(), data.begin(), data.end());
    return Command(report);
}

// An unexpected number of answers is recorded as a failure without ending the test. The
// zero-filled stand-by report keeps later indexing into the result within bounds when nothing came
// back.
Report Only(const std::vector<Report>& answers)
{
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Report(ReportLength, 0) : answers[0];
}

HArray AsArray(const Report& report)
{
    return HArray(static_cast<int32_t>(report.size()), report.data());
}

// High byte first, the opposite of the address bytes in memory requests: 0x02, 0x58 gives 0x0258 =
// 600.
uint16_t Word(const Report& report, size_t at)
{
    return static_cast<uint16_t>(report[at] << 8 | report[at + 1]);
}

// Where the named parameter starts in the parameter block.
size_t OffsetOf(const std::string& name)
{
    const std::optional<int> slot = FindParameterSlot(name);
    EXPECT_TRUE(slot) << name;
    return static_cast<size_t>(ParameterAt(slot.value_or(-1)).offset);
}
} // namespace

class SimulatedPowerSupplyTest : public ::testing::Test
{
protected:
    // Expects exactly one answer, so it does not suit a command whose reply is being dropped;
    // those tests call HandleOutputReport themselves.
    Report Control(uint8_t subCode, uint8_t value1 = 0, uint8_t value2 = 0)
    {
        return Only(supply.HandleOutputReport(Command({CmdControl, subCode, value1, value2})));
    }
    // Takes the report straight from the device without sending a status request, then decodes it,
    // so the expectations are in the text form the decoder produces.
    StatusView Status() { return DecodeStatusReport(AsArray(supply.StatusReport())); }

    // The clock must be declared before the supply: members are initialised in order of
    // declaration and destroyed in reverse, and the supply is constructed from the clock.
    ManualClock clock;
    SimulatedPowerSupply supply{clock};
};

TEST_F(SimulatedPowerSupplyTest, MemoryBehavesLikeFlash)
{
    // A write without erase can only clear bits; the echo shows what is stored.
    supply.WriteMemory(0x3C40, std::vector<uint8_t>(16, 0xF0));
    // Stored bits are ANDed with the new ones: 0xF0 & 0x3C = 0x30. An echo of the request's own
    // data would show 0x3C instead. WriteMemory, used to prepare the bytes, sets them outright and
    // does not follow this rule.
    Report echo = Only(supply.HandleOutputReport(Write(0x3C40, std::vector<uint8_t>(16, 0x3C))));
    EXPECT_EQ(echo, Command({0xA2, 0x40, 0x3C, 0x00, 0x10, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30,
                             0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30}));

    // An erase sets the whole block and nothing beside it.
    supply.WriteMemory(0x3C80, std::vector<uint8_t>(1, 0x00));
    Report erased = Only(supply.HandleOutputReport(Command({CmdMemoryErase, 0x40, 0x3C, 0x00, 0x40})));
    // The answer to an erase repeats address and count but carries no data; the rest of the report
    // is zero.
    EXPECT_EQ(erased, Command({0xA2, 0x40, 0x3C, 0x00, 0x40}));
    EXPECT_EQ(supply.ReadMemory(0x3C40, 64), std::vector<uint8_t>(64, 0xFF));
    EXPECT_EQ(supply.ReadMemory(0x3C80, 1)[0], 0x00);

    // After the erase all bits are set, so 0xFF & 0x3C stores 0x3C unchanged.
    echo = Only(supply.HandleOutputReport(Write(0x3C50, std::vector<uint8_t>(16, 0x3C))));
    Report read = Only(supply.HandleOutputReport(Command({CmdMemoryRead, 0x50, 0x3C, 0x00, 0x10})));
    // A write echo and a read of the same piece are identical, header included, with the data
    // starting at byte 5. A writer can therefore verify a write from its echo.
    EXPECT_EQ(read, echo);
    EXPECT_EQ(read[5], 0x3C);
}

TEST_F(SimulatedPowerSupplyTest, BadMemoryRequestsGetACountOfZeroAndChangeNothing)
{
    // Memory spans 0x3C00 to 0x3FFF. The second read starts inside it at 0x3FF8, but 16 bytes from
    // there would end at 0x4007. Reads and writes take a count of 16, erases a count of 64 on a
    // 64-byte boundary.
    const std::vector<Report> requests = {
        Command({CmdMemoryRead, 0xF0, 0x3B, 0x00, 0x10}),  // below memory
        Command({CmdMemoryRead, 0xF8, 0x3F, 0x00, 0x10}),  // runs past the end
        Command({CmdMemoryRead, 0xC0, 0x3F, 0x00, 0x08}),  // count 8
        Command({CmdMemoryRead, 0xC0, 0x3F, 0x01, 0x10}),  // third address byte set
        Write(0x3BF0, std::vector<uint8_t>(16, 0x00)),     // below memory
        Command({CmdMemoryWrite, 0xC0, 0x3F, 0x00, 0x08}), // count 8
        Command({CmdMemoryErase, 0xD0, 0x3F, 0x00, 0x40}), // not a block boundary
        Command({CmdMemoryErase, 0xC0, 0x3F, 0x00, 0x10}), // count 16
        Command({CmdMemoryErase, 0xC0, 0x3B, 0x00, 0x40}), // below memory
    };
    // A snapshot of all 1024 bytes, compared after the last request, so a change made by a refused
    // request shows wherever it lands.
    const std::vector<uint8_t> before = supply.ReadMemory(SimulatedPowerSupply::MemoryBase, 0x400);
    for (const auto& request : requests)
    {
        const Report reply = Only(supply.HandleOutputReport(request));
        EXPECT_EQ(reply[0], ReportMemoryRead);
        // A refusal still names the address that was asked for, which lets the sender match it to
        // its request; the count of zero marks it as refused, and the decoder then ignores it.
        EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 1, reply.begin() + 4),
                  std::vector<uint8_t>(request.begin() + 1, request.begin() + 4));
        EXPECT_EQ(reply[4], 0);
        EXPECT_EQ(DecodeReport(AsArray(reply)).action, ReportAction::Ignore);
    }
    EXPECT_EQ(supply.ReadMemory(SimulatedPowerSupply::MemoryBase, 0x400), before);
}

TEST_F(SimulatedPowerSupplyTest, FactoryDefaultsRestoreTheParameterBlockOnly)
{
    const ParameterBlock& factory = SimulatedPowerSupply::FactoryParameters();
    EXPECT_EQ(supply.ReadMemory(ParameterBlockBase, 64), std::vector<uint8_t>(factory.begin(), factory.end()));
    // Voltage 0 is stored as code 0x33 (51), which formats as 12.01 V.
    EXPECT_EQ(FormatParameter(factory, FindParameterSlot("Voltage 0").value()), "12.01");
    EXPECT_EQ(FormatParameter(factory, FindParameterSlot("Max regulation step number").value()), "20");
    const ScriptBlock script = SimulatedPowerSupply::FactoryScriptBlock();
    EXPECT_EQ(supply.ReadMemory(ScriptMemoryBase, 64), std::vector<uint8_t>(script.begin(), script.end()));
    EXPECT_EQ(DecodeScriptStep(script, 0).globalWaitTime, "00:01:00");
    EXPECT_EQ(supply.ReadMemory(ScriptMemoryBase + 32, 16), std::vector<uint8_t>(16, 0xFF)); // step 3 unused

    // Both blocks are erased first. The parameters coming back while the script block stays at
    // 0xFF shows how far the command reaches.
    supply.HandleOutputReport(Command({CmdMemoryErase, 0xC0, 0x3F, 0x00, 0x40}));
    supply.HandleOutputReport(Command({CmdMemoryErase, 0x00, 0x3C, 0x00, 0x40}));
    // Sets a voltage that lives outside the parameter block, so that the check at the end can tell
    // whether the command drops it.
    Control(CtlSetOutputVoltage, 100);
    EXPECT_EQ(Control(CtlFactoryDefaults), Command({ReportCommand, 0x00, CtlFactoryDefaults}));
    EXPECT_EQ(supply.ReadMemory(ParameterBlockBase, 64), std::vector<uint8_t>(factory.begin(), factory.end()));
    EXPECT_EQ(supply.ReadMemory(ScriptMemoryBase, 64), std::vector<uint8_t>(64, 0xFF));
    EXPECT_EQ(supply.OutputCode(), factory[52]); // the volatile voltage is forgotten too
}

// The factory block as the simulated device has always held it, parameter by
// parameter. Where each parameter sits is the table's business and is found by
// its name, so adding a row anywhere in the table leaves these bytes alone.
TEST(SimulatedFactoryParameters, HoldEachParametersOwnBytesWhereverItsRowIs)
{
    struct Factory
    {
        const char* name;
        std::vector<uint8_t> bytes; // as stored: the high byte first
    };
    const Factory parameters[] = {
        {"Voltage 0", {0x33}},
        {"Voltage 1", {0x26}},
        {"Voltage 2", {0x0F}},
        {"Voltage 3", {0xCB}},
        {"Voltage 4", {0x54}},
        {"Voltage 5", {0x1F}},
        {"Voltage 6", {0x03}},
        {"Voltage 7", {0x2F}},
        {"Ignition HIGH limit", {0x4A}},
        {"Ignition LOW limit", {0x40}},
        {"Ignition Debounce", {0x05}},
        {"Automotive Mode: Ignition Cancel Time", {0x0A}},
        {"Automotive Mode: Thump timeout", {0x02}},
        {"Delay before PSU startup", {0x05}},
        {"Min. VIN voltage at startup", {0x47}},
        {"Min. VIN voltage while running", {0x43}},
        {"Max. allowed VIN voltage", {0xE1}},
        {"Min. VIN voltage deep discharge", {0x4C}},
        {"ON Pulse delay", {0x01}},
        {"Regulator offset", {0x00}},
        {"PSW \"push-down\" time", {0x00, 0x32}},
        {"Configuration flags", {0x01}},
        {"Max regulation step number", {0x14}},
        {"Off-delay TIME 0", {0x00, 0x0A}},
        {"Hard-off TIME 0", {0x00, 0x3C}},
        {"Off-delay TIME 1", {0x00, 0x1E}},
        {"Hard-off TIME 1", {0x00, 0x78}},
        {"Off-delay TIME 2", {0x00, 0x3C}},
        {"Hard-off TIME 2", {0x01, 0x2C}},
        {"Off-delay TIME 3", {0x01, 0x2C}},
        {"Hard-off TIME 3", {0x02, 0x58}},
        {"Off-delay TIME 4", {0x03, 0x84}},
        {"Hard-off TIME 4", {0x07, 0x08}},
        {"Off-delay TIME 5", {0x0E, 0x10}},
        {"Hard-off TIME 5", {0x1C, 0x20}},
        {"Off-delay TIME 6", {0x38, 0x40}},
        {"Hard-off TIME 6", {0x70, 0x80}},
        {"Off-delay TIME 7", {0xFF, 0xFF}},
        {"Hard-off TIME 7", {0xFF, 0xFF}},
        {"UPS Mode: Shutdown Time", {0x3C}},
        {"UPS Mode: Ignition OFF time", {0x1E}},
        {"UPS Mode: Ignition ON", {0x53}},
        {"UPS Mode: Ignition OFF", {0x50}},
        {"UPS Mode: VIn Good", {0x4A}},
    };
    const ParameterBlock& factory = SimulatedPowerSupply::FactoryParameters();
    std::set<std::string> named;
    for (const Factory& parameter : parameters)
    {
        SCOPED_TRACE(parameter.name);
        const std::optional<int> slot = FindParameterSlot(parameter.name);
        // Must be fatal: the slot is dereferenced next. The size check below is fatal too, since
        // comparing ranges of different lengths would say nothing about the bytes.
        ASSERT_TRUE(slot);
        const ParameterDef& row = ParameterAt(*slot);
        ASSERT_EQ(static_cast<size_t>(row.size), parameter.bytes.size());
        const auto first = factory.begin() + row.offset;
        EXPECT_EQ(std::vector<uint8_t>(first, first + row.size), parameter.bytes);
        named.insert(parameter.name);
    }
    // Names are gathered in a set, so a row listed twice counts once. Together with the lookups
    // above, equal sizes mean that a parameter added to the table without factory bytes here fails
    // the test.
    EXPECT_EQ(named.size(), ParameterSlots().size()) << "every parameter has its factory bytes here";
    // The bytes no parameter holds still hold something of the device's.
    EXPECT_EQ(factory[8], 0x5A);
    EXPECT_EQ(factory[12], 0x00);
    EXPECT_EQ(factory[31], 0xA5);
}

TEST_F(SimulatedPowerSupplyTest, EveryControlCommandIsAnsweredAndChangesState)
{
    const size_t maxSteps = OffsetOf("Max regulation step number");
    // A low ceiling lets the third step up in the table below run into the limit.
    supply.WriteMemory(ParameterBlockBase + maxSteps, std::vector<uint8_t>{2}); // at most two regulator steps
    // One request and the answer expected for it: args holds the sub-code and its two value bytes,
    // result is the status byte and value the number returned.
    struct Case
    {
        std::vector<uint8_t> args;
        uint8_t result;
        uint8_t value;
    };
    // The rows run in order against one device, so each depends on those before it. The regulator
    // count goes 0, stays 0 on the step down, then 1, 2, and 2 again at the ceiling, and ends at 1
    // after the last step down. The last three sub-codes are unknown to the device and get result
    // 1.
    const Case cases[] = {
        {{CtlAuxOutput, 1, 0}, 0, 0},
        {{CtlPowerSwitch, 1, 0}, 0, 0},
        {{CtlMainOutput, 0, 0}, 0, 0},
        {{CtlSetOutputVoltage, 99, 0}, 0, 0},
        {{CtlConnectInit, 0, 0}, 0, 0},
        {{CtlStepDown, 0, 0}, 0, 0}, // already at 0: stays there
        {{CtlRegulatorSteps, 0, 0}, 0, 0},
        {{CtlStepUp, 0, 0}, 0, 0},
        {{CtlStepUp, 0, 0}, 0, 0},
        {{CtlStepUp, 0, 0}, 0, 0}, // beyond the maximum: stays at 2
        {{CtlRegulatorSteps, 0, 0}, 0, 2},
        {{CtlStepDown, 0, 0}, 0, 0},
        {{CtlRegulatorSteps, 0, 0}, 0, 1},
        {{CtlSleep, 0x05, 0xA0}, 0, 0},
        {{CtlScriptStop, 0, 0}, 0, 0},
        {{0, 0, 0}, 1, 0},
        {{4, 0, 0}, 1, 0},
        {{99, 0, 0}, 1, 0},
    };
    for (const auto& c : cases)
    {
        Report request = {CmdControl};
        request.insert(request.end(), c.args.begin(), c.args.end());
        const Report reply = Only(supply.HandleOutputReport(Command(request)));
        // The sub-code is printed as an int because a uint8_t would appear as a character.
        EXPECT_EQ(reply, Command({ReportCommand, c.result, c.args[0], c.value})) << int(c.args[0]);
    }
    EXPECT_TRUE(supply.AuxOn());
    EXPECT_TRUE(supply.PowerSwitchOn());
    EXPECT_FALSE(supply.VOutOn());
    // The voltage set early in the table outlasts the commands after it, including CtlConnectInit
    // and the unknown ones.
    EXPECT_EQ(supply.OutputCode(), 99);
    EXPECT_EQ(supply.RegulatorSteps(), 1);
    // The sleep time arrives high byte first: 0x05A0 = 1440.
    EXPECT_EQ(supply.SleepMinutes(), 1440);
}

TEST_F(SimulatedPowerSupplyTest, StatusReportFollowsTheState)
{
    supply.SetInputCount(77);
    supply.SetIgnitionCount(255);
    supply.SetMode(2);
    supply.SetVoltageConfig(1);
    supply.SetTimeConfig(5);
    supply.SetConverterState(0xA5);
    supply.SetFirmwareByte(0x22);
    Control(CtlAuxOutput, 1);
    const Report raw = Only(supply.HandleOutputReport(Command({CmdStatusRequest})));
    // Byte 1 packs three settings: time configuration from bit 5, voltage configuration from bit
    // 2, mode in the lowest two bits. Here 160 + 4 + 2 = 166.
    EXPECT_EQ(raw[1], 5 << 5 | 1 << 2 | 2);
    const StatusView status = DecodeStatusReport(AsArray(raw));
    // Input and ignition share one scale of about 0.156 V a count: 77 counts give 12.00 and 255
    // give 39.73.
    EXPECT_EQ(status.voltageIn, "12.00");
    EXPECT_EQ(status.ignition, "39.73");
    EXPECT_EQ(status.panel.dcdcState, "a5");
    // The version comes from the firmware byte: 0x22 has 1 in its top three bits and 2 below them,
    // giving 1.2. In the same way 0x83 at the end of this test reads as 4.3.
    EXPECT_EQ(status.title, "QUORREL ver: 1.2 mode: 02 (Script)");
    // Reading from the right, bit 2 is the power switch, bit 3 VOut and bit 4 VAux. VOut is on
    // here without having been switched on by the test.
    EXPECT_EQ(status.panel.outputFlags, "00011000");
    EXPECT_EQ(status.panel.voltageFlags, "00000011"); // input and ignition above their limits
    // Voltage 1 is code 38 (13.87 V) by default, measured as the nearest count of 0.117 V.
    EXPECT_EQ(status.voltageOut, "13.92");
    EXPECT_EQ(status.panel.offDelayTimer, "01:00:00"); // time configuration 5
    EXPECT_EQ(status.panel.hardOffTimer, "02:00:00");
    EXPECT_EQ(status.panel.powerSwitchTimer, "50"); // 500 ms in counts of 10 ms

    Control(CtlSetOutputVoltage, 51);        // 12.01 V for the moment
    // 12.01 / 0.117 is about 102.6, rounded to 103 counts, and 103 * 0.117 = 12.05. The measured
    // voltage therefore differs a little from the one set.
    EXPECT_EQ(Status().voltageOut, "12.05"); // 103 counts
    supply.SetVoltageConfig(0);
    EXPECT_EQ(Status().voltageOut, "12.05"); // the volatile voltage overrides the configuration

    Control(CtlMainOutput, 0);
    Control(CtlAuxOutput, 0);
    Control(CtlPowerSwitch, 1);
    supply.SetInputCount(10);
    supply.SetIgnitionCount(10);
    const StatusView off = Status();
    // With the main output off the measured voltage is zero, even though a volatile voltage is
    // still set.
    EXPECT_EQ(off.voltageOut, "0.00");
    EXPECT_EQ(off.panel.outputFlags, "00000100");
    EXPECT_EQ(off.panel.voltageFlags, "00000000");
    EXPECT_EQ(off.firmwareByte, 0x22);
    EXPECT_EQ(SimulatedPowerSupply(clock).StatusReport()[23], 0x83); // version 4.3 unless told otherwise
}

// The device acts on its parameters by name: each configuration's own voltage
// and times, the power switch's push-down time and the thresholds of the
// voltage flags. No factory byte holds any value below, and no two parameters
// share one, so a field read from another parameter shows.
TEST_F(SimulatedPowerSupplyTest, StatusFollowsTheParametersItActsOn)
{
    ParameterBlock block = SimulatedPowerSupply::FactoryParameters();
    // Stores a two-byte parameter high byte first, as Word reads it back from the status report.
    const auto putWord = [&](const std::string& name, uint16_t value) {
        block[OffsetOf(name)] = static_cast<uint8_t>(value >> 8);
        block[OffsetOf(name) + 1] = static_cast<uint8_t>(value);
    };
    for (int n = 0; n < 8; ++n)
    {
        const std::string digit = std::to_string(n);
        // Voltages run from 0x64 to 0x6B, off-delays from 0x6110 to 0x6117 and hard-offs from
        // 0x6220 to 0x6227, so a wrong value reveals both the kind of parameter and the
        // configuration it was taken from.
        block[OffsetOf("Voltage " + digit)] = static_cast<uint8_t>(0x64 + n);
        putWord("Off-delay TIME " + digit, static_cast<uint16_t>(0x6110 + n));
        putWord("Hard-off TIME " + digit, static_cast<uint16_t>(0x6220 + n));
    }
    putWord("PSW \"push-down\" time", 0x6330);
    block[OffsetOf("Min. VIN voltage at startup")] = 0x5D;
    block[OffsetOf("Ignition HIGH limit")] = 0x75;
    supply.WriteMemory(ParameterBlockBase, std::vector<uint8_t>(block.begin(), block.end()));

    for (int n = 0; n < 8; ++n)
    {
        SCOPED_TRACE(n);
        supply.SetVoltageConfig(n);
        supply.SetTimeConfig(n);
        // Follows the configuration because no volatile voltage has been set on this device; one
        // would override it.
        EXPECT_EQ(supply.OutputCode(), 0x64 + n);
        const Report status = supply.StatusReport();
        EXPECT_EQ(Word(status, 17), 0x6330);     // power switch push-down
        EXPECT_EQ(Word(status, 19), 0x6110 + n); // off-delay
        EXPECT_EQ(Word(status, 21), 0x6220 + n); // hard-off
    }

    struct Flags
    {
        uint8_t input;
        uint8_t ignition;
        std::string expected;
    };
    // Both limits are inclusive: 0x5D sets the input flag and 0x5C does not, 0x75 sets the
    // ignition flag and 0x74 does not. The values just below still lie above the factory limits
    // for running (0x43) and ignition low (0x40), so using either of those instead would leave a
    // flag set.
    const Flags flags[] = {
        {0x5D, 0x75, "00000011"},
        {0x5C, 0x75, "00000010"},
        {0x5D, 0x74, "00000001"},
    };
    for (const Flags& f : flags)
    {
        supply.SetInputCount(f.input);
        supply.SetIgnitionCount(f.ignition);
        EXPECT_EQ(Status().panel.voltageFlags, f.expected) << int(f.input) << ' ' << int(f.ignition);
    }
}

TEST_F(SimulatedPowerSupplyTest, TimersCountInAutomotiveAndUpsModesOnly)
{
    for (const int mode : {0, 1, 2, 3})
    {
        ManualClock modeClock;
        SimulatedPowerSupply device(modeClock);
        device.SetMode(mode);
        const bool counts = mode == 1 || mode == 3;
        modeClock.Advance(30'000);
        device.HandleOutputReport(Command({CmdControl, CtlAuxOutput, 1, 0}));
        // 30,000 + 60,999 = 90,999 ms since power-up, reported as 90 whole seconds; VAux has been
        // on for 60,999 ms, reported as 60. Elapsed times are cut off, not rounded.
        modeClock.Advance(60'999);
        Report status = device.StatusReport();
        EXPECT_EQ(Word(status, 11), counts ? 90 : 0) << mode; // wait timer: since power-up
        EXPECT_EQ(Word(status, 13), counts ? 90 : 0) << mode; // VOut on since power-up
        EXPECT_EQ(Word(status, 15), counts ? 60 : 0) << mode; // VAux on for a minute

        // Switching VOut off and on again starts its timer afresh.
        device.HandleOutputReport(Command({CmdControl, CtlMainOutput, 0, 0}));
        device.HandleOutputReport(Command({CmdControl, CtlMainOutput, 1, 0}));
        modeClock.Advance(5'000);
        status = device.StatusReport();
        EXPECT_EQ(Word(status, 13), counts ? 5 : 0) << mode;
    }
}

TEST_F(SimulatedPowerSupplyTest, FactoryScriptPlaysStepByStep)
{
    supply.SetMode(2);
    // The output is on at power-up, so it is switched off first; otherwise step 1 switching it on
    // would not show.
    Control(CtlMainOutput, 0);
    EXPECT_EQ(Control(CtlScriptStart), Command({ReportCommand, 0, CtlScriptStart}));

    // Step 1: output on at 12.01 V, a 500 ms power switch pulse, for a minute.
    StatusView status = Status();
    EXPECT_EQ(status.panel.scriptStep, "1");
    EXPECT_EQ(status.panel.timerFlags, "00000001");
    EXPECT_EQ(status.panel.waitTimer, "00:01:00");
    EXPECT_EQ(status.panel.outputFlags, "00001100");
    EXPECT_EQ(status.voltageOut, "12.05");
    // Checks both sides of the pulse's end: still on at 499 ms, off at exactly 500 ms.
    clock.Advance(499);
    EXPECT_TRUE(supply.PowerSwitchOn());
    clock.Advance(1);
    EXPECT_FALSE(supply.PowerSwitchOn());
    // 499 + 1 + 59,499 = 59,999 ms into the step. The last remaining millisecond shows as a full
    // second, so a script's countdown rounds up, unlike the elapsed timers of the other modes.
    clock.Advance(59'499);
    EXPECT_EQ(Status().panel.waitTimer, "00:00:01");
    EXPECT_EQ(supply.ScriptStepNumber(), 1);

    // Step 2: everything off for half a minute, then the script ends.
    clock.Advance(1);
    status = Status();
    EXPECT_EQ(status.panel.scriptStep, "2");
    EXPECT_EQ(status.panel.waitTimer, "00:00:30");
    EXPECT_EQ(status.panel.outputFlags, "00000000");
    clock.Advance(30'000);
    status = Status();
    EXPECT_FALSE(supply.ScriptRunning());
    EXPECT_EQ(status.panel.scriptStep, "0");
    EXPECT_EQ(status.panel.timerFlags, "00000000");
    EXPECT_EQ(status.panel.waitTimer, "00:00:00"); // Script mode: no timers once the script is over

    // Started again and stopped by command.
    Control(CtlScriptStart);
    // One jump across a step boundary: 60 s use up step 1 and the other 10 s fall within step 2.
    clock.Advance(70'000);
    EXPECT_EQ(supply.ScriptStepNumber(), 2);
    Control(CtlScriptStop);
    EXPECT_EQ(supply.ScriptStepNumber(), 0);
}

TEST_F(SimulatedPowerSupplyTest, ScriptFollowsItsStepFlags)
{
    using namespace StepFlags;
    struct Step
    {
        uint8_t flags;
        uint16_t gwt;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps; // the rest of script memory erased
        uint64_t afterMs;
        int stepNumber; // 0: the script has ended
        uint16_t waitTimer;
    };
    // Every step has a wait of zero, so all are passed over. Their repeat flags must not be acted
    // on, or the device would circle through the script without end.
    const std::vector<Step> allSkipped(ScriptStepCount, Step{PlayNextStep | RepeatFromFirst, 0});
    // Times trace as follows. After 15 s, step 1 has used 10 and step 2 has 5 of its 10 left.
    // After 25 s, two rounds of step 1 are over and the third has 5 left. A zero wait is passed
    // over even without PlayNextStep. A wait of NeverValue is reported as it stands and does not
    // count down, and an erased step reads as the same value.
    const Case cases[] = {
        {"plays the next step", {{PlayNextStep, 10}, {PlayNextStep, 10}, {0, 10}}, 15'000, 2, 5},
        {"stops without play next", {{0, 10}, {PlayNextStep, 10}}, 10'000, 0, 0},
        {"repeats from the first step", {{PlayNextStep | RepeatFromFirst, 10}, {0, 10}}, 25'000, 1, 5},
        {"repeat needs play next", {{RepeatFromFirst, 10}, {0, 10}}, 10'000, 0, 0},
        {"passes over skipped steps", {{0, 0}, {0, 0}, {0, 10}}, 0, 3, 10},
        {"holds a step that lasts for ever", {{PlayNextStep, NeverValue}}, 100'000'000, 1, NeverValue},
        {"an erased step holds too", {{PlayNextStep, 10}}, 20'000, 2, NeverValue},
        {"ends after step 60", allSkipped, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        ManualClock scriptClock;
        SimulatedPowerSupply device(scriptClock);
        device.SetMode(2);
        // Starts from erased memory and fills in just flags and wait time, so the other fields of
        // each step keep their erased value of 0xFF.
        std::vector<uint8_t> memory(ScriptStepCount * ScriptStepSize, 0xFF);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            memory[i * 16 + StepField::StepFlags] = c.steps[i].flags;
            memory[i * 16 + StepField::GlobalWaitTime] = static_cast<uint8_t>(c.steps[i].gwt >> 8);
            memory[i * 16 + StepField::GlobalWaitTime + 1] = static_cast<uint8_t>(c.steps[i].gwt);
        }
        device.WriteMemory(ScriptMemoryBase, memory);
        device.HandleOutputReport(Command({CmdControl, CtlScriptStart, 0, 0}));
        scriptClock.Advance(c.afterMs);
        const Report status = device.StatusReport();
        // Byte 10 of the status report is the step number and bytes 11 and 12 are the wait timer,
        // which shows the time left while a script runs.
        EXPECT_EQ(status[10], c.stepNumber) << c.what;
        EXPECT_EQ(device.ScriptRunning(), c.stepNumber != 0) << c.what;
        EXPECT_EQ(Word(status, 11), c.waitTimer) << c.what;
    }
}

TEST_F(SimulatedPowerSupplyTest, FaultsAreInjectable)
{
    // Stays in force for each control command until set back to 0, unlike the faults below, which
    // take a count and wear off.
    supply.FailControlCommandsWith(3);
    EXPECT_EQ(Control(CtlStepUp), Command({ReportCommand, 3, CtlStepUp}));
    EXPECT_EQ(Control(CtlAuxOutput, 1), Command({ReportCommand, 3, CtlAuxOutput}));
    EXPECT_FALSE(supply.AuxOn()); // a refused command does nothing
    supply.FailControlCommandsWith(0);

    supply.DropNextReplies(2);
    EXPECT_TRUE(supply.HandleOutputReport(Command({CmdControl, CtlAuxOutput, 1, 0})).empty());
    EXPECT_TRUE(supply.HandleOutputReport(Command({CmdStatusRequest})).empty());
    EXPECT_TRUE(supply.AuxOn()); // carried out all the same
    EXPECT_EQ(Only(supply.HandleOutputReport(Command({CmdStatusRequest})))[0], ReportStatus);

    // The erase covers 0x3F80 to 0x3FBF, the four pieces written below. Without it the AND with
    // old contents could alter the 0x11 bytes and be mistaken for an injected fault.
    supply.HandleOutputReport(Command({CmdMemoryErase, 0x80, 0x3F, 0x00, 0x40}));
    supply.CorruptNextWriteEchoes(1);
    Report echo = Only(supply.HandleOutputReport(Write(0x3F80, std::vector<uint8_t>(16, 0x11))));
    // The first data byte comes back with its lowest bit changed, 0x11 to 0x10.
    EXPECT_EQ(echo[5], 0x10);
    EXPECT_EQ(supply.ReadMemory(0x3F80, 1)[0], 0x11); // stored right, echoed wrong
    echo = Only(supply.HandleOutputReport(Write(0x3F90, std::vector<uint8_t>(16, 0x11))));
    EXPECT_EQ(echo[5], 0x11); // only the next one

    supply.MisstoreNextWrites(1);
    echo = Only(supply.HandleOutputReport(Write(0x3FA0, std::vector<uint8_t>(16, 0x11))));
    // The echo matches the request although memory does not, so this fault cannot be seen from the
    // echo; it takes a separate read.
    EXPECT_EQ(echo[5], 0x11);
    EXPECT_EQ(supply.ReadMemory(0x3FA0, 1)[0], 0x10); // echoed right, stored wrong
    supply.HandleOutputReport(Write(0x3FB0, std::vector<uint8_t>(16, 0x11)));
    EXPECT_EQ(supply.ReadMemory(0x3FB0, 1)[0], 0x11); // only the next one

    // An unknown report code gets silence, whereas an unknown sub-code of CmdControl is answered
    // with result 1.
    EXPECT_TRUE(supply.HandleOutputReport(Command({0x42})).empty()); // unknown codes: no answer
}
