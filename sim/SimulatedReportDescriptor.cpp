#include "sim/SimulatedReportDescriptor.h"

#include <algorithm>

namespace
{
constexpr uint8_t FullDataBytes = ReportLength - 1;

// Data bytes of each input report in the short layout: the command reply is
// result, sub-code and value; the memory-read reply address (3), count and 16 bytes.
uint8_t ShortDataBytes(uint8_t reportId)
{
    switch (reportId)
    {
    case ReportCommand:
        return 3;
    case ReportMemoryRead:
        return 20;
    default:
        return FullDataBytes;
    }
}

// One vendor-defined report: report count, report id, usage, and main item
// 0x81 (input) or 0x91 (output).
void AddReport(std::vector<uint8_t>& descriptor, uint8_t id, uint8_t dataBytes, uint8_t main)
{
    const uint8_t items[] = {0x95, dataBytes, 0x85, id, 0x09, 0x01, main, 0x02};
    descriptor.insert(descriptor.end(), std::begin(items), std::end(items));
}
} // namespace

std::vector<uint8_t> SimulatedReportDescriptor(uint8_t dataBytes, ReportLayout layout)
{
    std::vector<uint8_t> descriptor = {
        0x06, 0x00, 0xFF, // usage page: vendor defined
        0x09, 0x01,       // usage 1
        0xA1, 0x01,       // collection: application
        0x15, 0x00,       // logical minimum 0
        0x26, 0xFF, 0x00, // logical maximum 255
        0x75, 0x08,       // report size: 8 bits
    };
    for (const uint8_t id : {ReportStatus, ReportMemoryRead, ReportCommand})
        AddReport(descriptor, id, layout == ReportLayout::Short ? ShortDataBytes(id) : dataBytes, 0x81);
    for (const uint8_t id : {CmdStatusRequest, CmdMemoryRead, CmdMemoryWrite, CmdMemoryErase, CmdControl})
        AddReport(descriptor, id, dataBytes, 0x91);
    descriptor.push_back(0xC0); // end collection
    return descriptor;
}

size_t SimulatedInputReportSize(uint8_t reportId, ReportLayout layout)
{
    return 1u + (layout == ReportLayout::Short ? ShortDataBytes(reportId) : FullDataBytes);
}

std::span<const uint8_t> AsSent(std::span<const uint8_t> report, ReportLayout layout)
{
    if (report.empty())
        return report;
    return report.first(std::min(report.size(), SimulatedInputReportSize(report[0], layout)));
}
