// The tool's pieces in-process, where the simulated device can be put in
// states and faults a run of the program cannot reach.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/DeviceSession.h"
#include "cli/ExitStatus.h"
#include "cli/ListCommand.h"
#include "cli/ParameterStore.h"
#include "cli/ResultOutput.h"
#include "cli/SimulatedSupply.h"
#include "cli/StatusCommand.h"
#include "cli/StepCommand.h"
#include "device/QuorrelProtocol.h"
#include "sim/SimulatedHidBus.h"
#include "support/Clock.h"
#include "support/Diagnostics.h"
#include "tests/support/TestFiles.h"
#include "transfer/BlockTransfer.h"
#include "transfer/MemoryLock.h"
#include "transfer/SettingsFileContents.h"
#include "transfer/SettingsTransfer.h"
#include "transfer/TransferReport.h"

namespace
{
struct SessionTest : testing::Test
{
    SimulatedHidBus bus;
    int index = bus.AddPowerSupply();
    Clock& linkClock = Clock::System();
    std::FILE* stream = std::tmpfile();
    ResultOutput out{stream, false};
    std::unique_ptr<DeviceSession> session;

    SessionTest() { session = std::make_unique<DeviceSession>(bus, linkClock); }
    ~SessionTest() override
    {
        session.reset();
        std::fclose(stream);
    }
    SimulatedPowerSupply& Supply() { return bus.PowerSupply(index); }

    std::string Output() { return StreamText(stream); }
    int ControlsSent(uint8_t subCode) const
    {
        int count = 0;
        for (const auto& report : bus.WrittenReports(index))
            count += report.at(0) == CmdControl && report.at(1) == subCode;
        return count;
    }
    int StatusRequestsSent() const
    {
        int count = 0;
        for (const auto& report : bus.WrittenReports(index))
            count += report.at(0) == CmdStatusRequest;
        return count;
    }
    // Runs action and returns the failure it ended with.
    template <typename Action>
    static CommandFailure FailureOf(Action action)
    {
        try
        {
            action();
        }
        catch (const CommandFailure& failure)
        {
            return failure;
        }
        ADD_FAILURE() << "no failure";
        return CommandFailure(ExitStatus::Done, "");
    }
};
} // namespace

TEST_F(SessionTest, RegulatorStepsOnlyWhileTheStateIs07)
{
    Supply().SetConverterState(0x05);
    const CommandFailure refused = FailureOf([&] { StepRegulator(*session, out, true); });
    EXPECT_EQ(refused.Status(), ExitStatus::Refused);
    EXPECT_STREQ(refused.what(), "Regulator steps can only be changed while the DCDC state is 07; it is 05");
    EXPECT_EQ(ControlsSent(CtlStepUp), 0);
    EXPECT_EQ(Supply().RegulatorSteps(), 0);

    Supply().SetConverterState(0x07);
    StepRegulator(*session, out, true);
    StepRegulator(*session, out, true);
    StepRegulator(*session, out, false);
    EXPECT_EQ(ControlsSent(CtlStepUp), 2);
    EXPECT_EQ(ControlsSent(CtlStepDown), 1);
    EXPECT_EQ(Output(), "Regulator steps: 1\nRegulator steps: 2\nRegulator steps: 1\n");
}

