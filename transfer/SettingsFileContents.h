#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "device/QuorrelProtocol.h"
#include "model/MemoryMap.h"
#include "model/ParameterTable.h"
#include "model/ScriptStep.h"
#include "transfer/TxFile.h"

// The device memory a settings file copies: script memory, then the
// parameter block, 0x3C00-0x3FFF.
inline constexpr uint32_t SettingsFirstAddress = ProgrammableMemoryBase;
inline constexpr uint32_t SettingsEndAddress = ProgrammableMemoryEnd;
inline constexpr uint32_t SettingsLastPiece = SettingsEndAddress - MemoryChunkSize;
inline constexpr size_t SettingsMemorySize = SettingsEndAddress - SettingsFirstAddress;
using SettingsMemory = std::array<uint8_t, SettingsMemorySize>;

// An address as messages show it: "0x3C50".
std::string MemoryAddressText(uint32_t address);

// A settings file is a few kilobytes, comments included; anything far larger
// is not one, and is not read.
inline constexpr long long MaxSettingsFileSize = 1 << 20;

// A settings file read whole before an import, so that the device is touched
// only with a complete copy of its memory. The file is complete when the line
// reader (TxFile, with everything it tolerates) yields the version line and
// then exactly 64 data lines for 0x3C00, 0x3C10, ... 0x3FF0 in that order,
// each with its address and all 16 data bytes as two hexadecimal digits
// apiece, followed by nothing but blanks, and no data line after 0x3FF0.
struct SettingsFileContents
{
    enum class Verdict
    {
        Complete, // memory holds the file's 1024 bytes
        NotFound, // the file cannot be opened
        Refused,  // the file is not a complete settings file
    };
    Verdict verdict = Verdict::NotFound;
    SettingsMemory memory{};
    // Why it was not found or refused, for a person: the file, the line and what is wrong.
    std::string problem;
};

// Reads and checks the file. Only a regular file of at most
// MaxSettingsFileSize bytes is read. Opening it leaves a trace line (see OpeningTrace).
SettingsFileContents ReadSettingsFile(const std::string& fileName, OpeningTrace trace = OpeningTrace::Shown);

// The same checks on a settings file's text already read (from standard
// input, say); name stands for the file in the problem. Text longer than
// MaxSettingsFileSize is refused as a file of that size is.
SettingsFileContents ReadSettingsText(const std::string& name, std::string_view text);

// Reads a stream to its end and checks what it held as ReadSettingsText does:
// a pipe or a redirection into standard input. A terminal is refused without
// reading, and so is a stream found to hold more than MaxSettingsFileSize
// bytes (no more than one byte past it is read) or one that fails to read.
SettingsFileContents ReadSettingsStream(const std::string& name, std::FILE* stream);
