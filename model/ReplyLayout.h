#pragma once

#include <cstdint>

#include "device/QuorrelProtocol.h"
#include "support/HArray.h"

// Where the device's answers keep what: the only place that reads a report's
// bytes by position, apart from the status decoding. Byte 0 of every report
// is its type; a report shorter than a field reads that field as 0 (HArray::At).

inline bool IsReportOfType(const HArray& report, uint8_t type)
{
    return report.Length() >= 1 && report.At(0) == type;
}

// The connection's own report for a device that has gone (never sent by the device).
inline bool IsDisconnectReport(const HArray& report)
{
    return report.Length() >= 2 && report.At(0) == ReportDisconnect && report.At(1) == DisconnectedMark;
}

// A memory-read reply (also the answer to writes and erases): the address in
// bytes 1-3, low byte first, the byte count in byte 4, the data from byte 5.
inline constexpr int MemoryReplyDataOffset = 5;

inline uint32_t MemoryReplyAddress(const HArray& report)
{
    return report.At(1) | (report.At(2) << 8) | (static_cast<uint32_t>(report.At(3)) << 16);
}

inline int MemoryReplyCount(const HArray& report)
{
    return report.At(4);
}

inline uint8_t MemoryReplyByte(const HArray& report, int index)
{
    return report.At(MemoryReplyDataOffset + index);
}

// A command reply: the result in byte 1 (0 success, else the device's error
// number), the sub-code it answers in byte 2, a value in byte 3 (the
// regulator steps for the step query).
struct CommandReply
{
    uint8_t result = 0;
    uint8_t subCode = 0;
    uint8_t value = 0;
};

inline CommandReply ReadCommandReply(const HArray& report)
{
    return CommandReply{report.At(1), report.At(2), report.At(3)};
}