TEST_F(SessionTest, WatchSleepsOnceBetweenReports)
{
    const struct
    {
        uint32_t intervalMs;
        int count;
        uint64_t sleeps;
    } cases[] = {{1000, 1, 0}, {1000, 4, 3}, {250, 2, 1}, {0, 3, 0}};
    for (const auto& c : cases)
    {
        ManualClock pause;
        WatchStatus(*session, out, pause, c.intervalMs, c.count);
        // One sleep of the whole interval between two reports: the idle
        // watch wakes once per report, never to poll.
        EXPECT_EQ(pause.SleepCount(), c.sleeps) << c.intervalMs << " x " << c.count;
        EXPECT_EQ(pause.NowMs(), c.sleeps * c.intervalMs);
    }
    const std::string text = Output();
    size_t reports = 0;
    for (size_t at = text.find("QUORREL ver:"); at != std::string::npos; at = text.find("QUORREL ver:", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u + 4 + 2 + 3);
}

TEST_F(SessionTest, AStatusAskedAheadIsAskedAgainOnceAnotherRequestDropsItsAnswer)
{
    const struct
    {
        const char* between; // what happens between AskStatus and TakeStatus
        std::function<void(DeviceSession&)> action;
        int statusRequests; // sent by the two, the action's own included
    } cases[] = {
        {"nothing", [](DeviceSession&) {}, 1},
        // Sent, and nothing taken out of the queue: the status's answer still waits there.
        {"a command through the connection, its reply left queued",
         [](DeviceSession& s) {
             s.Connection().SendCommand(CmdControl, {CtlRegulatorSteps, 0, 0});
         },
         1},
        {"a control command", [](DeviceSession& s) { s.SendControl(CtlRegulatorSteps); }, 2},
        {"a memory read", [](DeviceSession& s) { s.ReadMemoryBlock(SettingsFirstAddress); }, 2},
        {"a transfer through the source",
         [](DeviceSession& s) { ReadBlock(s.Source(), s.LinkClock(), SettingsFirstAddress); }, 2},
        {"a reconnection", [](DeviceSession& s) { s.Reconnect(); }, 2},
        {"the memory lock taken", [](DeviceSession& s) { s.HoldMemory(); }, 2},
    };
    for (const auto& c : cases)
    {
        session = std::make_unique<DeviceSession>(bus, linkClock);
        const int before = StatusRequestsSent();
        session->AskStatus();
        c.action(*session);
        try
        {
            EXPECT_GT(session->TakeStatus().report.Length(), 0) << c.between;
        }
        catch (const CommandFailure& failure) // waited for an answer that was dropped
        {
            ADD_FAILURE() << c.between << ": " << failure.what();
        }
        EXPECT_EQ(StatusRequestsSent() - before, c.statusRequests) << c.between;
        session->ReleaseMemory();
    }
    // Nothing asked: TakeStatus asks itself.
    const int before = StatusRequestsSent();
    EXPECT_GT(session->TakeStatus().report.Length(), 0);
    EXPECT_EQ(StatusRequestsSent() - before, 1);
}

// A monitor's status waits in the port while the reader rests, and its next
// look reads it from there without queuing a copy. Where anything was queued
// before it (another program's answers, a reply no one took), the queue is
// searched as it comes instead, and nothing is left queued behind. Either
// way the look finds the status without waiting for it: the link's clock, in
// virtual time, counts no sleep.
TEST_F(SessionTest, AStatusWaitingInThePortIsTakenFromThereWithNothingLeftQueued)
{
    const struct
    {
        const char* queuedFirst;
        std::function<void(DeviceSession&)> action;
        uint64_t queued; // reports that went through the queue in the look
    } cases[] = {
        {"nothing", [](DeviceSession&) {}, 0},
        {"a control reply",
         [](DeviceSession& s) {
             s.Connection().SendCommand(CmdControl, {CtlRegulatorSteps, 0, 0});
             s.Connection().WaitForQueuedReport(s.LinkClock(), HIDQuorrel::ReplyBoundMs);
         },
         1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.queuedFirst);
        ManualClock lookClock;
        session = std::make_unique<DeviceSession>(bus, lookClock);
        session->TakeStatus(); // the first look asks and waits
        for (int look = 0; look < 2; ++look)
        {
            c.action(*session);
            session->AskStatusQuietly();
            const uint64_t before = session->Connection().Deliveries();
            const uint64_t sleepsBefore = lookClock.SleepCount();
            const HArray& report = session->TakeStatusReport();
            EXPECT_EQ(report.Length(), ReportLength);
            EXPECT_EQ(report.At(0), ReportStatus);
            EXPECT_EQ(session->Connection().Deliveries() - before, c.queued) << "look " << look;
            EXPECT_FALSE(session->Connection().HasQueuedReports()) << "look " << look;
            EXPECT_EQ(lookClock.SleepCount(), sleepsBefore) << "look " << look << " waited for the status";
        }
        session.reset(); // before its clock goes
    }
}

TEST_F(SessionTest, RegulatorStepsAskedWithTheStatusAreTakenWithoutAskingAgain)
{
    Supply().SetConverterState(0x07);
    StepRegulator(*session, out, true);
    StepRegulator(*session, out, true); // the device counts 2 from here
    const struct
    {
        const char* between; // what happens between TakeStatus and RegulatorSteps
        std::function<void(DeviceSession&)> action;
        int stepQueries; // sent from AskStatusAndStepsQuietly on
    } cases[] = {
        {"nothing", [](DeviceSession&) {}, 1},
        {"a memory read", [](DeviceSession& s) { s.ReadMemoryBlock(SettingsFirstAddress); }, 2},
        // The steps' answer left untaken is dropped by the next status's wait.
        {"another status", [](DeviceSession& s) { s.RequestStatus(); }, 2},
        {"a reconnection", [](DeviceSession& s) { s.Reconnect(); }, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.between);
        session = std::make_unique<DeviceSession>(bus, linkClock);
        session->TakeStatus(); // the firmware known, as a monitor's first look knows it
        const int before = ControlsSent(CtlRegulatorSteps);
        session->AskStatusAndStepsQuietly();
        EXPECT_EQ(ControlsSent(CtlRegulatorSteps) - before, 1) << "asked right behind the status";
        EXPECT_GT(session->TakeStatus().report.Length(), 0);
        c.action(*session);
        try
        {
            EXPECT_EQ(session->RegulatorSteps(), 2);
        }
        catch (const CommandFailure& failure) // waited for an answer that was dropped
        {
            ADD_FAILURE() << failure.what();
        }
        EXPECT_EQ(ControlsSent(CtlRegulatorSteps) - before, c.stepQueries);
        session->ReleaseMemory();
    }

    // Firmware without the query is never asked it.
    Supply().SetFirmwareByte(FirmwareWithRegulatorSteps);
    session = std::make_unique<DeviceSession>(bus, linkClock);
    session->TakeStatus();
    const int before = ControlsSent(CtlRegulatorSteps);
    session->AskStatusAndStepsQuietly();
    EXPECT_GT(session->TakeStatus().report.Length(), 0);
    EXPECT_EQ(session->RegulatorSteps(), std::nullopt);
    EXPECT_EQ(ControlsSent(CtlRegulatorSteps), before);
}

TEST_F(SessionTest, ControlErrorsAreTheWindowsMessage)
{
    Supply().FailControlCommandsWith(3);
    const CommandFailure failure = FailureOf([&] { session->Control(CtlStepUp); });
    EXPECT_EQ(failure.Status(), ExitStatus::Failed);
    EXPECT_STREQ(failure.what(), "Error 3 for message 0C");
    // The regulator step query's error is "undefined", not a failure.
    EXPECT_EQ(session->RegulatorSteps(), std::nullopt);
}

TEST_F(SessionTest, StoringChecksEveryEcho)
{
    const int slot = *FindParameterByName("delay before psu startup");
    Supply().CorruptNextWriteEchoes(1);
    const CommandFailure failure = FailureOf([&] { StoreParameterOnDevice(*session, slot, "9"); });
    EXPECT_EQ(failure.Status(), ExitStatus::Failed);
    EXPECT_STREQ(failure.what(), "Error occured during write - please retry!");
    // Told the truth, the user retries, and the retry succeeds.
    EXPECT_EQ(StoreParameterOnDevice(*session, slot, "9"), "9");
}

// Whatever the tool writes to the device's memory is checked: a write whose
// echo differs, or a block read back other than it was written,
// fails the command; none reports a value the device does not hold. The
// import names what differed, since the tool then falls back to the factory
// parameters. Told the truth, the user retries, and the retry succeeds.
TEST_F(SessionTest, AWriteTheDeviceDidNotKeepFails)
{
    struct SilentReport final : TransferReport
    {
        void SetStatus(const std::string&) override {}
        void SetProgress(int) override {}
    };
    const int slot = *FindParameterByName("delay before psu startup");
    const MemoryBlock script = session->ReadMemoryBlock(0x3C40);
    SettingsMemory memory;
    const std::vector<uint8_t> held = Supply().ReadMemory(0x3C00, memory.size());
    std::copy(held.begin(), held.end(), memory.begin());
    const SettingsFileContents file = ReadSettingsText("settings.ini", SettingsFileText(memory));

    // Each write returns the failure it ended with, or "" when it succeeded.
    const auto failureOf = [](const std::function<void()>& write) -> std::string {
        try
        {
            write();
            return "";
        }
        catch (const CommandFailure& failure)
        {
            EXPECT_EQ(failure.Status(), ExitStatus::Failed);
            return failure.what();
        }
    };
    const std::function<std::string()> set = [&] {
        return failureOf([&] { EXPECT_EQ(StoreParameterOnDevice(*session, slot, "9"), "9"); });
    };
    const std::function<std::string()> scriptSet = [&] {
        return failureOf([&] { session->WriteMemoryBlock(0x3C40, script); });
    };
    const std::function<std::string()> import = [&] {
        SilentReport report;
        return ImportSettings(session->Source(), session->LinkClock(), file, report).problem;
    };
    const std::string writeError = "Error occured during write - please retry!";
    const std::function<void()> echoDiffers = [&] { Supply().CorruptNextWriteEchoes(1); };
    const std::function<void()> storedDiffers = [&] { Supply().MisstoreNextWrites(1); };

    struct Case
    {
        const char* what;
        std::function<void()> fault;
        std::function<std::string()> write;
        std::string failure;
    };
    const Case cases[] = {
        {"set, an echo differs", echoDiffers, set, writeError},
        {"set, the block read back differs", storedDiffers, set, writeError},
        {"script set, an echo differs", echoDiffers, scriptSet, writeError},
        {"script set, the block read back differs", storedDiffers, scriptSet, writeError},
        {"import, an echo differs", echoDiffers, import, "The device stored other bytes at 0x3C00 than the file holds"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.fault();
        EXPECT_EQ(c.write(), c.failure);
        EXPECT_EQ(c.write(), "") << "the retry";
    }
}

// A request the device did not take (a stall, a transfer error) leaves the
// device connected, and the tool says what happened, not that it has gone.
TEST_F(SessionTest, ARequestTheDeviceDidNotTakeIsToldApartFromALostDevice)
{
    struct Case
    {
        int error;
        const char* message;
    };
    const Case cases[] = {
        {EPIPE, "The device did not take the request: Broken pipe"},
        {EPROTO, "The device did not take the request: Protocol error"},
        {EIO, "The device did not take the request: Input/output error"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        bus.FailWrites(index, 1, c.error);
        const CommandFailure status = FailureOf([&] { session->RequestStatus(); });
        EXPECT_EQ(status.Status(), ExitStatus::Failed);
        EXPECT_STREQ(status.what(), c.message);
        bus.FailWrites(index, 1, c.error);
        EXPECT_STREQ(FailureOf([&] { session->Control(CtlAuxOutput, 1); }).what(), c.message);
    }
    session->Control(CtlAuxOutput, 1); // still there
    EXPECT_TRUE(Supply().AuxOn());

    bus.Unplug(index);
    EXPECT_STREQ(FailureOf([&] { session->RequestStatus(); }).what(),
                 "Could not send to the device: it is no longer connected");
}

TEST(SimulatedSupplyFile, RefusesAFileOfTheWrongSize)
{
    const std::string file = testing::TempDir() + "quorrelctl-short-memory.bin";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("too short", out);
    std::fclose(out);
    try
    {
        SimulatedSupply supply(file, Clock::System());
        ADD_FAILURE() << "a short memory file was taken";
    }
    catch (const CommandFailure& failure)
    {
        EXPECT_EQ(failure.Status(), ExitStatus::Refused);
    }
    std::remove(file.c_str());
}

TEST(SessionWithoutAccess, APowerSupplyThatMayNotBeOpenedEndsTheCommandWithTheReason)
{
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply();
    bus.SetOpenError(supply, EACCES);
    Clock& clock = Clock::System();
    for (const std::string& path : {std::string(), bus.PathOf(supply)})
    {
        SCOPED_TRACE(path);
        testing::internal::CaptureStdout();
        try
        {
            DeviceSession session(bus, clock, path);
            ADD_FAILURE() << "opened a device that refuses";
        }
        catch (const CommandFailure& failure)
        {
            EXPECT_EQ(failure.Status(), ExitStatus::Failed);
            EXPECT_EQ(std::string(failure.what()),
                      "Cannot open the power supply at " + bus.PathOf(supply) +
                          ": permission denied. Access without root needs the udev rule: see \"Access to the device "
                          "without root\" in the README.");
        }
        testing::internal::GetCapturedStdout();
    }
    EXPECT_TRUE(bus.WrittenReports(supply).empty());
}

// A turn with the memory lock, for a session that lives on: whatever ends the
// turn, another program may take the lock after it, unless the session held
// the lock before the turn began.
TEST_F(SessionTest, AMemoryTurnLetsTheLockGoAtItsEndUnlessItWasHeldBefore)
{
    const std::unique_ptr<HidPort> other = bus.Open(bus.PathOf(index));
    const struct
    {
        const char* name;
        bool heldBefore;
        bool failsWithin;
        HidLockResult otherAfter;
    } cases[] = {
        {"a read", false, false, HidLockResult::Taken},
        {"a read that fails", false, true, HidLockResult::Taken},
        {"a read by a session that holds the lock", true, false, HidLockResult::Busy},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        session = std::make_unique<DeviceSession>(bus, linkClock);
        if (c.heldBefore)
            session->HoldMemory();
        try
        {
            const DeviceSession::MemoryTurn turn(*session, 0);
            session->ReadMemoryBlock(ParameterBlockBase);
            EXPECT_EQ(other->TryLockMemory(), HidLockResult::Busy) << "not held during the turn";
            if (c.failsWithin)
                throw CommandFailure(ExitStatus::Failed, "the read failed");
        }
        catch (const CommandFailure&)
        {
            EXPECT_TRUE(c.failsWithin);
        }
        const HidLockResult after = other->TryLockMemory();
        EXPECT_EQ(after, c.otherAfter);
        if (after == HidLockResult::Taken)
            other->UnlockMemory();
    }
}

// Two programs on one power supply: while one holds the memory lock, the
// other waits for it (on its own clock) and then gives up without sending a
// memory request; once the first is done, the second goes ahead.
TEST_F(SessionTest, AMemoryLockHeldElsewhereIsWaitedForAndThenRefused)
{
    session->ReadMemoryBlock(ParameterBlockBase); // holds the lock for the rest of its session
    ManualClock secondClock;
    auto second = std::make_unique<DeviceSession>(bus, secondClock);
    const size_t sentBefore = bus.WrittenReports(index).size();

    const CommandFailure busy = FailureOf([&] { second->ReadMemoryBlock(ParameterBlockBase); });
    EXPECT_EQ(busy.Status(), ExitStatus::Failed);
    EXPECT_STREQ(busy.what(),
                 "The power supply is busy: another program is changing its memory (another port of this program)");
    EXPECT_GE(secondClock.NowMs(), MemoryLock::WaitBoundMs) << "gave up only after the whole wait";
    EXPECT_LT(secondClock.NowMs(), MemoryLock::WaitBoundMs + 2 * MemoryLock::RetryMs);
    for (size_t i = sentBefore; i < bus.WrittenReports(index).size(); ++i)
        EXPECT_NE(bus.WrittenReports(index)[i].at(0), CmdMemoryRead) << "a memory request went out";

    session.reset(); // the first program ends
    const MemoryBlock block = second->ReadMemoryBlock(ParameterBlockBase);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), Supply().ReadMemory(ParameterBlockBase, block.size()));
}

// The tool names a power supply it may not open in its own message (or in
// the list), and that is all it says of it: the discovery's diagnostic line
// would come first and tell less.
TEST(SessionWithoutAccess, TheToolSaysNothingOfARefusedSupplyBeforeItsMessage)
{
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply();
    bus.SetOpenError(supply, EACCES);
    SetDiagnosticsStream(stderr); // as the tool sets it
    testing::internal::CaptureStderr();
    try
    {
        DeviceSession session(bus, Clock::System());
        ADD_FAILURE() << "opened a device that refuses";
    }
    catch (const CommandFailure& failure)
    {
        EXPECT_EQ(std::string(failure.what()).rfind("Cannot open the power supply at " + bus.PathOf(supply), 0), 0u);
    }
    const std::string beforeTheMessage = testing::internal::GetCapturedStderr();

    testing::internal::CaptureStderr();
    const std::vector<ListedSupply> listed = PresentSupplies(bus, Clock::System());
    const std::string byTheList = testing::internal::GetCapturedStderr();
    SetDiagnosticsStream(nullptr);

    EXPECT_EQ(beforeTheMessage, "");
    EXPECT_EQ(byTheList, "");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].descriptor->m_path, bus.PathOf(supply));
    EXPECT_EQ(listed[0].access, "permission denied");
}
