#include "device/HIDDevice.h"

#include <gtest/gtest.h>

#include "device/HIDInterface.h"
#include "device/QuorrelProtocol.h"
#include "tests/device/LinkFixture.h"

namespace
{
// Records what the device hands over, in order.
class RecordingReceiver : public HIDInterface
{
public:
    explicit RecordingReceiver(HIDDevice* device) : HIDInterface(device) { Attach(); }
    ~RecordingReceiver() override { Detach(); }

    bool OnReport(const HArray& report) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(Bytes(report));
        return true;
    }
    bool OnDeviceGone() override
    {
        ++goneCalls;
        return true;
    }
    std::vector<std::vector<uint8_t>> Reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    std::atomic<int> goneCalls{0};

private:
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_reports;
};

std::vector<uint8_t> Sequence(uint8_t first, size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}
} // namespace

class HIDDeviceTest : public ::testing::Test
{
protected:
    ManualClock clock;
    SimulatedHidBus bus{clock};
    int index = bus.AddPowerSupply();

    void SetUp() override { LetThreadsRun(clock); }

    std::unique_ptr<HIDDevice> OpenDevice()
    {
        return std::make_unique<HIDDevice>(new HIDDescriptor(bus.Enumerate().devices.at(0)), bus, clock);
    }
};

TEST_F(HIDDeviceTest, ChunksAreReassembledIntoWholeReports)
{
    const std::vector<uint8_t> stream = Sequence(1, 48);
    const std::vector<uint8_t> first(stream.begin(), stream.begin() + 24);
    const std::vector<uint8_t> second(stream.begin() + 24, stream.end());
    const std::vector<std::vector<size_t>> chunkings = {
        {24, 24},
        {12, 12, 12, 12},
        {10, 20, 18}, // the last 6 bytes of the 20 begin the second report
        {1, 23, 23, 1},
    };
    for (const auto& chunks : chunkings)
    {
        bus.SetChunkSizes(index, chunks);
        auto device = OpenDevice();
        RecordingReceiver receiver(device.get());
        bus.InjectInput(index, stream);
        ASSERT_TRUE(Eventually([&] { return receiver.Reports().size() >= 2; })) << chunks.size();
        EXPECT_EQ(receiver.Reports(), (std::vector<std::vector<uint8_t>>{first, second})) << chunks.size();
    }
}

TEST_F(HIDDeviceTest, ReportsWithoutReceiverAreDroppedWholly)
{
    auto device = OpenDevice();
    bus.InjectInput(index, Sequence(0, 24));
    // Nobody listens; the reader must still finish that report and start
    // afresh. It blocks in its next read once the report is dealt with.
    ASSERT_TRUE(bus.AwaitReaderIdle(index));
    RecordingReceiver receiver(device.get());
    bus.InjectInput(index, Sequence(100, 24));
    ASSERT_TRUE(Eventually([&] { return !receiver.Reports().empty(); }));
    EXPECT_EQ(receiver.Reports().front(), Sequence(100, 24));
}

TEST_F(HIDDeviceTest, WritePadsToTheOutputReportLength)
{
    auto device = OpenDevice();
    const uint8_t command[] = {0xB1, 0x03, 0x01, 0x00, 0x7E};
    EXPECT_TRUE(device->Write(HArray(5, command)));
    EXPECT_EQ(bus.WrittenReports(index).back(), Padded({0xB1, 0x03, 0x01, 0x00, 0x7E}));

    // Given in parts, laid one after the other, an empty part included.
    const std::span<const uint8_t> whole(command);
    EXPECT_TRUE(device->Write({whole.first(1), {}, whole.subspan(1, 2), whole.subspan(3)}));
    EXPECT_EQ(bus.WrittenReports(index).back(), Padded({0xB1, 0x03, 0x01, 0x00, 0x7E}));

    // One byte too many for the report: refused, nothing written.
    const size_t written = bus.WrittenReports(index).size();
    const std::vector<uint8_t> filler(Padded({}).size(), 0x55);
    EXPECT_FALSE(device->Write({whole.first(1), std::span<const uint8_t>(filler)}));
    EXPECT_EQ(bus.WrittenReports(index).size(), written);
}

