/*
 * Pins down how the simulated HID bus behaves towards code that uses it as it would a real one. A
 * test adds devices by index, opens a port by path, writes reports through the port and reads the
 * answers back, while calls on the bus itself steer faults, timing and unplugging. Reads block, so
 * tests of waking run the read on a second thread, wait until the bus sees that reader idle, and
 * then act. The helpers at the top keep a broken bus from hanging the run: they refuse to read
 * when nothing is queued and put time limits on waits.
 */
#include "sim/SimulatedHidBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <functional>
#include <future>
#include <thread>

#include "device/DeviceIdentity.h"
#include "device/QuorrelProtocol.h"

namespace
{
// Pads with zeros to the full report length, so tests spell out just the leading bytes. It serves
// for expected answers as well as requests; more bytes than ReportLength would be cut off.
std::vector<uint8_t> Request(std::vector<uint8_t> bytes)
{
    bytes.resize(ReportLength, 0);
    return bytes;
}

std::vector<uint8_t> Status()
{
    return Request({CmdStatusRequest});
}

// Reads whatever the next Read hands out; may block.
std::vector<uint8_t> ReadChunk(HidPort& port, HidReadResult expected = HidReadResult::Data)
{
    // Starts at full length because Read takes the room from the buffer's size; the resize below
    // then leaves the bytes handed out. A read that ends without data is expected to give count 0,
    // which the callers see as an empty vector.
    std::vector<uint8_t> buffer(ReportLength); // as the link reads: the input report length
    size_t count = 0;
    EXPECT_EQ(port.Read(buffer, count), expected);
    buffer.resize(count);
    return buffer;
}

// Reads input that must already be there, without blocking when it is not.
std::vector<uint8_t> Next(SimulatedHidBus& bus, int index, HidPort& port)
{
    // PendingInput is asked first because a Read with nothing queued would block this thread, and
    // no other thread would be there to wake it.
    if (bus.PendingInput(index) == 0)
    {
        ADD_FAILURE() << "no input queued";
        // A full-length block of zeros lets callers index the result, as in Next(...)[0], after
        // the failure is recorded.
        return std::vector<uint8_t>(ReportLength, 0);
    }
    return ReadChunk(port);
}

// A read that was woken must end; if it does not, another way out ends it,
// so that the test fails instead of hanging.
template <typename T>
bool EndsSoon(std::future<T>& read, const std::function<void()>& otherWayOut)
{
    // The time limit is needed because a future from std::async waits for its thread when
    // destroyed. A failed assertion that left the read blocked would hang on leaving the test, so
    // otherWayOut is called before false is returned.
    if (read.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
        return true;
    otherWayOut();
    return false;
}

// Counts watch calls; a test waits for a number of them with a safety net.
class CallCounter
{
public:
    // Called by the bus through std::ref, since a class holding a mutex cannot be copied and the
    // count must stay in the test's own object. Declare the counter before the watch, so that the
    // watch is destroyed first.
    void operator()()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_calls;
        m_changed.notify_all();
    }
    // Waits for at least this many calls and returns false after 20 seconds. Extra calls do not
    // make it fail; an exact number needs Calls() afterwards.
    bool AwaitCalls(int calls)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_calls >= calls; });
    }
    int Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
};
} // namespace

