/*
 * Copies the device's settings memory to a file or a text, and a checked file back to the device.
 * Both directions go through a SettingsMemory held whole in between: an export fills it from the
 * device before any text is made, and an import has a complete copy before the first erase.
 * Requests go out one at a time, each answer taken before the next request. Helpers return an
 * outcome with a problem text for a person, while the status and the progress go to the
 * TransferReport. The connection is asked for anew on each piece, because it can disappear during
 * a transfer.
 */
#include "transfer/SettingsTransfer.h"

#include <array>
#include <cstdio>
#include <span>

#include "device/HIDQuorrel.h"
#include "model/MemoryRequests.h"
#include "model/ReplyLayout.h"
#include "model/UserTexts.h"
#include "support/ReplacementFile.h"
#include "transfer/BlockTransfer.h"

namespace
{
// TxFile::ReadLine takes both CRs and the LF as one line end, so a line written this way reads
// back without a stray CR.
constexpr const char* LineEnd = "\r\r\n";

// The lines starting with '#' are comments to the reader. The last one, "00", is not: it reads as
// a data line and is the version line that must come before the 64 memory lines.
constexpr std::array<const char*, 5> HeaderLines = {
    "#This file is a parameter and script file for QUORREL",
    "#Can be created from the QUORREL software importing from device",
    "#DO NOT MODIFY IT MANUALLY! WRONG VALUES CAN BURN DOWN YOUR DEVICE!",
    "#version:",
    "00",
};
constexpr int RuleLength = 35;

// The address goes first, low byte before high, then the data: the line for 0x3C50 starts "50 3c".
// Two digits and one separator per byte match the groups of three that TxFile::ParseDataLine steps
// through.
std::string DataLine(uint32_t address, std::span<const uint8_t, MemoryChunkSize> bytes)
{
    // 18 bytes of at most three characters and the terminating null need 54 of these 72.
    char text[4 * 18];
    int length = std::snprintf(text, sizeof text, "%02x %02x", address & 0xFF, (address >> 8) & 0xFF);
    for (const uint8_t byte : bytes)
        length += std::snprintf(text + length, sizeof text - length, " %02x", byte);
    return std::string(text, length) + LineEnd;
}

// Sets the status and builds the result in one step, so that an export's end always reports both.
ExportResult ExportEnds(TransferReport& report, const char* status, ExportOutcome outcome, std::string problem)
{
    report.SetStatus(status);
    return {outcome, std::move(problem)};
}

// Why a transfer stopped, worded for the person who started it; the window
// and quorrelctl both show these beside the status text.
bool DeviceLost(ConnectionSource& source)
{
    // The connection object can outlive the device, so a missing object and DeviceGone() both
    // count as lost.
    HIDQuorrel* connection = source.Connection();
    return !connection || connection->DeviceGone();
}

std::string DeviceLostProblem(const char* transfer)
{
    return std::string("The device went away during the ") + transfer;
}

std::string NoAnswerProblem(const char* request, uint32_t address)
{
    return std::string(NoAnswerText) + " to the " + request + " of " + MemoryAddressText(address);
}

// A device that is still there but did not answer, or one that went away
// meanwhile (the window tears its connection down only later).
std::string MissingAnswerProblem(ConnectionSource& source, const char* transfer, const char* request, uint32_t address)
{
    return DeviceLost(source) ? DeviceLostProblem(transfer) : NoAnswerProblem(request, address);
}

ImportResult ImportFails(std::string problem)
{
    return {ImportOutcome::Failed, std::move(problem)};
}

// The checked file's memory to the device: per 64 bytes an erase, then the
// four writes, each echo compared with what was sent.
ImportResult WriteSettings(ConnectionSource& source, Clock& clock, const SettingsMemory& memory, TransferReport& report)
{
    int pieces = 0;
    for (uint32_t address = SettingsFirstAddress; address < SettingsEndAddress; address += MemoryChunkSize)
    {
        // Checked before the piece is sent, so a lost connection is reported as such and not as a
        // missing answer.
        if (!source.Connection())
            return ImportFails(DeviceLostProblem("import"));
        // True for 0x3C00, 0x3C40 and so on: the erase has to precede the first write of its 64
        // bytes, or it would wipe pieces already stored.
        if (address % MemoryEraseSize == 0)
        {
            // The erase waits for some report; when one came, its answer is
            // taken out of the way of the write's echo.
            if (SendRequest(source, MemoryEraseCommand(address)) && !TakeMemoryAnswer(source, clock, std::nullopt))
                return ImportFails(MissingAnswerProblem(source, "import", "erase", address));
        }
        const std::span<const uint8_t, MemoryChunkSize> data(memory.data() + (address - SettingsFirstAddress),
                                                             MemoryChunkSize);
        // The result of the send is not looked at; the piece counts as written once its echo has
        // come and matches.
        SendRequest(source, MemoryWriteCommand(address, data));
        std::unique_ptr<HArray> echo = TakeMemoryAnswer(source, clock, address);
        if (!echo)
            return ImportFails(MissingAnswerProblem(source, "import", "write", address));
        for (size_t i = 0; i < data.size(); ++i)
        {
            // The problem names the exact byte: a difference at i = 3 in the piece at 0x3C50 is
            // reported at 0x3C53.
            if (MemoryReplyByte(*echo, static_cast<int>(i)) != data[i])
                return ImportFails("The device stored other bytes at " +
                                   MemoryAddressText(address + static_cast<uint32_t>(i)) + " than the file holds");
        }
        report.SetProgress(++pieces);
    }
    // A connection lost after the last echo still makes the import fail.
    if (!source.Connection())
        return ImportFails(DeviceLostProblem("import"));
    return {ImportOutcome::Done, std::string()};
}

// The device memory a settings file copies, 16 bytes at a time, each read's
// answer taken only for its own address. Done (with no status set yet) when
// all of it came; otherwise the export's failure, its status set.
ExportResult ReadSettingsMemory(ConnectionSource& source, Clock& clock, SettingsMemory& memory, TransferReport& report)
{
    int pieces = 0;
    for (uint32_t address = SettingsFirstAddress; address < SettingsEndAddress; address += MemoryChunkSize)
    {
        // A device that went away leaves the copy incomplete: nothing is written.
        if (!source.Connection())
            return ExportEnds(report, ExportErrorText, ExportOutcome::Failed, DeviceLostProblem("export"));
        SendRequest(source, MemoryReadCommand(address));
        std::unique_ptr<HArray> answer = TakeMemoryAnswer(source, clock, address);
        if (!answer)
        {
            // With the connection gone the status is the general error. If the object is still
            // there the status is the timeout, though the problem may still say that the device
            // went away, when DeviceGone() is true.
            if (!source.Connection())
                return ExportEnds(report, ExportErrorText, ExportOutcome::Failed, DeviceLostProblem("export"));
            return ExportEnds(report, ExportTimeoutText, ExportOutcome::Failed,
                              MissingAnswerProblem(source, "export", "read", address));
        }
        // Memory offsets count from 0x3C00: byte 2 of the answer for 0x3C50 lands at index 0x52.
        for (int i = 0; i < static_cast<int>(MemoryChunkSize); ++i)
            memory[address - SettingsFirstAddress + static_cast<uint32_t>(i)] = MemoryReplyByte(*answer, i);
        report.SetProgress(++pieces);
    }
    return {ExportOutcome::Done, std::string()};
}
} // namespace

