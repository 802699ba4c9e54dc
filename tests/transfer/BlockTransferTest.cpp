/*
 * Exercises memory requests over the fixture's link when replies are stale, late, missing or
 * corrupted, and when the connection or device is lost. Tests feed hand-built reports through
 * link.bus or set a fault there, call the transfer functions with source, then compare the result
 * with the bytes written, the supply's memory or the sleeps counted by link.replyClock. GoogleTest
 * builds a new fixture for each test, but the table-driven tests reuse one link for all their
 * rows, so each pass has to leave it ready for the next.
 */
#include <algorithm>
#include <cerrno>
#include <functional>

#include "device/QuorrelProtocol.h"
#include "tests/transfer/TransferFixture.h"
#include "transfer/BlockTransfer.h"

namespace
{
std::vector<uint8_t> MemoryReply(uint32_t address, uint8_t count, uint8_t fill)
{
    // The address goes out low byte first: 0x3C10 becomes 0x10, 0x3C, 0x00. With the count at
    // index 4, data starts at index 5.
    std::vector<uint8_t> reply = {ReportMemoryRead, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
                                  count};
    // Fills the whole rest of the report, not just count bytes, so a test can read the fill byte
    // at index 10 even from a reply whose count is 3.
    reply.resize(DeviceReportLength, fill);
    return reply;
}
} // namespace

using BlockTransfer = TransferFixture;

TEST_F(BlockTransfer, AnswerSearchSkipsStaleAndStrayReports)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<uint8_t>> queued;
        // With nullopt the search accepts a reply for whatever address and count; with an address,
        // both must fit, so a count of 8 at 0x3C10 is passed over for the later 16.
        std::optional<uint32_t> address;
        // An int rather than a byte, so that -1 stays distinct from all fill values.
        int answerFill; // fill byte of the report taken, -1: none
    };
    const Case cases[] = {
        {"stale reply for another address, then the answer",
         {MemoryReply(0x3C00, 16, 0x11), MemoryReply(0x3C10, 16, 0x22)},
         0x3C10,
         0x22},
        {"status report and a reply with count 8 first",
         {Padded({ReportStatus, 1}), MemoryReply(0x3C10, 8, 0x33), MemoryReply(0x3C10, 16, 0x44)},
         0x3C10,
         0x44},
        {"an erase takes any memory-read reply",
         {Padded({ReportCommand}), MemoryReply(0x1234, 3, 0x55)},
         std::nullopt,
         0x55},
        {"nothing that answers", {MemoryReply(0x3C00, 16, 0x66)}, 0x3C20, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const auto& report : c.queued)
            link.bus.InjectInput(link.index, report);
        ASSERT_TRUE(link.bus.AwaitReaderIdle(link.index));

        // The clock keeps counting across rows, so the wait is measured as a difference.
        const uint64_t sleepsBefore = link.replyClock.SleepCount();
        std::unique_ptr<HArray> answer = TakeMemoryAnswer(source, link.replyClock, c.address);
        if (c.answerFill < 0)
        {
            EXPECT_EQ(answer, nullptr);
            EXPECT_EQ(link.replyClock.SleepCount() - sleepsBefore, 3000u) << "waits its whole bound";
        }
        else
        {
            ASSERT_NE(answer, nullptr);
            EXPECT_EQ(answer->At(10), c.answerFill);
        }
        // An empty queue also keeps one row's leftovers out of the next row's search.
        EXPECT_EQ(link.connection->PopReport(), nullptr) << "the reports before the answer are gone";
    }
}

TEST_F(BlockTransfer, AnswerSearchWaitsForALateReply)
{
    // The answer arrives a few polls into the search.
    link.replyClock.SetSleepHook([&](uint32_t) {
        // Equality makes the hook inject a single reply, however many sleeps follow.
        if (link.replyClock.SleepCount() == 4)
            link.bus.InjectInput(link.index, MemoryReply(0x3FC0, 16, 0x77));
        link.bus.AwaitReaderIdle(link.index);
    });
    std::unique_ptr<HArray> answer = TakeMemoryAnswer(source, link.replyClock, 0x3FC0);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->At(5), 0x77);
    EXPECT_GE(link.replyClock.SleepCount(), 4u);
}

TEST_F(BlockTransfer, NoConnectionEndsTheSearchAndSendsNothing)
{
    // Only the pointer in source is cleared; link still owns the connection.
    source.connection = nullptr;
    MemoryBlock block{};
    EXPECT_EQ(TakeMemoryAnswer(source, link.replyClock, 0x3C00), nullptr);
    EXPECT_FALSE(SendBlockReads(source, 0x3FC0));
    EXPECT_FALSE(WriteBlock(source, link.replyClock, 0x3FC0, block));
    EXPECT_FALSE(ReadBlock(source, link.replyClock, 0x3FC0));
    EXPECT_TRUE(Written().empty());
    // Zero sleeps shows that the calls give up at once instead of waiting out the reply bound.
    EXPECT_EQ(link.replyClock.SleepCount(), 0u);
}

// A request that fails says why: a caller may retry a request the device
// did not take or answer, and must not once the device has gone.
TEST_F(BlockTransfer, ARequestThatFailsSaysWhy)
{
    using Result = RequestOutcome::Result;
    struct Case
    {
        const char* what;
        std::function<void()> fault;
        DeviceCommand request;
        Result result;
    };
    // The row that makes the device disappear stays last, because the end of the loop restores
    // only the connection pointer and the held replies.
    const Case cases[] = {
        {"answered", [] {}, MemoryReadCommand(0x3FC0), Result::Done},
        {"no connection", [&] { source.connection = nullptr; }, MemoryReadCommand(0x3FC0), Result::NotSent},
        {"a stall", [&] { link.bus.FailWrites(link.index, 1, EPIPE); }, MemoryReadCommand(0x3FC0), Result::NotSent},
        {"no answer", [&] { link.bus.HoldReplies(link.index, true); }, MemoryReadCommand(0x3FC0), Result::NoAnswer},
        {"gone on the way", [&] { link.bus.DisappearOnCommand(link.index, 1); }, ControlCommand(CtlScriptStart),
         Result::DeviceGone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.fault();
        EXPECT_EQ(SendRequest(source, c.request).result, c.result);
        source.connection = link.connection.get();
        link.bus.HoldReplies(link.index, false);
    }
}

TEST_F(BlockTransfer, WriteThenReadABlock)
{
    MemoryBlock block;
    // Products above 255 wrap, as 37 * 7 = 259 is stored as 3, yet all 64 bytes differ, so a
    // misplaced byte shows up.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(WriteBlock(source, link.replyClock, 0x3C40, block));
    EXPECT_EQ(Supply().ReadMemory(0x3C40, 64), std::vector<uint8_t>(block.begin(), block.end()));
    EXPECT_EQ(ReadBlock(source, link.replyClock, 0x3C40), block);

    // An echo that differs from what was written fails the write; the writes
    // after it still go out, so the erased block is not left blank.
    std::reverse(block.begin(), block.end());
    // Reversing changes every position, the first from 0 to 185, so the memory check below can't
    // pass on data left from the first write.
    Supply().CorruptNextWriteEchoes(1);
    EXPECT_FALSE(WriteBlock(source, link.replyClock, 0x3C40, block));
    EXPECT_EQ(Supply().ReadMemory(0x3C40, 64), std::vector<uint8_t>(block.begin(), block.end()));
}