// Devices get the paths sim:0 to sim:3 in the order they are added, whether or not they can be
// opened. Two different refusals are covered: one reported in the device's openError, the other
// set by the second argument of AddDecoy.
TEST(SimulatedHidBus, EnumeratesWhatIsPluggedInOrder)
{
    SimulatedHidBus bus;
    HidDeviceInfo otherIds;
    otherIds.vendorId = 0x1234;
    otherIds.productId = 0x5678;
    otherIds.manufacturer = u"Somebody";
    otherIds.inputReportLength = otherIds.outputReportLength = 25;
    bus.AddDecoy(otherIds);
    HidDeviceInfo locked;
    locked.openError = EACCES;
    locked.vendorId = DeviceVendorId;
    bus.AddDecoy(locked);
    HidDeviceInfo lookalike; // our identity, but the maker's name in other letters and no product
    lookalike.vendorId = DeviceVendorId;
    lookalike.productId = DeviceProductId;
    lookalike.manufacturer = u"QUORREL";
    lookalike.inputReportLength = lookalike.outputReportLength = 24;
    const int refuses = bus.AddDecoy(lookalike, false);
    const int supply = bus.AddPowerSupply();

    const HidEnumeration present = bus.Enumerate();
    EXPECT_EQ(present.error, 0);
    ASSERT_EQ(present.devices.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(present.devices[i].path, "sim:" + std::to_string(i));
    EXPECT_EQ(present.devices[0].vendorId, 0x1234);
    EXPECT_EQ(present.devices[0].inputReportLength, 25);
    // A device that cannot be opened is still known for what it is.
    EXPECT_EQ(present.devices[1].openError, EACCES);
    EXPECT_EQ(present.devices[1].vendorId, DeviceVendorId);
    EXPECT_EQ(bus.Open("sim:1"), nullptr);
    EXPECT_EQ(present.devices[2].manufacturer, std::u16string(u"QUORREL"));
    EXPECT_FALSE(present.devices[2].product.has_value());
    const HidDeviceInfo& ours = present.devices[3];
    EXPECT_EQ(ours.vendorId, DeviceVendorId);
    EXPECT_EQ(ours.productId, DeviceProductId);
    EXPECT_EQ(ours.manufacturer, std::u16string(u"Quorrel"));
    EXPECT_EQ(ours.inputReportLength, DeviceReportLength);
    EXPECT_EQ(ours.outputReportLength, DeviceReportLength);

    EXPECT_NE(bus.Open("sim:0"), nullptr);
    EXPECT_EQ(bus.Open("sim:1"), nullptr);
    EXPECT_EQ(bus.Open(bus.PathOf(refuses)), nullptr);
    // No device has index 9, so an unknown path gives a null port too.
    EXPECT_EQ(bus.Open("sim:9"), nullptr);
    EXPECT_NE(bus.Open(bus.PathOf(supply)), nullptr);

    // Taking out 3 and 0 leaves 1 and 2. The first one left still has the path sim:1, so an index
    // held by a test stays valid after other devices go.
    bus.Unplug(supply);
    bus.Unplug(0);
    const HidEnumeration left = bus.Enumerate();
    ASSERT_EQ(left.devices.size(), 2u);
    EXPECT_EQ(left.devices[0].path, "sim:1");
    EXPECT_EQ(bus.Open(bus.PathOf(supply)), nullptr);
}

TEST(SimulatedHidBus, WritesReachThePowerSupplyAndItsAnswersComeBack)
{
    // Needed for comparing the answer with a StatusReport() built later: with a running clock the
    // timers in the two could differ.
    ManualClock clock; // the status report's timers stand still
    SimulatedHidBus bus(clock);
    const int supply = bus.AddPowerSupply();
    const int decoy = bus.AddDecoy(HidDeviceInfo{});
    auto port = bus.Open(bus.PathOf(supply));
    ASSERT_NE(port, nullptr);

    const auto control = Request({CmdControl, CtlAuxOutput, 1, 0});
    ASSERT_EQ(port->Write(control), HidWriteResult::Ok);
    // The answer repeats the control code in its third byte, after a zero. AuxOn() then shows that
    // the command also changed the device's state, not just that it was acknowledged.
    EXPECT_EQ(Next(bus, supply, *port), Request({ReportCommand, 0, CtlAuxOutput}));
    EXPECT_TRUE(bus.PowerSupply(supply).AuxOn());
    ASSERT_EQ(port->Write(Status()), HidWriteResult::Ok);
    EXPECT_EQ(Next(bus, supply, *port), bus.PowerSupply(supply).StatusReport());
    EXPECT_EQ(bus.WrittenReports(supply), (std::vector<std::vector<uint8_t>>{control, Status()}));

    // A decoy takes what is written and never answers.
    auto other = bus.Open(bus.PathOf(decoy));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Write(Status()), HidWriteResult::Ok);
    EXPECT_EQ(bus.PendingInput(decoy), 0u);
    EXPECT_EQ(bus.WrittenReports(decoy).size(), 1u);
}

