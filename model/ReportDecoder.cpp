/*
 * Turns the raw bytes of one report into an action and the data that goes with it. DecodeReport
 * checks the length, then picks a decoder by the type byte; a report that no branch claims keeps
 * the default action Ignore. Status reports yield both numbers, cut from the bytes here, and
 * texts, fetched by key from the status field table. Nothing is kept between calls, so each result
 * depends on its report alone.
 */
#include "model/ReportDecoder.h"

#include <cstdio>

#include "device/QuorrelProtocol.h"
#include "model/ParameterTable.h"
#include "model/ReplyLayout.h"
#include "model/ScriptStep.h"
#include "model/StatusFieldTable.h"
#include "model/UserTexts.h"

namespace
{
// Volts per count, as single-precision constants: the device's measurements
// are scaled in single precision so that the texts match the device's own.
constexpr float InputVoltsPerCount = 0.1558f;
constexpr float OutputVoltsPerCount = 0.117f;

// Indexed by the two mode bits, so the order is fixed and there must be four entries.
const char* const ModeNames[] = {"Dumb", "Automotive", "Script", "UPS"};

// The format must hold exactly one int conversion; text beyond 63 characters is cut off.
std::string Printf(const char* format, int value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Accepts only full 16-byte replies. The upper limits leave room for a whole chunk, so the last
// parameter address is base + 48, and a reply that would run from script memory into the parameter
// block is ignored.
DecodedReport DecodeMemoryReply(const HArray& report)
{
    DecodedReport decoded;
    const uint32_t address = MemoryReplyAddress(report);
    if (MemoryReplyCount(report) != MemoryChunkSize)
        return decoded;
    decoded.address = address;
    if (address >= ParameterBlockBase && address <= ParameterBlockBase + ParameterBlockSize - ParameterChunkSize)
        decoded.action = ReportAction::ParameterBlock;
    else if (address >= ScriptMemoryBase && address <= ParameterBlockBase - ScriptStepSize)
        decoded.action = ReportAction::ScriptMemory;
    return decoded;
}

DecodedReport DecodeCommandReply(const HArray& report)
{
    DecodedReport decoded;
    const CommandReply reply = ReadCommandReply(report);
    // Tested before the result, so a failed step query shows "undefined" and does not raise a
    // CommandError. Other replies matter only when they failed; a success stays Ignore.
    if (reply.subCode == CtlRegulatorSteps)
    {
        decoded.action = ReportAction::RegulatorSteps;
        decoded.text = reply.result == 0 ? std::to_string(reply.value) : UndefinedText;
    }
    else if (reply.result != 0)
    {
        decoded.action = ReportAction::CommandError;
        decoded.text = CommandErrorText(reply.result, reply.subCode);
    }
    return decoded;
}
} // namespace

float InputVolts(uint8_t count)
{
    return static_cast<float>(count) * InputVoltsPerCount;
}

float OutputVolts(uint8_t count)
{
    return static_cast<float>(count) * OutputVoltsPerCount;
}

// The minor number is not padded: 0x83 gives "4.3" and 0x8A gives "4.10".
std::string FirmwareVersionText(uint8_t firmwareByte)
{
    return std::to_string(firmwareByte >> 5) + "." + std::to_string(firmwareByte & 0x1F);
}

// The mask keeps the index within the four names, so mode 5 reads as mode 1.
const char* ModeName(int mode)
{
    return ModeNames[mode & 3];
}

std::string StatusTitle(uint8_t firmwareByte, int mode)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "QUORREL ver: %s mode: %02d (%s)", FirmwareVersionText(firmwareByte).c_str(),
                  mode, ModeName(mode));
    return buffer;
}

std::string SaveVoltageCaption(int voltageConfig)
{
    return Printf("Set and save VOut (Voltage %d)", voltageConfig);
}

// Does not check type or length itself. A configuration byte of 0xAD (101 011 01) gives time
// configuration 5, voltage configuration 3 and mode 1.
StatusView DecodeStatusReport(const HArray& report)
{
    StatusView view;
    view.report = report;
    const uint8_t configuration = report.At(1);
    view.timeConfig = configuration >> 5;
    view.voltageConfig = (configuration >> 2) & 7;
    view.mode = configuration & 3;

    // The unrounded volts, for the voltage history.
    view.voltsIn = InputVolts(report.At(3));
    view.voltsIgnition = InputVolts(report.At(4));
    view.voltsOut = OutputVolts(report.At(5));

    const uint8_t outputs = report.At(6);
    view.powerSwitchOn = outputs & 0x04;
    view.voutOn = outputs & 0x08;
    view.auxOn = outputs & 0x10;
    view.firmwareByte = report.At(23);

    // Every text as the status field table reads it, so that the window and
    // quorrelctl show the same.
    const StatusReading reading{report, std::nullopt};
    // The keys must be spelled as in the status field table; the compiler cannot catch a wrong
    // one.
    const auto text = [&](std::string_view key) { return ReadStatusField(key, reading).text; };
    StatusPanelTexts& panel = view.panel;
    panel.timeConfig = text("time_config");
    panel.voltageConfig = text("voltage_config");
    panel.mode = text("mode");
    panel.dcdcState = text("dcdc_state");
    panel.outputFlags = text("output_flags");
    panel.pinConfiguration = text("pin_configuration");
    panel.voltageFlags = text("voltage_flags");
    panel.timerFlags = text("timer_flags");
    panel.scriptStep = text("script_step");
    panel.waitTimer = text("wait_timer");
    panel.voutTimer = text("vout_timer");
    panel.vauxTimer = text("vaux_timer");
    panel.powerSwitchTimer = text("power_switch_timer");
    panel.offDelayTimer = text("off_delay_timer");
    panel.hardOffTimer = text("hard_off_timer");
    view.voltageIn = text("voltage_in");
    view.ignition = text("ignition");
    view.voltageOut = text("voltage_out");
    view.title = text("title");
    return view;
}

DecodedReport DecodeReport(const HArray& report)
{
    DecodedReport decoded;
    // Applies to every type, so a disconnect report must have the full length too.
    if (report.Length() < ReportLength)
        return decoded;
    switch (report.At(0))
    {
    case ReportStatus:
        decoded.action = ReportAction::Status;
        decoded.status = DecodeStatusReport(report);
        return decoded;
    case ReportMemoryRead:
        return DecodeMemoryReply(report);
    case ReportCommand:
        return DecodeCommandReply(report);
    case ReportDisconnect:
        // The type byte alone is not enough: without the mark in byte 1 the report is ignored.
        if (IsDisconnectReport(report))
            decoded.action = ReportAction::Disconnected;
        return decoded;
    default:
        return decoded;
    }
}
