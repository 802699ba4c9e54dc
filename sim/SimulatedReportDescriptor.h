#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/QuorrelProtocol.h"

// How long the simulated power supply declares its input reports. Full: every
// report carries 23 data bytes after its id. Short: each carries only what it
// uses (the command reply 3 data bytes, the memory-read reply 20, the status
// report all 23), as a device may declare them; both layouts still come to
// 24/24 report lengths, since the status report is the longest.
enum class ReportLayout
{
    Full,
    Short,
};

// The HID report descriptor the simulated power supply shows a real kernel:
// numbered reports, the report id being the command code (out) or the report
// type (in). Decoys may carry another number of data bytes per report (Full
// layout only).
std::vector<uint8_t> SimulatedReportDescriptor(uint8_t dataBytes = ReportLength - 1,
                                               ReportLayout layout = ReportLayout::Full);

// Bytes an input report of this id takes on the wire (id included) under layout.
size_t SimulatedInputReportSize(uint8_t reportId, ReportLayout layout);

// The report as the device sends it: cut to its declared size.
std::span<const uint8_t> AsSent(std::span<const uint8_t> report, ReportLayout layout);