// With L for the limit, 2L + 7 reports are sent, numbered from 0. The record must then hold L + 7
// to 2L + 6 in order, while the total still says 2L + 7. The odd 7 makes the record end partway
// through a round, so an error in where the oldest one starts would show.
TEST(SimulatedHidBus, TheRecordOfWrittenReportsKeepsOnlyTheMostRecent)
{
    SimulatedHidBus bus;
    const int decoy = bus.AddDecoy(HidDeviceInfo{}); // answers nothing, so no input piles up
    const int quiet = bus.AddDecoy(HidDeviceInfo{});
    auto port = bus.Open(bus.PathOf(decoy));
    ASSERT_NE(port, nullptr);
    // Each report carries its own number, so the kept ones can be told apart.
    const auto numbered = [](size_t n) {
        // Spreads the number over three bytes, high byte first; 300 becomes 0, 1, 44. One byte
        // alone would repeat after 256 reports and could hide a shifted record.
        return Request({CmdStatusRequest, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    };
    const size_t sent = SimulatedHidBus::WrittenRecordLimit * 2 + 7;
    for (size_t n = 0; n < sent; ++n)
        ASSERT_EQ(port->Write(numbered(n)), HidWriteResult::Ok) << n;

    const auto kept = bus.WrittenReports(decoy);
    ASSERT_EQ(kept.size(), SimulatedHidBus::WrittenRecordLimit);
    const size_t firstKept = sent - SimulatedHidBus::WrittenRecordLimit;
    for (size_t k = 0; k < kept.size(); ++k)
        ASSERT_EQ(kept[k], numbered(firstKept + k)) << "position " << k;
    EXPECT_EQ(bus.WrittenReportTotal(decoy), sent);
    EXPECT_EQ(bus.WrittenReportTotal(quiet), 0u);
    EXPECT_TRUE(bus.WrittenReports(quiet).empty());

    // A failed write never reached the device: neither record nor total counts it.
    bus.FailWrites(decoy, 1, EPROTO);
    // Cleared first, so that a value left by an earlier call cannot pass for the cause of this
    // failure.
    errno = 0;
    EXPECT_EQ(port->Write(numbered(sent)), HidWriteResult::Failed);
    EXPECT_EQ(errno, EPROTO) << "the cause, as hidraw leaves it";
    EXPECT_EQ(bus.WrittenReportTotal(decoy), sent);
    EXPECT_EQ(bus.WrittenReports(decoy).back(), numbered(sent - 1));

    // Reports of other lengths come back whole, each as it was written.
    const std::vector<uint8_t> shortOne{CmdStatusRequest};
    const std::vector<uint8_t> longOne(40, 0x5A);
    // The single failure asked for is used up, so this write succeeds again.
    ASSERT_EQ(port->Write(shortOne), HidWriteResult::Ok);
    ASSERT_EQ(port->Write(longOne), HidWriteResult::Ok);
    const auto last = bus.WrittenReports(decoy);
    ASSERT_EQ(last.size(), SimulatedHidBus::WrittenRecordLimit);
    // Two more writes push out the two oldest reports, and the last numbered one moves to third
    // from the end. The failed write has left no gap between them.
    EXPECT_EQ(last[last.size() - 3], numbered(sent - 1));
    EXPECT_EQ(last[last.size() - 2], shortOne);
    EXPECT_EQ(last.back(), longOne);
}

TEST(SimulatedHidBus, UnplugWakesABlockedReadAndFailsWrites)
{
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply();
    auto port = bus.Open(bus.PathOf(supply));
    ASSERT_NE(port, nullptr);

    auto read = std::async(std::launch::async, [&] { return ReadChunk(*port, HidReadResult::DeviceGone); });
    // Without this wait the unplug might come before the read has begun, and the test would not
    // show that a blocked read is woken.
    ASSERT_TRUE(bus.AwaitReaderIdle(supply));
    bus.Unplug(supply);
    // Cancelling is the other way out here because unplugging is what is being tested; the tests
    // of cancelling and interrupting use Unplug for the same reason.
    ASSERT_TRUE(EndsSoon(read, [&] { port->CancelRead(); }));
    EXPECT_TRUE(read.get().empty());
    EXPECT_EQ(port->Write(Status()), HidWriteResult::DeviceGone);
    ReadChunk(*port, HidReadResult::DeviceGone);

    // Back again: the old port stays dead, a new one works.
    bus.Plug(supply);
    EXPECT_EQ(port->Write(Status()), HidWriteResult::DeviceGone);
    // A port belongs to one stay on the bus. After Plug, the owner has to open the path again,
    // even though the path is the same.
    auto fresh = bus.Open(bus.PathOf(supply));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Write(Status()), HidWriteResult::Ok);
    EXPECT_EQ(Next(bus, supply, *fresh)[0], ReportStatus);
    // The dead port still counts as open until its owner destroys it.
    EXPECT_EQ(bus.OpenPortCount(supply), 2);
    port.reset();
    EXPECT_EQ(bus.OpenPortCount(supply), 1);
}

// Covers both places an answer can be: the first is held back, the second is queued for reading.
// Unplug must clear both. The release comes after it, so a held answer that had survived would
// turn up as pending input.
TEST(SimulatedHidBus, UnplugDiscardsWhatWasNotRead)
{
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply();
    auto port = bus.Open(bus.PathOf(supply));
    bus.HoldReplies(supply, true);
    port->Write(Status());
    bus.HoldReplies(supply, false);
    port->Write(Status());
    bus.Unplug(supply);
    bus.ReleaseHeldReplies(supply);
    bus.Plug(supply);
    EXPECT_EQ(bus.PendingInput(supply), 0u);
}

TEST(SimulatedHidBus, CancelEndsABlockedReadForGood)
{
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply();
    auto port = bus.Open(bus.PathOf(supply));
    auto read = std::async(std::launch::async, [&] { return ReadChunk(*port, HidReadResult::Cancelled); });
    ASSERT_TRUE(bus.AwaitReaderIdle(supply));
    port->CancelRead();
    ASSERT_TRUE(EndsSoon(read, [&] { bus.Unplug(supply); }));
    EXPECT_TRUE(read.get().empty());
    // The read has already ended, so this report stays queued and the next read has to choose
    // between it and the cancellation.
    bus.InjectInput(supply, Status());
    ReadChunk(*port, HidReadResult::Cancelled);           // even with input waiting
    EXPECT_EQ(port->Write(Status()), HidWriteResult::Ok); // writing goes on
}

// What lets an owner rest its reader: one read ends, blocked or not, input
// waiting or not, and the next blocks again.
TEST(SimulatedHidBus, AnInterruptEndsOneReadOnly)
{
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply();
    auto port = bus.Open(bus.PathOf(supply));
    auto read = std::async(std::launch::async, [&] { return ReadChunk(*port, HidReadResult::Interrupted); });
    ASSERT_TRUE(bus.AwaitReaderIdle(supply));
    port->InterruptRead();
    ASSERT_TRUE(EndsSoon(read, [&] { bus.Unplug(supply); }));

    bus.InjectInput(supply, Status());
    // No read is running at this moment, so the interrupt has to be remembered for the next one.
    // That read ends as Interrupted and leaves the report in place, and the read after it gets the
    // report.
    port->InterruptRead();
    ReadChunk(*port, HidReadResult::Interrupted); // before the input waiting
    EXPECT_EQ(ReadChunk(*port).at(0), CmdStatusRequest);
    auto next = std::async(std::launch::async, [&] { return ReadChunk(*port); });
    ASSERT_TRUE(bus.AwaitReaderIdle(supply)) << "the read after an interrupt blocks again";
    bus.InjectInput(supply, Status());
    ASSERT_TRUE(EndsSoon(next, [&] { bus.Unplug(supply); }));
    EXPECT_EQ(next.get().at(0), CmdStatusRequest);
}

// Two answers of 24 bytes make a stream of 48. The chunk sizes are used in turn and start over at
// the end of the list, and an empty list gives whole reports. For {10, 20} the reads take 10, 20
// and 10, which leaves 8 for a chunk of 20.
TEST(SimulatedHidBus, InputIsHandedOutInTheChosenChunks)
{
    struct Case
    {
        std::vector<size_t> chunks;
        std::vector<size_t> counts; // of the reads that take two reports
    };
    const Case cases[] = {
        {{}, {24, 24}},
        {{12, 12}, {12, 12, 12, 12}},
        {{10, 20}, {10, 20, 10, 8}}, // a chunk runs over into the next report; only what is there is handed out
        {{1, 23}, {1, 23, 1, 23}},
    };
    for (const auto& c : cases)
    {
        SimulatedHidBus bus;
        const int supply = bus.AddPowerSupply();
        auto port = bus.Open(bus.PathOf(supply));
        bus.SetChunkSizes(supply, c.chunks);
        // Both commands are written before anything is read, so that two answers stand in the
        // queue and a chunk can cross from one into the other.
        port->Write(Request({CmdControl, CtlConnectInit}));
        port->Write(Status());
        std::vector<uint8_t> stream;
        std::vector<size_t> counts;
        while (bus.PendingInput(supply) > 0)
        {
            const auto chunk = Next(bus, supply, *port);
            counts.push_back(chunk.size());
            stream.insert(stream.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(counts, c.counts) << c.chunks.size();
        // However it was cut up, the input joined together must be the two answers byte for byte,
        // in the order of the commands.
        std::vector<uint8_t> expected = Request({ReportCommand, 0, CtlConnectInit});
        // Taken after the reading, from a bus made without a ManualClock. Nothing sent here is the
        // kind of command that switches an output.
        const auto status = bus.PowerSupply(supply).StatusReport();
        expected.insert(expected.end(), status.begin(), status.end());
        EXPECT_EQ(stream, expected);
    }
}

TEST(SimulatedHidBus, HeldRepliesWaitUntilReleased)
{
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply();
    auto port = bus.Open(bus.PathOf(supply));
    // Holding is switched on before the command; the write still succeeds, and it is the answer
    // alone that stays back.
    bus.HoldReplies(supply, true);
    ASSERT_EQ(port->Write(Request({CmdMemoryRead, 0xC0, 0x3F, 0, 16})), HidWriteResult::Ok);
    ASSERT_EQ(bus.PendingInput(supply), 0u);

    // A report the device sends meanwhile overtakes the held answer.
    auto read = std::async(std::launch::async, [&] { return ReadChunk(*port); });
    ASSERT_TRUE(bus.AwaitReaderIdle(supply));
    bus.InjectInput(supply, Request({ReportStatus}));
    ASSERT_TRUE(EndsSoon(read, [&] { bus.Unplug(supply); }));
    const auto overtaking = read.get();
    // Checked before indexing, because ReadChunk returns an empty vector when the read ended
    // without data.
    ASSERT_FALSE(overtaking.empty());
    EXPECT_EQ(overtaking[0], ReportStatus);

    bus.ReleaseHeldReplies(supply);
    const auto answer = Next(bus, supply, *port);
    ASSERT_EQ(answer.size(), 24u);
    // The answer opens with its own type and then repeats the four bytes that followed the
    // command, which tells it apart from the status report that overtook it.
    EXPECT_EQ(std::vector<uint8_t>(answer.begin(), answer.begin() + 5),
              (std::vector<uint8_t>{ReportMemoryRead, 0xC0, 0x3F, 0, 16}));
    EXPECT_EQ(bus.PendingInput(supply), 0u);
}

// Injected reports and the device's own answers share one queue and come out in the order they
// went in. One of 23 bytes gains a zero to make 24, and an unfamiliar type such as 0x55 is passed
// on unchanged.
TEST(SimulatedHidBus, InjectedReportsArriveWholeAtTheFullLength)
{
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply();
    auto port = bus.Open(bus.PathOf(supply));
    const std::vector<uint8_t> shortReport(23, ReportStatus);
    const std::vector<uint8_t> unknownType = Request({0x55, 1, 2, 3});
    bus.InjectInput(supply, shortReport);
    port->Write(Status());
    bus.InjectInput(supply, unknownType);
    std::vector<uint8_t> padded = shortReport;
    padded.push_back(0);
    EXPECT_EQ(Next(bus, supply, *port), padded);
    EXPECT_EQ(Next(bus, supply, *port)[0], ReportStatus);
    EXPECT_EQ(Next(bus, supply, *port), unknownType);
}

// PendingInput counts the bytes as sent, while Read fills the report up with zeros to 24. The
// memory answer is 21 bytes, the five in start plus the 16 asked for, so its last three must read
// as zero. The status answer is 24 bytes in this layout too and leaves nothing to fill.
TEST(SimulatedHidBus, ShortReportsGoOnTheWireShortAndAreHandedOnWhole)
{
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply(ReportLayout::Short);
    auto port = bus.Open(bus.PathOf(supply));
    struct Case
    {
        std::vector<uint8_t> request;
        size_t sent; // bytes on the wire, report id included
        std::vector<uint8_t> start;
    };
    const Case cases[] = {
        {Request({CmdControl, CtlConnectInit}), 4, {ReportCommand, 0, CtlConnectInit, 0}},
        {Request({CmdMemoryRead, 0xC0, 0x3F, 0, 16}), 21, {ReportMemoryRead, 0xC0, 0x3F, 0, 16}},
        {Status(), 24, {ReportStatus}},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(port->Write(c.request), HidWriteResult::Ok);
        EXPECT_EQ(bus.PendingInput(supply), c.sent);
        // One read must take the whole short report, or the next case would begin with bytes left
        // over from this one.
        const auto report = Next(bus, supply, *port);
        ASSERT_EQ(report.size(), 24u);
        EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), report.begin()));
        EXPECT_TRUE(
            std::all_of(report.begin() + static_cast<long>(c.sent), report.end(), [](uint8_t b) { return b == 0; }));
    }
}