TEST_F(HIDDeviceTest, DeviceGoneIsReportedOncePerOpening)
{
    auto device = OpenDevice();
    RecordingReceiver receiver(device.get());
    ASSERT_TRUE(device->IsOpen());
    bus.Unplug(index);
    const uint8_t status[] = {CmdStatusRequest};
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(device->Write(HArray(1, status)));
    // The reader may be the one that finds the loss and still be telling the
    // receiver when the writes return; once it has ended, all is told.
    ASSERT_TRUE(Eventually([&] { return device->IsStopped(); }));
    EXPECT_EQ(receiver.goneCalls, 1);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_TRUE(device->IsReading()); // gone, not closed: the reader idles until the device is destroyed
}

TEST_F(HIDDeviceTest, AReplugUnderTheSamePathIsSeenWhenAsked)
{
    auto device = OpenDevice();
    RecordingReceiver receiver(device.get());
    EXPECT_TRUE(device->ConfirmPresent());
    // Out and back in: asked before or after the reader has seen it, the
    // device is gone, and the receiver hears of it once.
    bus.Unplug(index);
    bus.Plug(index);
    EXPECT_FALSE(device->ConfirmPresent());
    EXPECT_FALSE(device->IsOpen());
    EXPECT_TRUE(Eventually([&] { return device->IsStopped(); })) << "the reader ends: nothing can come any more";
    EXPECT_FALSE(device->ConfirmPresent());
    EXPECT_EQ(receiver.goneCalls, 1);
}

TEST_F(HIDDeviceTest, DeviceThatCannotBeOpenedIsReturnedFailed)
{
    HidDeviceInfo info = bus.Enumerate().devices.at(0);
    info.path = "sim:no-such-device";
    HIDDevice device(new HIDDescriptor(info), bus, clock);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(device.IsReading());
    const uint8_t status[] = {CmdStatusRequest};
    EXPECT_FALSE(device.Write(HArray(1, status)));
    device.Close(); // nothing to close
    EXPECT_TRUE(device.IsReading());
}

TEST_F(HIDDeviceTest, CloseStopsABlockedReaderAndReleasesThePort)
{
    auto device = OpenDevice();
    device->Close();
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(device->IsReading());
    EXPECT_TRUE(device->IsStopped());
    const uint8_t status[] = {CmdStatusRequest};
    EXPECT_FALSE(device->Write(HArray(1, status)));
    EXPECT_TRUE(bus.WrittenReports(index).empty());
}

TEST_F(HIDDeviceTest, GoneDeviceReleasesItsPortWhenDestroyed)
{
    auto device = OpenDevice();
    bus.Unplug(index);
    const uint8_t status[] = {CmdStatusRequest};
    EXPECT_FALSE(device->Write(HArray(1, status)));
    device.reset();
    EXPECT_EQ(bus.OpenPortCount(index), 0);
}

// Two parts of one program may hold the memory lock together (a panel's reads
// and a save); another program gets it only once both have let go.
TEST_F(HIDDeviceTest, TheMemoryLockGoesWithItsLastHolderInTheProgram)
{
    auto device = OpenDevice();
    auto other = OpenDevice();
    ASSERT_EQ(device->TryLockMemory(), HidLockResult::Taken);
    ASSERT_EQ(device->TryLockMemory(), HidLockResult::Taken);
    EXPECT_EQ(other->TryLockMemory(), HidLockResult::Busy);
    device->UnlockMemory();
    EXPECT_EQ(other->TryLockMemory(), HidLockResult::Busy) << "one holder is still at work";
    device->UnlockMemory();
    device->UnlockMemory(); // one too many changes nothing
    EXPECT_EQ(other->TryLockMemory(), HidLockResult::Taken);
    EXPECT_EQ(device->TryLockMemory(), HidLockResult::Busy);
    other->Close();
    EXPECT_EQ(device->TryLockMemory(), HidLockResult::Taken) << "the lock went with the port";
}

// A program that has just taken the memory lock waits until every report the
// port already held (another program's answers, on a real device) is in its
// queue, where it can be set aside before its own requests go out.
TEST(HIDDeviceInput, AwaitInputHandedOnEndsWithEveryReportThePortHeldQueued)
{
    LinkFixture link;
    link.bus.HoldReplies(link.index, true);
    const uint8_t status[] = {CmdStatusRequest};
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(link.device->Write(HArray(1, status)));
    link.bus.ReleaseHeldReplies(link.index);
    EXPECT_TRUE(link.device->AwaitInputHandedOn(link.replyClock, 1000));
    EXPECT_EQ(link.connection->Deliveries(), 5u);
    link.device->Close();
    EXPECT_TRUE(link.device->AwaitInputHandedOn(link.replyClock, 1000)) << "a closed device hands nothing more on";
}

