/*
 * Tests how HIDQuorrel writes commands, waits for answers and queues incoming reports, on the link
 * LinkFixture opens. The test's thread sends and pops, while the device's reader thread delivers
 * reports into the connection's queue. A waiting command polls by sleeping on replyClock, so the
 * sleep count is the number of polls, and a sleep hook can make something happen at a chosen poll.
 * Replies have to be held before a command is sent for its wait to go unanswered. Popped reports
 * belong to the caller.
 */
#include "device/HIDQuorrel.h"

#include <atomic>

#include <gtest/gtest.h>

#include "device/QuorrelProtocol.h"
#include "tests/device/LinkFixture.h"

namespace
{
const std::vector<uint8_t> StatusBytes = Padded({ReportStatus, 0x01});
const std::vector<uint8_t> DisconnectBytes = Padded({ReportDisconnect, DisconnectedMark});
} // namespace

class HIDQuorrelTest : public ::testing::Test, public LinkFixture
{
};

TEST_F(HIDQuorrelTest, EveryCommandIsWrittenAsOneZeroFilledReport)
{
    std::vector<uint8_t> data(16);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0xD0 + i);

    struct Case
    {
        std::function<bool()> send;
        std::vector<uint8_t> written;
    };
    // An argument gives its low byte: 0x133 is written as 0x33. The expected rows list just the
    // leading bytes, the command code and its arguments, and Padded supplies the zeros up to the
    // report length.
    const Case cases[] = {
        {[&] { return connection->SendCommand(CmdStatusRequest); }, {0x81}},
        {[&] {
             return connection->SendCommand(CmdControl, {CtlSleep, 0x05, 0xA0});
         },
         {0xB1, 0x12, 0x05, 0xA0}},
        {[&] {
             return connection->SendCommand(CmdControl, {CtlSetOutputVoltage, 0x133, 0});
         },
         {0xB1, 0x06, 0x33, 0x00}},
        {[&] {
             return connection->SendCommand(CmdMemoryRead, {0xC0, 0x3F, 0, 16});
         },
         {0xA1, 0xC0, 0x3F, 0x00, 0x10}},
        {[&] {
             return connection->SendCommand(CmdMemoryErase, {0xC0, 0x3F, 0, 64});
         },
         {0xA5, 0xC0, 0x3F, 0x00, 0x40}},
    };
    for (const auto& c : cases)
    {
        const size_t before = bus.WrittenReports(index).size();
        EXPECT_TRUE(c.send());
        const auto written = bus.WrittenReports(index);
        ASSERT_EQ(written.size(), before + 1);
        EXPECT_EQ(written.back(), Padded(c.written));
    }

    EXPECT_TRUE(connection->SendCommandWithData(CmdMemoryWrite, data, {0xC0, 0x3F, 0, 16}));
    std::vector<uint8_t> write = {0xA3, 0xC0, 0x3F, 0x00, 0x10};
    write.insert(write.end(), data.begin(), data.end());
    EXPECT_EQ(bus.WrittenReports(index).back(), Padded(write));
}

TEST_F(HIDQuorrelTest, CommandLongerThanTheReportIsRefusedUnwritten)
{
    // With the code and four arguments in front, 24 data bytes need 29, more than one report
    // holds; the command is dropped whole, not cut or split.
    const std::vector<uint8_t> data(24);
    EXPECT_FALSE(connection->SendCommandWithData(CmdMemoryWrite, data, {0xC0, 0x3F, 0, 16}));
    EXPECT_TRUE(bus.WrittenReports(index).empty());
}

TEST_F(HIDQuorrelTest, ReplyWaitEndsAtOnceWhenAReportAlreadyArrived)
{
    // Right after the connection is made the mark says "no report yet".
    bus.InjectInput(index, StatusBytes);
    // The reader delivers on its own thread, so the first wait may take several tries. The sleep
    // count is read afterwards, and the second wait must return on the mark the report already
    // left.
    ASSERT_TRUE(Eventually([&] { return connection->WaitForReply(); }));
    const uint64_t sleeps = replyClock.SleepCount();
    EXPECT_TRUE(connection->WaitForReply());
    EXPECT_EQ(replyClock.SleepCount(), sleeps);
}