// The count runs over written commands: two succeed and the third takes the device away. That
// third one is still in the record of written reports, unlike a write failed through FailWrites,
// but the device never acts on it.
TEST(SimulatedHidBus, DisappearsOnTheNthCommandAndComesBack)
{
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply();
    CallCounter changes;
    auto watch = bus.Watch(std::ref(changes));
    auto port = bus.Open(bus.PathOf(supply));
    bus.DisappearOnCommand(supply, 3);
    EXPECT_EQ(port->Write(Status()), HidWriteResult::Ok);
    EXPECT_EQ(port->Write(Request({CmdControl, CtlAuxOutput, 1, 0})), HidWriteResult::Ok);
    EXPECT_EQ(port->Write(Request({CmdControl, CtlPowerSwitch, 1, 0})), HidWriteResult::DeviceGone);
    EXPECT_FALSE(bus.IsPlugged(supply));
    EXPECT_FALSE(bus.PowerSupply(supply).PowerSwitchOn()); // the last command never arrived
    EXPECT_EQ(bus.WrittenReports(supply).size(), 3u);
    EXPECT_EQ(bus.WrittenReports(supply)[2][1], CtlPowerSwitch);
    // The answers to the first two commands were never read and went with the device, so this read
    // finds DeviceGone and not data.
    ReadChunk(*port, HidReadResult::DeviceGone);
    EXPECT_TRUE(changes.AwaitCalls(1));

    bus.Plug(supply);
    auto again = bus.Open(bus.PathOf(supply));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Write(Status()), HidWriteResult::Ok); // it disappears once only
    EXPECT_EQ(again->Write(Status()), HidWriteResult::Ok);
    // The first input after the return answers a new status request; nothing from before the
    // disappearance comes ahead of it.
    EXPECT_EQ(Next(bus, supply, *again)[0], ReportStatus);
    EXPECT_TRUE(bus.PowerSupply(supply).AuxOn()); // the device kept its state
}