// A monitor that asks once a cycle rests the reader: the answer waits in the
// port, and the monitor's own next wake-up reads it and hands it on whole,
// however the link splits it.
TEST(HIDDeviceRestingReader, AnAnswerWaitsInThePortUntilTheOwnerHandsItOn)
{
    for (const std::vector<size_t>& chunks : {std::vector<size_t>{}, std::vector<size_t>{10, 14}})
    {
        LinkFixture link;
        link.bus.SetChunkSizes(link.index, chunks);
        ASSERT_TRUE(link.device->HoldReader());
        ASSERT_TRUE(link.connection->SendCommand(CmdStatusRequest));
        EXPECT_GT(link.bus.PendingInput(link.index), 0u) << chunks.size();
        EXPECT_EQ(link.connection->Deliveries(), 0u) << chunks.size();

        EXPECT_EQ(link.device->HandOnWaitingInput(), 1) << chunks.size();
        EXPECT_EQ(link.bus.PendingInput(link.index), 0u) << chunks.size();
        std::unique_ptr<HArray> report(link.connection->PopReport());
        ASSERT_TRUE(report) << chunks.size();
        EXPECT_EQ(report->At(0), ReportStatus) << chunks.size();
        EXPECT_EQ(link.device->HandOnWaitingInput(), 0) << "nothing more waits";

        link.device->Close(); // a resting reader ends with the device
        EXPECT_TRUE(link.device->IsStopped()) << chunks.size();
    }
}

// A monitor takes its one answer a cycle straight from the port into a
// buffer of its own: that report is not queued, and the others around it
// are, in their order, whole however the link splits them.
TEST(HIDDeviceRestingReader, TheOwnerTakesOneReportFromThePortAndHandsOnTheOthers)
{
    for (const std::vector<size_t>& chunks : {std::vector<size_t>{}, std::vector<size_t>{10, 14}})
    {
        SCOPED_TRACE(chunks.size());
        LinkFixture link;
        link.bus.SetChunkSizes(link.index, chunks);
        ASSERT_TRUE(link.device->HoldReader());
        ASSERT_TRUE(link.connection->SendCommand(CmdControl, {CtlRegulatorSteps, 0, 0}));
        ASSERT_TRUE(link.connection->SendCommand(CmdStatusRequest));
        ASSERT_TRUE(link.connection->SendCommand(CmdStatusRequest));
        ASSERT_TRUE(link.connection->SendCommand(CmdControl, {CtlRegulatorSteps, 0, 0}));

        std::vector<uint8_t> offered; // each report's type, in the order shown
        std::vector<uint8_t> taken;
        const int handedOn = link.device->HandOnWaitingInput([&](const HArray& report) {
            offered.push_back(report.At(0));
            if (report.At(0) != ReportStatus)
                return false;
            taken.assign(report.Data(), report.Data() + report.Length());
            return true;
        });

        EXPECT_EQ(offered, (std::vector<uint8_t>{ReportCommand, ReportStatus})) << "nothing offered after the take";
        ASSERT_EQ(taken.size(), static_cast<size_t>(ReportLength));
        EXPECT_EQ(taken[0], ReportStatus);
        EXPECT_EQ(handedOn, 3);
        EXPECT_EQ(link.bus.PendingInput(link.index), 0u) << "everything waiting was read";
        std::vector<uint8_t> queued;
        while (std::unique_ptr<HArray> report{link.connection->PopReport()})
            queued.push_back(report->At(0));
        EXPECT_EQ(queued, (std::vector<uint8_t>{ReportCommand, ReportStatus, ReportCommand}));
    }
}

// Whatever waits for a report lets the reader go on: a memory read's answer
// comes while the reader rests, and a lost device is found.
TEST(HIDDeviceRestingReader, AWaitForAReportLetsTheReaderGoOn)
{
    LinkFixture link;
    ASSERT_TRUE(link.device->HoldReader());
    EXPECT_TRUE(link.connection->SendCommand(CmdMemoryRead, {0, 0, 0, 16}));
    EXPECT_EQ(link.connection->Deliveries(), 1u);
    EXPECT_EQ(link.device->HandOnWaitingInput(), 0) << "the reader reads again: the owner does not";

    ASSERT_TRUE(link.device->HoldReader()) << "rested again";
    link.bus.Unplug(link.index);
    link.connection->WaitForDelivery(link.replyClock, link.connection->Deliveries(), HIDQuorrel::ReplyBoundMs);
    EXPECT_TRUE(link.connection->DeviceGone());
}
