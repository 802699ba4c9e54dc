#include "transfer/SettingsTransfer.h"

#include <array>
#include <cstdio>
#include <span>

#include "device/HIDQuorrel.h"
#include "model/MemoryRequests.h"
#include "model/ReplyLayout.h"
#include "support/ReplacementFile.h"
#include "transfer/BlockTransfer.h"

namespace
{
constexpr const char* LineEnd = "\r\r\n";

constexpr std::array<const char*, 5> HeaderLines = {
    "#This file is a parameter and script file for QUORREL",
    "#Can be created from the QUORREL software importing from device",
    "#DO NOT MODIFY IT MANUALLY! WRONG VALUES CAN BURN DOWN YOUR DEVICE!",
    "#version:",
    "00",
};
constexpr int RuleLength = 35;

std::string DataLine(uint32_t address, const HArray& answer)
{
    char text[4 * 18];
    int length = std::snprintf(text, sizeof text, "%02x %02x", address & 0xFF, (address >> 8) & 0xFF);
    for (int i = 0; i < static_cast<int>(MemoryChunkSize); ++i)
        length += std::snprintf(text + length, sizeof text - length, " %02x", MemoryReplyByte(answer, i));
    return std::string(text, length) + LineEnd;
}

ExportResult ExportEnds(TransferReport& report, const char* status, ExportOutcome outcome, std::string problem)
{
    report.SetStatus(status);
    return {outcome, std::move(problem)};
}

// The checked file's memory to the device: per 64 bytes an erase, then the
// four writes, each echo compared with what was sent.
ImportOutcome WriteSettings(ConnectionSource& source, Clock& clock, const SettingsMemory& memory,
                            TransferReport& report)
{
    int pieces = 0;
    for (uint32_t address = SettingsFirstAddress; address < SettingsEndAddress; address += MemoryChunkSize)
    {
        if (!source.Connection())
            return ImportOutcome::Failed;
        if (address % MemoryEraseSize == 0)
        {
            // The erase waits for some report; when one came, its answer is
            // taken out of the way of the write's echo.
            if (SendRequest(source, MemoryEraseCommand(address)) && !TakeMemoryAnswer(source, clock, std::nullopt))
                return ImportOutcome::Failed;
        }
        const std::span<const uint8_t, MemoryChunkSize> data(memory.data() + (address - SettingsFirstAddress),
                                                             MemoryChunkSize);
        SendRequest(source, MemoryWriteCommand(address, data));
        std::unique_ptr<HArray> echo = TakeMemoryAnswer(source, clock, address);
        if (!echo)
            return ImportOutcome::Failed;
        for (size_t i = 0; i < data.size(); ++i)
        {
            if (MemoryReplyByte(*echo, static_cast<int>(i)) != data[i])
                return ImportOutcome::Failed;
        }
        report.SetProgress(++pieces);
    }
    return source.Connection() ? ImportOutcome::Done : ImportOutcome::Failed;
}
} // namespace

ExportResult ExportSettings(ConnectionSource& source, Clock& clock, const std::string& fileName, TransferReport& report)
{
    report.SetStatus(ExportInProgressText);
    report.SetProgress(0);
    ReplacementFile file(fileName);
    if (!file.IsOpen())
        return ExportEnds(report, ExportErrorText, ExportOutcome::TargetRefused, file.Problem());
    std::string header;
    for (const char* line : HeaderLines)
        header += std::string(line) + LineEnd;
    header += "#" + std::string(RuleLength, '-') + LineEnd;
    file.Write(header);

    int pieces = 0;
    for (uint32_t address = SettingsFirstAddress; address < SettingsEndAddress; address += MemoryChunkSize)
    {
        // A device that went away leaves the file incomplete: the old one stays.
        if (!source.Connection())
            return ExportEnds(report, ExportErrorText, ExportOutcome::Failed, "The device went away during the export");
        SendRequest(source, MemoryReadCommand(address));
        std::unique_ptr<HArray> answer = TakeMemoryAnswer(source, clock, address);
        if (!answer)
        {
            if (!source.Connection())
                return ExportEnds(report, ExportErrorText, ExportOutcome::Failed,
                                  "The device went away during the export");
            return ExportEnds(report, ExportTimeoutText, ExportOutcome::Failed,
                              "No answer from the device to the read of " + MemoryAddressText(address));
        }
        if (!file.Write(DataLine(address, *answer)))
            return ExportEnds(report, ExportErrorText, ExportOutcome::Failed, file.Problem());
        report.SetProgress(++pieces);
    }
    if (!file.Commit())
        return ExportEnds(report, ExportErrorText, ExportOutcome::Failed, file.Problem());
    return ExportEnds(report, ExportSuccessText, ExportOutcome::Done, std::string());
}

ImportResult ImportSettings(ConnectionSource& source, Clock& clock, const std::string& fileName, TransferReport& report,
                            OpeningTrace trace)
{
    return ImportSettings(source, clock, ReadSettingsFile(fileName, trace), report);
}

ImportResult ImportSettings(ConnectionSource& source, Clock& clock, const SettingsFileContents& contents,
                            TransferReport& report)
{
    report.SetProgress(0);
    report.SetStatus(ImportInProgressText);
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
    const ImportOutcome outcome = WriteSettings(source, clock, contents.memory, report);
    if (outcome == ImportOutcome::Done)
        report.SetStatus(ImportSuccessText);
    return {outcome, std::string()};
}

bool LoadFactoryDefaults(ConnectionSource& source)
{
    if (!SendRequest(source, FactoryDefaultsCommand()))
        return false;
    if (HIDQuorrel* connection = source.Connection())
        connection->WaitForReply();
    return true;
}
