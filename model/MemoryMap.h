#pragma once

#include <cstdint>

// The device memory this program reads and writes, 0x3C00 up to 0x3FFF: the
// script's 60 steps of 16 bytes from 0x3C00, then the 64-byte parameter block
// at 0x3FC0. Everything else that names an address derives it from here.
inline constexpr uint32_t ScriptMemoryBase = 0x3C00;
inline constexpr uint32_t ParameterBlockBase = 0x3FC0;
inline constexpr int ParameterBlockSize = 64; // also the device's erase unit

inline constexpr uint32_t ProgrammableMemoryBase = ScriptMemoryBase;
inline constexpr uint32_t ProgrammableMemoryEnd = ParameterBlockBase + ParameterBlockSize; // one past the last byte
inline constexpr uint32_t ProgrammableMemorySize = ProgrammableMemoryEnd - ProgrammableMemoryBase;
