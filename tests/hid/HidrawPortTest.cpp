/*
 * Runs the hidraw port's real system calls against a socket pair, a temporary file and sample lock
 * listings, so no HID device is needed. The fixture hands one end of the pair to the port and
 * plays the device with the other, while a helper thread sits in a read as the test cancels,
 * interrupts or unplugs. The lock test opens one file through separate ports, then through a
 * forked process that is killed while holding the lock. The last test feeds listings in the layout
 * of /proc/locks to the function that names a lock's holder.
 */
#include "device/hid/linux/HidrawPort.h"

#include <gtest/gtest.h>

#include "device/hid/linux/LockHolder.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A sequenced-packet socket pair keeps message boundaries as a hidraw node
// keeps report boundaries, so the port's real system calls run against it.
class HidrawPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN); // a write to a closed peer must fail, not kill the test
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        portFd = fds[0];
        device = fds[1];
    }
    void TearDown() override
    {
        // The descriptor is -1 when SetUp failed or Unplug has already closed it; closing the old
        // number again could hit a descriptor opened since. The port's end is not closed here, as
        // it has been handed to the port.
        if (device >= 0)
            close(device);
    }
    // Closing the peer is how the pair imitates removal: the port's end sees a hang-up and its
    // writes fail.
    void Unplug()
    {
        close(device);
        device = -1;
    }

    // The result of a read that another thread is blocked in while event happens.
    static HidReadResult ReadWhile(HidrawPort& port, const std::function<void()>& event)
    {
        HidReadResult result = HidReadResult::Data;
        // The thread writes result through a reference, so result may be read only after the join.
        std::thread reader([&] {
            std::vector<uint8_t> buffer(24);
            size_t count = 0;
            result = port.Read(buffer, count);
        });
        // Nothing waits for the reader to be inside Read, so event may come first. It must
        // therefore leave something lasting behind, such as a cancel, an interrupt, a closed peer
        // or a queued report; otherwise the join would wait forever.
        event();
        reader.join();
        return result;
    }

    int portFd = -1;
    int device = -1;
};
} // namespace

TEST_F(HidrawPortTest, WritesWholeReportsAndReadsThemBack)
{
    HidrawPort port(portFd, true);
    std::vector<uint8_t> report(24, 0);
    report[0] = 0x81;
    ASSERT_EQ(port.Write(report), HidWriteResult::Ok);
    // Larger than a report, so a write that sent more than 24 bytes would show in the count.
    std::vector<uint8_t> received(64);
    ASSERT_EQ(read(device, received.data(), received.size()), 24);
    EXPECT_EQ(received[0], 0x81);

    const uint8_t status[24] = {0x82, 0xB6};
    ASSERT_EQ(write(device, status, sizeof status), 24);
    std::vector<uint8_t> buffer(24);
    size_t count = 0;
    ASSERT_EQ(port.Read(buffer, count), HidReadResult::Data);
    EXPECT_EQ(count, 24u);
    EXPECT_EQ(buffer[0], 0x82);
    EXPECT_EQ(buffer[1], 0xB6);
}

TEST_F(HidrawPortTest, UnnumberedReportsGetTheReportIdPositionInFront)
{
    HidrawPort port(portFd, false);
    const uint8_t payload[23] = {0x82, 0x01};
    ASSERT_EQ(write(device, payload, sizeof payload), 23);
    // The filler makes the zero expected in byte 0 prove that Read wrote it. The 23 payload bytes
    // move up by one, which gives the count of 24.
    std::vector<uint8_t> buffer(24, 0xEE);
    size_t count = 0;
    ASSERT_EQ(port.Read(buffer, count), HidReadResult::Data);
    EXPECT_EQ(count, 24u);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0x82);
    EXPECT_EQ(buffer[2], 0x01);
}

TEST_F(HidrawPortTest, ReportsShorterThanTheInputLengthAreHandedOnWholeAndZeroFilled)
{
    // Reports declared at different sizes come one per read, each at its own
    // size: a command reply of 4 bytes, then a memory reply of 21. Joined,
    // the second would begin in the middle of the first's report.
    struct Case
    {
        bool numbered;
        std::vector<std::vector<uint8_t>> sent;
        std::vector<std::vector<uint8_t>> handedOn;
    };
    const std::vector<uint8_t> reply = {0xB2, 0x00, 0x07, 0x2A};
    std::vector<uint8_t> memory = {0xA2, 0xC0, 0x3F, 0x00, 0x10};
    // Five header bytes plus 16 of 0x5C make the 21.
    memory.resize(21, 0x5C);
    // Builds what Read should hand on: front zeros for the report ID position, then the bytes,
    // then zeros up to 24. With front 1 the 4-byte reply becomes 00 B2 00 07 2A and 19 zeros.
    const auto full = [](std::vector<uint8_t> bytes, size_t front = 0) {
        bytes.insert(bytes.begin(), front, 0);
        bytes.resize(24, 0);
        return bytes;
    };
    const Case cases[] = {
        {true, {reply, memory}, {full(reply), full(memory)}},
        {false, {reply, memory}, {full(reply, 1), full(memory, 1)}},
    };
    for (const auto& c : cases)
    {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        HidrawPort port(fds[0], c.numbered);
        // Both reports are queued before the first read, so a port that joined them would be
        // caught.
        for (const auto& report : c.sent)
            ASSERT_EQ(write(fds[1], report.data(), report.size()), static_cast<ssize_t>(report.size()));
        for (const auto& expected : c.handedOn)
        {
            std::vector<uint8_t> buffer(24, 0xEE); // what an earlier report left there
            size_t count = 0;
            ASSERT_EQ(port.Read(buffer, count), HidReadResult::Data);
            EXPECT_EQ(count, 24u);
            EXPECT_EQ(buffer, expected) << c.numbered;
        }
        close(fds[1]);
    }
}

