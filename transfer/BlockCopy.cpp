/*
 * Files 16-byte replies into a block by address, using per-quarter flags that Reset clears and
 * Place sets.
 */
#include "transfer/BlockCopy.h"

#include <algorithm>

#include "model/ReplyLayout.h"

void BlockCopy::Reset(uint32_t base)
{
    m_base = base;
    m_received.fill(false);
    m_bytes.fill(0);
}

bool BlockCopy::Place(uint32_t address, const HArray& reply)
{
    if (address < m_base || address >= m_base + MemoryEraseSize || (address - m_base) % MemoryChunkSize != 0)
        return false;
    // With base 0x40, address 0x70 gives quarter 3, bytes 48 to 63.
    const uint32_t quarter = (address - m_base) / MemoryChunkSize;
    for (uint32_t i = 0; i < MemoryChunkSize; ++i)
        m_bytes[quarter * MemoryChunkSize + i] = MemoryReplyByte(reply, static_cast<int>(i));
    m_received[quarter] = true;
    // A repeated last quarter returns true again while every flag is set.
    return quarter == m_received.size() - 1 && IsComplete();
}

bool BlockCopy::IsComplete() const
{
    return std::all_of(m_received.begin(), m_received.end(), [](bool received) { return received; });
}