TEST_F(HIDQuorrelTest, MemoryReadToASilentDeviceFailsAfter3001Polls)
{
    bus.HoldReplies(index, true);
    EXPECT_FALSE(connection->SendCommand(CmdMemoryRead, {0xC0, 0x3F, 0, 16}));
    // 3001 sleeps of 5 ms make 15005 ms of virtual time. Giving up does not cancel the request, so
    // the answer released later still reaches the queue.
    EXPECT_EQ(replyClock.SleepCount(), 3001u);
    EXPECT_EQ(replyClock.NowMs(), 3001u * 5);

    // The late answer is queued like any other report.
    bus.ReleaseHeldReplies(index);
    const auto reports = TakeReports(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][0], ReportMemoryRead);
}

TEST_F(HIDQuorrelTest, AnyReportEndsTheWaitAndTheLaterAnswerIsQueuedToo)
{
    bus.HoldReplies(index, true);
    replyClock.SetSleepHook([&](uint32_t) {
        if (replyClock.SleepCount() != 3)
            return;
        // A status report answering an earlier request arrives now; the
        // reader blocks in its next read only once it has handed it over.
        bus.InjectInput(index, StatusBytes);
        // Waiting for the reader inside the hook puts the report in place before the next check,
        // so the wait ends after the third sleep and not at some later one.
        EXPECT_TRUE(bus.AwaitReaderIdle(index));
    });
    // True says that some report came, not that the memory was read: the real answer is still held
    // at this point, so a caller has to look at the report type.
    EXPECT_TRUE(connection->SendCommand(CmdMemoryRead, {0xC0, 0x3F, 0, 16}));
    EXPECT_EQ(replyClock.SleepCount(), 3u);

    bus.ReleaseHeldReplies(index);
    const auto reports = TakeReports(2);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], StatusBytes);
    EXPECT_EQ(reports[1][0], ReportMemoryRead);
}

TEST_F(HIDQuorrelTest, ControlCommandsDoNotWait)
{
    bus.HoldReplies(index, true);
    EXPECT_TRUE(connection->SendCommand(CmdControl, {CtlConnectInit, 0, 0}));
    EXPECT_TRUE(connection->SendCommand(CmdStatusRequest));
    EXPECT_EQ(replyClock.SleepCount(), 0u);
}

TEST_F(HIDQuorrelTest, UnplugQueuesOneDisconnectReportInArrivalOrder)
{
    bus.InjectInput(index, StatusBytes);
    // The status report must be queued before the unplug, or the order checked below would depend
    // on the reader's timing.
    ASSERT_TRUE(Eventually([&] { return connection->WaitForReply(); }));

    bus.Unplug(index);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(connection->SendCommand(CmdStatusRequest));
    EXPECT_FALSE(device->IsOpen());
    // A report the reader completed afterwards still queues behind it.
    connection->OnReport(HArray(24, StatusBytes.data()));

    const auto reports = TakeReports(3);
    EXPECT_EQ(reports, (std::vector<std::vector<uint8_t>>{StatusBytes, DisconnectBytes, StatusBytes}));
    EXPECT_EQ(connection->PopReport(), nullptr);
}

TEST_F(HIDQuorrelTest, AWaitForAGoneDeviceEndsAtOnceWithoutAnAnswer)
{
    bus.Unplug(index);
    EXPECT_FALSE(connection->SendCommand(CmdStatusRequest)); // marks "waiting", then queues the disconnect
    const uint64_t sleeps = replyClock.SleepCount();
    EXPECT_FALSE(connection->WaitForReply()); // the disconnect report is no answer
    EXPECT_EQ(replyClock.SleepCount(), sleeps);
}