TEST_F(HidrawPortTest, AFailedWriteWithTheDeviceStillThereIsNoRemoval)
{
    // The other end stops taking reports (EPIPE, as a stalled endpoint
    // answers) but is still there and still sends.
    HidrawPort port(portFd, true);
    // Shutting down the peer's receiving side makes the port's write fail with EPIPE, while the
    // other direction stays open for the status report below.
    ASSERT_EQ(shutdown(device, SHUT_RD), 0);
    const std::vector<uint8_t> report(24, 0x81);
    EXPECT_EQ(port.Write(report), HidWriteResult::Failed);
    EXPECT_FALSE(port.IsGone());
    const uint8_t status[24] = {0x82};
    ASSERT_EQ(write(device, status, sizeof status), 24);
    std::vector<uint8_t> buffer(24);
    size_t count = 0;
    EXPECT_EQ(port.Read(buffer, count), HidReadResult::Data);
    EXPECT_EQ(buffer[0], 0x82);
}

TEST_F(HidrawPortTest, CancelEndsABlockedReadForGood)
{
    HidrawPort port(portFd, true);
    EXPECT_EQ(ReadWhile(port, [&] { port.CancelRead(); }), HidReadResult::Cancelled);
    std::vector<uint8_t> buffer(24);
    size_t count = 0;
    // This read runs on the test's own thread with no input queued: if the first read had used the
    // cancel up, it would block here.
    EXPECT_EQ(port.Read(buffer, count), HidReadResult::Cancelled);
}

TEST_F(HidrawPortTest, AnInterruptEndsOneReadOnly)
{
    HidrawPort port(portFd, true);
    EXPECT_EQ(ReadWhile(port, [&] { port.InterruptRead(); }), HidReadResult::Interrupted);

    const uint8_t status[24] = {0x82};
    ASSERT_EQ(write(device, status, sizeof status), 24);
    // Here the interrupt comes while no read is running and a report is already queued. It has to
    // be remembered for the next read, and that read must leave the report for the one after.
    port.InterruptRead();
    std::vector<uint8_t> buffer(24);
    size_t count = 0;
    EXPECT_EQ(port.Read(buffer, count), HidReadResult::Interrupted); // before the input waiting
    EXPECT_EQ(port.Read(buffer, count), HidReadResult::Data);
    EXPECT_EQ(buffer[0], 0x82);
    // The next read blocks again until input comes.
    EXPECT_EQ(ReadWhile(port, [&] { ASSERT_EQ(write(device, status, sizeof status), 24); }), HidReadResult::Data);
    // Getting Cancelled shows that no leftover interrupt or report ended this read first.
    EXPECT_EQ(ReadWhile(port, [&] { port.CancelRead(); }), HidReadResult::Cancelled);
}

TEST_F(HidrawPortTest, ALostDeviceEndsReadsAndFailsWrites)
{
    HidrawPort port(portFd, true);
    EXPECT_FALSE(port.IsGone());
    EXPECT_EQ(ReadWhile(port, [&] { Unplug(); }), HidReadResult::DeviceGone);
    EXPECT_TRUE(port.IsGone());
    const std::vector<uint8_t> report(24, 0);
    // A closed peer answers a write with EPIPE, the same error as in the stalled case above, so
    // telling the two apart takes more than the error number.
    EXPECT_EQ(port.Write(report), HidWriteResult::DeviceGone);
}

TEST(HidrawPortErrors, OnlyTheRemovalErrorsMeanTheDeviceIsGoneByThemselves)
{
    for (int error : {ENODEV, ESHUTDOWN})
        EXPECT_TRUE(HidrawPort::MeansDeviceGone(error)) << error;
    // A stall, a protocol error and a write's EIO leave the device there.
    for (int error : {EPIPE, EPROTO, EIO, EINVAL, EAGAIN, ENOMEM, EBADF})
        EXPECT_FALSE(HidrawPort::MeansDeviceGone(error)) << error;
}