// The rule line is the sixth header line, '#' and 35 dashes, which the reader skips as a comment.
std::string SettingsFileText(const SettingsMemory& memory)
{
    std::string text;
    for (const char* line : HeaderLines)
        text += std::string(line) + LineEnd;
    text += "#" + std::string(RuleLength, '-') + LineEnd;
    for (uint32_t address = SettingsFirstAddress; address < SettingsEndAddress; address += MemoryChunkSize)
        text += DataLine(address, std::span<const uint8_t, MemoryChunkSize>(
                                      memory.data() + (address - SettingsFirstAddress), MemoryChunkSize));
    return text;
}

ExportResult ExportSettings(ConnectionSource& source, Clock& clock, const std::string& fileName, TransferReport& report)
{
    report.SetStatus(ExportInProgressText);
    report.SetProgress(0);
    // Opened before the first read request, so a target that cannot be made ends the export with
    // nothing sent.
    ReplacementFile file(fileName);
    if (!file.IsOpen())
        return ExportEnds(report, ExportErrorText, ExportOutcome::TargetRefused, file.Problem());
    SettingsMemory memory;
    // The failure's status is already set, and returning without Commit() keeps the old file in
    // place.
    if (ExportResult read = ReadSettingsMemory(source, clock, memory, report); !read)
        return read;
    // Commit() runs only after a successful Write(); the problem text comes from the file
    // whichever of the two failed.
    if (!file.Write(SettingsFileText(memory)) || !file.Commit())
        return ExportEnds(report, ExportErrorText, ExportOutcome::Failed, file.Problem());
    return ExportEnds(report, ExportSuccessText, ExportOutcome::Done, std::string());
}

ExportResult ExportSettingsText(ConnectionSource& source, Clock& clock, std::string& text, TransferReport& report)
{
    report.SetStatus(ExportInProgressText);
    report.SetProgress(0);
    SettingsMemory memory;
    if (ExportResult read = ReadSettingsMemory(source, clock, memory, report); !read)
        return read;
    text = SettingsFileText(memory);
    return ExportEnds(report, ExportSuccessText, ExportOutcome::Done, std::string());
}

ImportResult ImportSettings(ConnectionSource& source, Clock& clock, const std::string& fileName, TransferReport& report,
                            OpeningTrace trace)
{
    // The file is read and checked in full before the other overload touches the report or the
    // device.
    return ImportSettings(source, clock, ReadSettingsFile(fileName, trace), report);
}

ImportResult ImportSettings(ConnectionSource& source, Clock& clock, const SettingsFileContents& contents,
                            TransferReport& report)
{
    report.SetProgress(0);
    report.SetStatus(ImportInProgressText);
    // Complete is the one verdict that gets past this switch to the device.
    switch (contents.verdict)
    {
    case SettingsFileContents::Verdict::NotFound:
        report.SetStatus(ImportFileNotFoundText);
        return {ImportOutcome::FileNotFound, contents.problem};
    case SettingsFileContents::Verdict::Refused:
        report.SetStatus(ImportFileErrorText);
        return {ImportOutcome::FileRefused, contents.problem};
    case SettingsFileContents::Verdict::Complete:
        break;
    }
    ImportResult result = WriteSettings(source, clock, contents.memory, report);
    if (result.outcome == ImportOutcome::Done)
        report.SetStatus(ImportSuccessText);
    // A failed write sets no status here: the in-progress text stands, and the caller has the
    // outcome and the problem to go by.
    return result;
}

// True means that the request was sent, not that an answer came: the result of the wait is not
// passed on.
bool LoadFactoryDefaults(ConnectionSource& source)
{
    if (!SendRequest(source, FactoryDefaultsCommand()))
        return false;
    // Asked for again after the send, since the connection may be gone by then.
    if (HIDQuorrel* connection = source.Connection())
        connection->WaitForReply();
    return true;
}