TEST_F(HIDQuorrelTest, AnUnplugDuringAReplyWaitEndsItAndIsReportedOnce)
{
    // The device goes while a memory read waits for its answer; only the
    // reader can see it, since nothing is written meanwhile.
    bus.HoldReplies(index, true);
    replyClock.SetSleepHook([&](uint32_t) {
        if (replyClock.SleepCount() != 2)
            return;
        bus.Unplug(index);
        // Waits until the loss has been noticed, so the check after the second sleep already sees
        // it.
        Eventually([&] { return connection->DeviceGone(); });
    });
    EXPECT_FALSE(connection->SendCommand(CmdMemoryRead, {0xC0, 0x3F, 0, 16}));
    EXPECT_EQ(replyClock.SleepCount(), 2u); // not a poll more
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(TakeReports(1), std::vector<std::vector<uint8_t>>{DisconnectBytes});

    // Writes that fail afterwards add nothing.
    EXPECT_FALSE(connection->SendCommand(CmdStatusRequest));
    EXPECT_EQ(connection->PopReport(), nullptr);
}

TEST_F(HIDQuorrelTest, DestroyingConnectionsWhileTheReaderDeliversNeverCrashes)
{
    std::vector<uint8_t> flood;
    for (int i = 0; i < 20; ++i)
    {
        const auto report = Padded({ReportStatus, static_cast<uint8_t>(i)});
        flood.insert(flood.end(), report.begin(), report.end());
    }
    for (int round = 0; round < 60; ++round)
    {
        // The device and its reader stay alive while the connection is destroyed and replaced, so
        // a delivery may be under way at this moment. Over 60 rounds the two threads can meet at
        // varying points.
        connection.reset();
        bus.InjectInput(index, flood);
        connection = std::make_unique<HIDQuorrel>(device.get(), replyClock);
        std::this_thread::yield();
    }
    // The last connection still receives, in order, what the device sends.
    bus.InjectInput(index, DisconnectBytes);
    // The disconnect report marks the end of the flood. One report is popped per try, its type is
    // read before the delete, and deleting null when the queue is empty does nothing.
    EXPECT_TRUE(Eventually([&] {
        HArray* report = connection->PopReport();
        const bool last = report != nullptr && report->At(0) == ReportDisconnect;
        delete report;
        return last;
    }));
}

TEST_F(HIDQuorrelTest, TheFirstQueuedReportIsToldOnceAndIsInTheQueueByThen)
{
    struct Case
    {
        const char* what;
        std::function<void()> deliver;
        uint64_t deliveries;
        uint8_t firstType;
    };
    const Case cases[] = {
        {"two reports from the device",
         [&] {
             // Two reports joined into one input; the reader still has to deliver them separately,
             // hence two deliveries for one call of the hook.
             std::vector<uint8_t> two = StatusBytes;
             two.insert(two.end(), StatusBytes.begin(), StatusBytes.end());
             bus.InjectInput(index, two);
         },
         2, ReportStatus},
        {"the device gone", [&] { bus.Unplug(index); }, 1, ReportDisconnect}, // last: it stays unplugged
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::atomic<HIDQuorrel*> made{nullptr};
        std::atomic<int> told{0};
        std::atomic<uint64_t> queuedWhenTold{0};
        // Assigning the new connection directly would build it before the old one is destroyed,
        // leaving two on the device for a moment.
        connection.reset();
        connection = std::make_unique<HIDQuorrel>(device.get(), replyClock, [&] {
            ++told;
            queuedWhenTold = made.load()->Deliveries();
        });
        // Stored before anything is delivered, since the hook dereferences made and would
        // otherwise find null.
        made = connection.get();

        c.deliver();
        // The hook runs after the reader has counted the delivery.
        ASSERT_TRUE(Eventually([&] { return told > 0 && connection->Deliveries() == c.deliveries; }));
        if (bus.IsPlugged(index))
        {
            ASSERT_TRUE(bus.AwaitReaderIdle(index)); // done with the second report too
        }
        EXPECT_EQ(told, 1);
        EXPECT_EQ(queuedWhenTold, 1u);
        const auto queued = TakeReports(c.deliveries);
        ASSERT_EQ(queued.size(), c.deliveries);
        EXPECT_EQ(queued.front()[0], c.firstType);
    }
}