namespace
{
// The kernel cuts this name to 15 characters, so it is read from /proc and not taken from the
// program's path. getline drops the newline at its end.
std::string OwnCommand()
{
    std::ifstream in("/proc/self/comm");
    std::string command;
    std::getline(in, command);
    return command;
}

// Each call makes an open of its own. The lock belongs to the open and not to the process, which
// is why two ports in one process can compete for it.
std::unique_ptr<HidrawPort> OpenPort(const std::string& path)
{
    return HidrawPort::Adopt(::open(path.c_str(), O_RDWR | O_CLOEXEC), true);
}
} // namespace

// The memory lock is the kernel's advisory lock on the node: two opens of one
// file stand for two programs' opens of one hidraw node.
TEST(HidrawPortMemoryLock, OneHolderAtATimeAndADeadHolderLetsGo)
{
    // mkstemp writes the final name over the X's, so this must be a writable array, and path is
    // copied from it only afterwards.
    char name[] = "/tmp/quorrel-lock-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string path = name;
    auto first = OpenPort(path);
    auto second = OpenPort(path);
    ASSERT_TRUE(first && second);

    EXPECT_EQ(first->TryLockMemory(), HidLockResult::Taken);
    EXPECT_EQ(first->TryLockMemory(), HidLockResult::Taken) << "a holder asking again keeps it";
    EXPECT_EQ(second->TryLockMemory(), HidLockResult::Busy);
    EXPECT_EQ(second->MemoryLockHolder(), OwnCommand() + ", process " + std::to_string(::getpid()));
    first->UnlockMemory();
    EXPECT_EQ(second->TryLockMemory(), HidLockResult::Taken);
    second.reset(); // the lock goes with the port
    EXPECT_EQ(first->TryLockMemory(), HidLockResult::Taken);
    first->UnlockMemory();

    // Another process takes it and is killed while holding it.
    int ready[2];
    // The child's byte over this pipe tells the parent that the lock attempt is over, so the
    // parent does not test the lock too early.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0)
    {
        // The child must open the file itself. The port inherited as first shares its open with
        // the parent, so a lock taken through it would not look busy to the parent.
        auto own = OpenPort(path);
        const char taken = own && own->TryLockMemory() == HidLockResult::Taken ? 'y' : 'n';
        if (::write(ready[1], &taken, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    EXPECT_EQ(taken, 'y');
    EXPECT_EQ(first->TryLockMemory(), HidLockResult::Busy);
    // A forked child keeps its parent's command name, so the process number is what identifies it.
    EXPECT_NE(first->MemoryLockHolder().find(", process " + std::to_string(holder)), std::string::npos)
        << first->MemoryLockHolder();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // waitpid has returned by now, so the dead child's files are closed and its lock is released.
    EXPECT_EQ(first->TryLockMemory(), HidLockResult::Taken);
    ::close(ready[0]);
    ::close(ready[1]);
    ::unlink(name);
}

TEST(LockHolder, OnlyAnAdvisoryLockOnTheNodeNamesItsHolder)
{
    // Matches the 00:05 in the listings, where major and minor are hexadecimal and the inode after
    // them is decimal.
    const dev_t device = makedev(0x00, 0x05);
    const ino_t inode = 1234;
    // Only process 77 has a name; an empty answer, as for 88, must turn into "a program". The
    // lambda captures nothing, so the + below can make it a plain function pointer.
    const auto command = [](long pid) { return pid == 77 ? std::string("quorrelctl") : std::string(); };
    struct Case
    {
        const char* locks;
        std::string holder;
    };
    // The rows after the first change one thing each: lock kind, inode, device, then a process
    // without a name. In the row of three lines, "->" marks a process waiting for a lock, so 6 is
    // passed over although its node matches.
    const Case cases[] = {
        {"1: FLOCK  ADVISORY  WRITE 77 00:05:1234 0 EOF\n", "quorrelctl, process 77"},
        {"1: POSIX  ADVISORY  WRITE 77 00:05:1234 0 EOF\n", ""},
        {"1: FLOCK  ADVISORY  WRITE 77 00:05:1235 0 EOF\n", ""},
        {"1: FLOCK  ADVISORY  WRITE 77 00:06:1234 0 EOF\n", ""},
        {"1: FLOCK  ADVISORY  WRITE 88 00:05:1234 0 EOF\n", "a program, process 88"},
        {"1: FLOCK  ADVISORY  WRITE 5 fd:01:99 0 EOF\n1: -> FLOCK  ADVISORY  WRITE 6 00:05:1234 0 EOF\n"
         "2: FLOCK  ADVISORY  WRITE 77 00:05:1234 0 EOF\n",
         "quorrelctl, process 77"},
        {"", ""},
    };
    for (const Case& row : cases)
        EXPECT_EQ(LockHolderIn(row.locks, device, inode, +command), row.holder) << row.locks;
}