// Four of the six calls change something: one Unplug, one Plug and the two additions. The repeated
// calls leave the bus as it is and must not be heard.
TEST(SimulatedHidBus, EveryWatchHearsEachChangeOnceAndNothingAfterItIsGone)
{
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply();
    CallCounter first;
    CallCounter second;
    auto watch = bus.Watch(std::ref(first));
    auto other = bus.Watch(std::ref(second));
    ASSERT_NE(watch, nullptr);
    bus.Unplug(supply);
    bus.Unplug(supply); // already out: no change
    bus.Plug(supply);
    bus.Plug(supply); // already in: no change
    bus.AddDecoy(HidDeviceInfo{});
    bus.AddPowerSupply();
    ASSERT_TRUE(first.AwaitCalls(4));
    ASSERT_TRUE(second.AwaitCalls(4));

    watch.reset();
    bus.Unplug(supply);
    // The second watch shows that the fifth change has been announced; the count of the first must
    // still be 4, which also rules out extra calls made earlier.
    ASSERT_TRUE(second.AwaitCalls(5));
    EXPECT_EQ(first.Calls(), 4);
    other.reset();
    bus.Plug(supply);
    EXPECT_EQ(second.Calls(), 5);
}

TEST(SimulatedHidBus, NoInputIsLostWhileWritingAndReadingAtOnce)
{
    // Writer and reader threads at once, and an unplug to end it; under a
    // thread sanitizer this also checks the port's locking.
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply();
    auto port = bus.Open(bus.PathOf(supply));
    // Since 7 + 17 = 24, every report takes two reads, which gives writer and reader more
    // occasions to meet.
    bus.SetChunkSizes(supply, {7, 17});
    // Plain variables are enough: the reader thread alone writes them while it runs, and the test
    // looks at them after its future has become ready.
    size_t received = 0;
    HidReadResult last = HidReadResult::Data;
    auto reader = std::async(std::launch::async, [&] {
        std::vector<uint8_t> buffer(24);
        size_t count = 0;
        while ((last = port->Read(buffer, count)) == HidReadResult::Data)
            received += count;
    });
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(port->Write(Status()), HidWriteResult::Ok);
    });
    // Joined before the unplug, so that none of the 200 writes can meet a device that is gone.
    writer.join();
    // Unplug throws away unread input, so the reader must have emptied the queue first or the byte
    // count would fall short. The result is kept and checked further down, because an assertion
    // failing here would leave the test with the reader still blocked.
    const bool allRead = bus.AwaitReaderIdle(supply); // the reader has taken everything
    std::thread unplugger([&] { bus.Unplug(supply); });
    unplugger.join();
    ASSERT_TRUE(EndsSoon(reader, [&] { port->CancelRead(); }));
    EXPECT_TRUE(allRead);
    EXPECT_EQ(last, HidReadResult::DeviceGone);
    // 200 answers of 24 bytes are 4800 bytes; a lost or doubled chunk would change the sum.
    EXPECT_EQ(received, 200u * 24u);
}
