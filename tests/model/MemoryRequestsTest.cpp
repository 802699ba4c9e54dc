/*
 * Pins the exact bytes of the requests that read, erase and write device memory, and of the
 * control commands. A 64-byte block is handled in four chunks of 16, and a write is preceded by
 * one erase of the whole block. The tests compare the command lists in order, because the order of
 * erase and writes matters as much as the bytes.
 */
#include "model/MemoryRequests.h"
#include "model/ParameterTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{
using Bytes = std::vector<uint8_t>;

// The bytes run from 0x40 to 0x7F without a repeat, so a chunk taken from the wrong place in the
// block cannot match.
std::array<uint8_t, 64> NumberedBlock()
{
    std::array<uint8_t, 64> block{};
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(0x40 + i);
    return block;
}

std::vector<Bytes> AllBytes(const std::vector<DeviceCommand>& commands)
{
    std::vector<Bytes> all;
    for (const DeviceCommand& command : commands)
        all.push_back(command.Bytes());
    return all;
}
} // namespace

TEST(MemoryRequests, ParameterBlockIsReadInFourQuartersInAddressOrder)
{
    // After the code 0xA1 come the address, low byte first, and the length: C0 3F 00 is 0x3FC0 and
    // 0x10 is 16 bytes.
    EXPECT_THAT(AllBytes(BlockReadCommands(ParameterBlockBase)),
                ElementsAre(Bytes{0xA1, 0xC0, 0x3F, 0x00, 0x10}, Bytes{0xA1, 0xD0, 0x3F, 0x00, 0x10},
                            Bytes{0xA1, 0xE0, 0x3F, 0x00, 0x10}, Bytes{0xA1, 0xF0, 0x3F, 0x00, 0x10}));
}

TEST(MemoryRequests, ParameterBlockIsErasedThenWrittenQuarterByQuarter)
{
    const auto block = NumberedBlock();
    const std::vector<Bytes> sent = AllBytes(BlockWriteCommands(ParameterBlockBase, block));
    ASSERT_EQ(sent.size(), 5u);
    // A single erase covers all 0x40 = 64 bytes and must come first; sent after a write, it would
    // wipe the data just stored.
    EXPECT_EQ(sent[0], (Bytes{0xA5, 0xC0, 0x3F, 0x00, 0x40}));

    const uint8_t addressLow[] = {0xC0, 0xD0, 0xE0, 0xF0};
    for (size_t quarter = 0; quarter < 4; ++quarter)
    {
        SCOPED_TRACE(quarter);
        Bytes expected{0xA3, addressLow[quarter], 0x3F, 0x00, 0x10};
        // Quarter 2, for example, carries block bytes 32 to 47, which are 0x60 to 0x6F, to address
        // 0x3FE0.
        expected.insert(expected.end(), block.begin() + 16 * quarter, block.begin() + 16 * (quarter + 1));
        EXPECT_EQ(sent[quarter + 1], expected);
        // Padded to one output report by the link; it must fit.
        EXPECT_LE(sent[quarter + 1].size(), static_cast<size_t>(ReportLength));
    }
}

TEST(MemoryRequests, ScriptBlocksUseTheSameRequestsAtTheirOwnAddresses)
{
    struct Case
    {
        uint32_t blockAddress;
        std::array<uint8_t, 2> chunkLow[4]; // address low and middle byte of each chunk
    };
    const Case cases[] = {
        {0x3C00, {{0x00, 0x3C}, {0x10, 0x3C}, {0x20, 0x3C}, {0x30, 0x3C}}},
        {0x3CC0, {{0xC0, 0x3C}, {0xD0, 0x3C}, {0xE0, 0x3C}, {0xF0, 0x3C}}},
        {0x3F80, {{0x80, 0x3F}, {0x90, 0x3F}, {0xA0, 0x3F}, {0xB0, 0x3F}}},
    };
    const auto block = NumberedBlock();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.blockAddress);
        const std::vector<DeviceCommand> reads = BlockReadCommands(c.blockAddress);
        const std::vector<DeviceCommand> writes = BlockWriteCommands(c.blockAddress, block);
        ASSERT_EQ(reads.size(), 4u);
        ASSERT_EQ(writes.size(), 5u);
        EXPECT_EQ(writes[0].Bytes(), (Bytes{0xA5, c.chunkLow[0][0], c.chunkLow[0][1], 0x00, 0x40}));
        for (size_t chunk = 0; chunk < 4; ++chunk)
        {
            const auto [low, mid] = c.chunkLow[chunk];
            EXPECT_EQ(reads[chunk].Bytes(), (Bytes{0xA1, low, mid, 0x00, 0x10}));
            EXPECT_EQ(writes[chunk + 1].code, 0xA3);
            // The args hold just the address and the length. The 16 data bytes are kept apart from
            // them and joined on by Bytes().
            EXPECT_THAT(writes[chunk + 1].args, ElementsAre(low, mid, 0x00, 0x10));
        }
    }
}

TEST(MemoryRequests, AddressesTravelLowByteFirstInThreeBytes)
{
    const std::array<uint8_t, 16> chunk{0xDE, 0xAD, 0xBE, 0xEF};
    // The last byte is the length and not part of the address: 16 for a read here, 64 for the
    // erase below.
    EXPECT_THAT(MemoryReadCommand(0x123456).args, ElementsAre(0x56, 0x34, 0x12, 0x10));
    EXPECT_THAT(MemoryEraseCommand(0x123440).args, ElementsAre(0x40, 0x34, 0x12, 0x40));
    // The fourth address byte does not exist on the link.
    EXPECT_THAT(MemoryReadCommand(0xAB123456).args, ElementsAre(0x56, 0x34, 0x12, 0x10));

    const DeviceCommand write = MemoryWriteCommand(0x3FD0, chunk);
    // One code byte, four of address and length, and 16 of data make 21; the twelve zeros are the
    // part of chunk left unset above.
    EXPECT_THAT(write.Bytes(), ElementsAreArray({0xA3, 0xD0, 0x3F, 0x00, 0x10, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0,
                                                 0,    0,    0,    0,    0,    0,    0,    0,    0,    0}));
}

TEST(MemoryRequests, FactoryDefaultsIsAControlCommandWithTwoZeroValues)
{
    // The control code follows 0xB1, then the two values in the order they are passed, as the
    // second check shows with 0x01 and 0x2C.
    EXPECT_EQ(FactoryDefaultsCommand().Bytes(), (Bytes{0xB1, 0x0E, 0x00, 0x00}));
    EXPECT_EQ(ControlCommand(CtlSleep, 0x01, 0x2C).Bytes(), (Bytes{0xB1, 0x12, 0x01, 0x2C}));
}
